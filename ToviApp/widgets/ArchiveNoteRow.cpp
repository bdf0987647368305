/*
 * Builds one archive row inside HoverRow's content: status tick, title over a line of project chip
 * and run count, then the short time on the right. The short time is worked out once, at
 * construction, from the note's update time and the caller's `now`, zone and locale.
 */
#include "widgets/ArchiveNoteRow.hpp"

#include "core/ArchiveTime.hpp"
#include "core/Font.hpp"
#include "core/IsolatedText.hpp"
#include "core/NoteListModel.hpp"
#include "core/RunState.hpp"
#include "core/Theme.hpp"
#include "widgets/ProjectChip.hpp"
#include "widgets/StatusTick.hpp"
#include "widgets/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovi::app {

ArchiveNoteRow::ArchiveNoteRow(const NoteRecord& note, bool selected, std::function<void()> action, const QDateTime& now,
                               const QTimeZone& zone, const QLocale& locale, QWidget* parent)
    : HoverRow(selected, Theme::emberTint, std::move(action), nullptr, parent)
    , m_noteId(note.id)
    , m_shortTime(NoteListModel::shortTime(toDateTime(note.updatedAt), now, zone, locale))
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    // A failed note shows the failed tick; every other note shows done.
    row->addWidget(new StatusTick(NoteListModel::isFailed(note) ? RunState::failed : RunState::done), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ThemedLabel(isolatedForDisplay(QString::fromStdString(note.title)), Font::cardTitle(), Theme::textPrimary);
    title->setObjectName(QStringLiteral("title"));
    title->setElide(true);
    texts->addWidget(title);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    // The chip appears only when the note has a project.
    if (!note.project.empty())
        second->addWidget(new ProjectChip(QString::fromStdString(note.project)));
    second->addWidget(new ThemedLabel(NoteListModel::runCountText(note.runCount), Font::tCaption(), Theme::textTertiary));
    second->addStretch(1);
    texts->addLayout(second);
    row->addLayout(texts, 1);
    row->addSpacing(4);
    // Tabular digits keep the times aligned from row to row.
    auto* time = new ThemedLabel(m_shortTime, Font::withTabularDigits(11), Theme::textTertiary);
    time->setObjectName(QStringLiteral("time"));
    row->addWidget(time, 0, Qt::AlignVCenter);

    setContent(content);
    setFixedHeight(kHeight);
}

} // namespace tovi::app

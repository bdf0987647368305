#include "widgets/design/RunRow.hpp"

#include "core/base/Clock.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/base/IsolatedText.hpp"
#include "core/design/Font.hpp"
#include "core/ports/DesktopPort.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include <initializer_list>

namespace tovi::app {
namespace {

void putOnClipboard(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(fromCore(text));
}

// A folder that does not exist shows nothing; the path goes to the desktop port, never a shell.
void showFolderOf(const NoteRun& run, DesktopPort& desktop)
{
    const QString folder = fromCore(run.cwd);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        desktop.showFolders({folder});
}

} // namespace

RunRow::RunRow(NoteRunPair entry, const Clock& clock, DesktopPort& desktop, std::function<void()> action, QWidget* parent)
    : HoverRow(false, Theme::selectionFill, std::move(action), nullptr, parent)
    , m_entry(std::move(entry))
    , m_model(RunRowModel::of(m_entry))
    , m_clock(clock)
    , m_desktop(desktop)
{
    buildContent();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_relative->setText(m_model.relativeText(m_clock.now()));
}

// The parts sit straight in the row's own layout (no content widget of their own: a list holds
// hundreds of rows) and let the mouse through to the row.
void RunRow::buildContent()
{
    const RunRowModel& model = m_model;
    QWidget* content = this;
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(10);

    m_tick = new StatusTick(model.tick, content);
    layout->addWidget(m_tick, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new ThemedLabel(isolatedForDisplay(model.title), Font::system(13, QFont::Medium), Theme::textPrimary,
                              content);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setElide(true);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_title);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    if (!model.project.isEmpty()) {
        m_chip = new ProjectChip(model.project, content);
        meta->addWidget(m_chip, 0, Qt::AlignVCenter);
    }
    m_meta = new ThemedLabel(model.metaLine, Font::monoMeta(), Theme::textTertiary, content);
    meta->addWidget(m_meta, 0, Qt::AlignVCenter);
    meta->addStretch(1);
    column->addLayout(meta);
    layout->addLayout(column, 1);

    layout->addSpacing(8);
    m_relative = new ThemedLabel(QString(), Font::withTabularDigits(11), Theme::textTertiary, content);
    m_relative->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_relative, 0, Qt::AlignVCenter);
    for (QWidget* part : std::initializer_list<QWidget*>{m_tick, m_title, m_chip, m_meta, m_relative}) {
        if (part)
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void RunRow::paintEvent(QPaintEvent* event)
{
    // "How long ago" follows the clock at every drawing; the label relays itself out when it
    // changes.
    const QString relative = m_model.relativeText(m_clock.now());
    if (relative != m_relative->text())
        m_relative->setText(relative);
    HoverRow::paintEvent(event);
}

QMenu* RunRow::createRunMenu(const NoteRun& run, DesktopPort& desktop, QWidget* parent)
{
    // The menu keeps its own copy of the run: its row may change or go while it is open.
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Copy Prompt"), menu, [run] { putOnClipboard(run.prompt); });
    menu->addAction(QStringLiteral("Copy Response"), menu, [run] { putOnClipboard(run.response); });
    menu->addAction(QStringLiteral("Show Project Folder"), menu, [run, &desktop] { showFolderOf(run, desktop); });
    return menu;
}

QMenu* RunRow::createContextMenu() { return createRunMenu(m_entry.run, m_desktop, this); }

void RunRow::showProjectFolder() const { showFolderOf(m_entry.run, m_desktop); }

void RunRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace tovi::app

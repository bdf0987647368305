/*
 * Builds a settings row with a title and a caption-sized detail stacked on the left and an
 * optional control on the right, kept 16 px apart; setDetail changes the detail later and hides it
 * when empty.
 */
#include "widgets/SettingsRow.hpp"

#include "core/Font.hpp"
#include "widgets/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovi::app {

SettingsRow::SettingsRow(const QString& title, const QString& detail, QWidget* control, QWidget* parent)
    : QWidget(parent)
    , m_detail(new ThemedLabel(detail, Font::tCaption(), Theme::textTertiary))
    , m_control(control)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(title, Font::tBody(), Theme::textPrimary));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The detail is capped at two caption lines plus 2 px, so longer text is cut at two lines; at
    // a line spacing of 15 the cap is 32.
    m_detail->setMaximumHeight(2 * QFontMetrics(Font::tCaption()).lineSpacing() + 2);
    m_detail->setVisible(!detail.isEmpty());
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(16);
    // A null control leaves just the texts and the trailing 16 px spacing.
    if (control)
        row->addWidget(control, 0, Qt::AlignVCenter);
}

void SettingsRow::setDetail(const QString& detail)
{
    m_detail->setText(detail);
    // Hidden when empty, so an empty detail leaves no blank line under the title.
    m_detail->setVisible(!detail.isEmpty());
}

QString SettingsRow::detail() const
{
    return m_detail->text();
}

} // namespace tovi::app

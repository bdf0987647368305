/*
 * Lays out a title, an optional subtitle and an optional trailing widget in one row. The texts
 * stack in a column that takes all the spare width, and the trailing widget sits vertically
 * centred at the right.
 */
#include "widgets/design/SectionHeaderBar.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovi::app {

SectionHeaderBar::SectionHeaderBar(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                                   QWidget* parent)
    : QWidget(parent)
    , m_title(new ThemedLabel(title, Font::system(22, QFont::DemiBold), Theme::textPrimary, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_title->setTracking(-0.4);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setElide(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 30, 24, 18);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_title);
    // The subtitle line exists whenever the optional holds a value, even an empty string.
    if (subtitle) {
        m_subtitle = new ThemedLabel(*subtitle, Font::tSecondary(), Theme::textSecondary, this);
        m_subtitle->setElide(true);
        // An empty subtitle still takes its line.
        m_subtitle->setMinimumHeight(m_subtitle->fontMetrics().height());
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    // Adding the trailing widget to the layout reparents it to the bar. It gets stretch 0, so the
    // text column takes the extra width.
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}

} // namespace tovi::app

#include "widgets/SidebarActionRow.hpp"

#include "core/Font.hpp"
#include "core/Theme.hpp"
#include "widgets/SymbolView.hpp"
#include "widgets/ThemedLabel.hpp"

#include <QHBoxLayout>

namespace tovi::app {

SidebarActionRow::SidebarActionRow(const QString& icon, const QString& label, const QString& hint,
                                   const ThemeColor& tint, std::function<void()> action, QWidget* parent)
    : HoverRow(false, Theme::selectionFill, std::move(action), nullptr, parent)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(0);
    auto* symbol = new SymbolView(icon, 12, tint);
    symbol->setFixedWidth(18);
    m_label = new ThemedLabel(label, Font::system(12.5, QFont::Medium), Theme::textPrimary);
    m_hint = new ThemedLabel(hint, Font::monoMeta(), Theme::textTertiary);
    m_hint->setTextFormat(Qt::PlainText);
    // The label keeps its whole text; the space before the hint shrinks first (the hot-key hint
    // is wider than a key symbol).
    m_label->setMinimumWidth(m_label->sizeHint().width());
    // Only on a desktop whose fonts are much larger than the row was made for does the hint
    // give way, with an ellipsis, rather than run into the label.
    m_hint->setElide(true);
    m_hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addSpacing(9);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(kHintGap);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    setContent(content);
    setFixedHeight(kHeight);
}

} // namespace tovi::app

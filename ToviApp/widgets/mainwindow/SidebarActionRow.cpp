#include "widgets/mainwindow/SidebarActionRow.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>

#include <algorithm>

namespace tovi::app {

namespace {
constexpr int kPadding = 9;
constexpr int kIconFrame = 18;
constexpr int kIconGap = 9;
} // namespace

SidebarActionRow::SidebarActionRow(const QString& icon, const QString& label, const QString& hint, const ThemeColor& tint,
                                   std::function<void()> action, QWidget* parent)
    : HoverRow(false, Theme::selectionFill, std::move(action), nullptr, parent)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(0);
    auto* symbol = new SymbolView(icon, 12, tint);
    symbol->setFixedWidth(kIconFrame);
    m_label = new ThemedLabel(label, Font::system(12.5, QFont::Medium), Theme::textPrimary);
    m_hint = new ThemedLabel(hint, Font::monoMeta(), Theme::textTertiary);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setTextFormat(Qt::PlainText);
    // The label keeps its whole text; the space before the hint shrinks first (the hot-key hint
    // is wider than a key symbol).
    m_label->setMinimumWidth(m_label->sizeHint().width());
    m_hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addSpacing(kIconGap);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(kHintGap);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    setContent(content);
    setFixedHeight(kHeight);
}

void SidebarActionRow::resizeEvent(QResizeEvent* event)
{
    HoverRow::resizeEvent(event);
    fitHint();
}

void SidebarActionRow::fitHint()
{
    constexpr double kTightest = -0.6;
    const QString hint = m_hint->text();
    if (hint.size() < 2)
        return;
    QFont font = m_hint->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // The row's padding, the icon's frame and its gap: what is left for label, gap and hint.
    const int room = width() - 2 * kPadding - kIconFrame - kIconGap;
    const int needed = m_label->sizeHint().width() + kHintGap + QFontMetrics(font).horizontalAdvance(hint) + 1;
    const double tracking = needed > room ? std::max(kTightest, -double(needed - room) / (hint.size() - 1)) : 0.0;
    if (m_hint->font().letterSpacing() != tracking)
        m_hint->setTracking(tracking);
    // Only on a desktop whose fonts are much larger than the row was made for does the hint give
    // way to the label.
    showHint(needed + kTightest * (hint.size() - 1) <= room);
}

void SidebarActionRow::setHintOffered(bool offered, const QString& whyNot)
{
    m_hintOffered = offered;
    m_whyNot = whyNot;
    showHint(m_hintFits);
}

void SidebarActionRow::showHint(bool fits)
{
    m_hintFits = fits;
    m_hint->setVisible(m_hintOffered && fits);
    setToolTip(!m_hintOffered ? m_whyNot : fits ? QString() : m_hint->text());
}

} // namespace tovi::app

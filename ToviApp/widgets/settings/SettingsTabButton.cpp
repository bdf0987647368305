/*
 * Lays out and paints one settings tab: a centred symbol above a single-line label, with the
 * background chosen from the selection state and the hover amount inherited from HoverControl.
 * sizeHint always measures the medium-weight label, while painting uses labelFont, whose weight
 * follows the selection; setSelected asks for new geometry and a repaint only when the state
 * really changes.
 */
#include "widgets/settings/SettingsTabButton.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {
namespace {

// Symbol side, gap under it and the padding; sizeHint and paintEvent share these, so the label box
// in paintEvent matches the measured height.
constexpr double kSymbol = 15;
constexpr double kGap = 3;
constexpr double kPadX = 12;
constexpr double kPadY = 6;

} // namespace

SettingsTabButton::SettingsTabButton(const QString& symbol, const QString& label, std::function<void()> action,
                                     QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_symbol(symbol)
    , m_label(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void SettingsTabButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
}

QFont SettingsTabButton::labelFont() const { return Font::system(11, m_selected ? QFont::Medium : QFont::Normal); }

QSize SettingsTabButton::sizeHint() const
{
    // Sized for the wider (medium) label, so selecting a tab never moves its neighbours.
    const QFontMetricsF metrics(Font::system(11, QFont::Medium));
    // The content width is at least the symbol's 15, so a very short label still leaves room for
    // it. Example: a label 40 wide gives ceil(40 + 24) = 64.
    const double width = std::max(kSymbol, metrics.horizontalAdvance(m_label));
    return QSize(int(std::ceil(width + 2 * kPadX)), int(std::ceil(kSymbol + kGap + metrics.height() + 2 * kPadY)));
}

void SettingsTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    if (m_selected) {
        painter.fillPath(shape, ThemeScope::color(this, Theme::selectionFill));
    } else if (hoverAmount() > 0) {
        QColor fill = ThemeScope::color(this, Theme::hoverFill);
        fill.setAlphaF(float(fill.alphaF() * hoverAmount()));
        painter.fillPath(shape, fill);
    }
    const QRectF symbol((width() - kSymbol) / 2, kPadY, kSymbol, kSymbol);
    Icons::paint(painter, symbol, m_symbol, ThemeScope::color(this, m_selected ? Theme::ember : Theme::textSecondary));
    painter.setFont(labelFont());
    painter.setPen(ThemeScope::color(this, m_selected ? Theme::textPrimary : Theme::textSecondary));
    // The label box runs from below the symbol and gap to above the bottom padding.
    const QRectF text(0, kPadY + kSymbol + kGap, width(), height() - kPadY - kSymbol - kGap - kPadY);
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_label);
}

} // namespace tovi::app

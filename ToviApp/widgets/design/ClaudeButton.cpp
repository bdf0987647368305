/*
 * Paints the Claude mark and the button that carries it. ClaudeMark's static paint() draws twelve
 * round-capped spokes into any rectangle, so the standalone mark widget and ClaudeButton share one
 * drawing. The button places padding, mark, spacing and label from the same constants that
 * sizeHint() adds up. Its hover amount from HoverControl scales the fill's alpha and blends the
 * label from secondary to primary text colour.
 */
#include "widgets/design/ClaudeButton.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tovi::app {

namespace {
// Layout constants read by both sizeHint() and paintEvent(), so the measured width and the painted
// positions stay in step.
constexpr double kMarkSize = 13;
constexpr double kSpacing = 6;
constexpr double kPadding = 10;
constexpr int kHeight = 28;
const QString kLabel = QStringLiteral("Claude");
} // namespace

ClaudeMark::ClaudeMark(double size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    // The mark is decoration only: clicks and hovering reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

// Rounded up so that a fractional size such as 13.5 gets a 14-pixel square rather than a clipped
// 13.
QSize ClaudeMark::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void ClaudeMark::paint(QPainter& painter, const QRectF& rect)
{
    // With a 13 by 13 rect, r is 6.5 and the pen is 6.5 * 0.3 = 1.95 wide.
    const double r = std::min(rect.width(), rect.height()) * 0.5;
    const QPointF centre = rect.center();
    QPen pen(QColor::fromRgba(kColor), r * 0.3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // The pen and hints are restored afterwards because ClaudeButton goes on to paint its label
    // with the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    for (int i = 0; i < 12; ++i) {
        // Spoke i sits at i * 30 degrees, starting straight up because of the minus pi / 2, and
        // turns clockwise because y grows downward.
        const double angle = i / 12.0 * 2 * std::numbers::pi - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Each spoke runs from 0.16 r out to r, which leaves a small empty hub at the centre.
        painter.drawLine(centre + direction * (0.16 * r), centre + direction * r);
    }
    painter.restore();
}

void ClaudeMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size));
}

ClaudeButton::ClaudeButton(const QString& help, std::function<void()> action, QWidget* parent)
    : HoverControl(std::move(action), parent)
{
    setToolTip(help);
    // Its label is never cut: beside a wrapping title the title gives way.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
}

QSize ClaudeButton::sizeHint() const
{
    // The width is 10 + 13 + 6 + the label's advance + 10, rounded up; a 40-pixel label gives 79.
    const double text = QFontMetricsF(Font::buttonLabel()).horizontalAdvance(kLabel);
    return QSize(int(std::ceil(kPadding * 2 + kMarkSize + kSpacing + text)), kHeight);
}

void ClaudeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double amount = hoverAmount();
    // Inset by half a pixel so the 1-pixel border is drawn on whole pixels instead of straddling
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    QColor fill = ThemeScope::color(this, Theme::hoverFill);
    // The hover fill's own alpha is multiplied by the hover amount, so at 0 only the border shows.
    fill.setAlphaF(float(fill.alphaF() * amount));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(ThemeScope::color(this, Theme::hairlineStrong), 1));
    painter.drawPath(shape);

    // Centres the mark vertically: (28 - 13) / 2 = 7.5 from the top.
    const double top = (height() - kMarkSize) / 2;
    ClaudeMark::paint(painter, QRectF(kPadding, top, kMarkSize, kMarkSize));
    painter.setFont(Font::buttonLabel());
    painter.setPen(mixColors(ThemeScope::color(this, Theme::textSecondary), ThemeScope::color(this, Theme::textPrimary),
                             amount));
    // The text box starts where the mark and spacing end (x = 29) and spans the full height, so
    // AlignVCenter centres the label.
    const QRectF textRect(kPadding + kMarkSize + kSpacing, 0, width() - (kPadding + kMarkSize + kSpacing), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, kLabel);
}

} // namespace tovi::app

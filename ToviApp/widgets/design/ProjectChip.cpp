/*
 * Draws a project name on a rounded fill in two ways: as a widget that elides to its own width on
 * each paint, or through the static paint onto a caller's painter with no widget at all. Both
 * paths use the monoMeta font, the same two padding constants and the same two theme colours. As a
 * result, height and naturalWidth predict what paint draws, and paint returns the width it filled
 * so a delegate can place what follows.
 */
#include "widgets/design/ProjectChip.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {
namespace {

// Horizontal padding on each side. The next constant is the padding above and below. Every size,
// elision width and text rectangle adds or subtracts twice these values.
constexpr int kSide = 6;
constexpr int kVertical = 2;

} // namespace

ProjectChip::ProjectChip(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
{
    setFont(Font::monoMeta());
    // The mouse passes through to the row underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ProjectChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Example: a name advancing 40.3 px gives a width of ceil(40.3) + 12 = 53.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_name))) + 2 * kSide,
                 int(std::ceil(metrics.height())) + 2 * kVertical);
}

QSize ProjectChip::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    // Layouts may shrink the chip until only the ellipsis and padding remain; the height stays at
    // the hint's height.
    return QSize(int(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2026")))) + 2 * kSide, sizeHint().height());
}

// The width available for the text excludes both side paddings, so a 60 px chip elides the name to
// 48 px.
QString ProjectChip::shownText() const { return fontMetrics().elidedText(m_name, Qt::ElideRight, width() - 2 * kSide); }

void ProjectChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, ThemeScope::color(this, Theme::hoverFill));
    painter.setPen(ThemeScope::color(this, Theme::textSecondary));
    painter.setFont(font());
    painter.drawText(rect().adjusted(kSide, kVertical, -kSide, -kVertical), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace tovi::app

namespace tovi::app {

// This matches the widget's sizeHint height because both take the monoMeta font's height plus
// twice kVertical.
int ProjectChip::height() { return int(std::ceil(QFontMetricsF(Font::monoMeta()).height())) + 2 * kVertical; }

int ProjectChip::naturalWidth(const QString& name)
{
    return int(std::ceil(QFontMetricsF(Font::monoMeta()).horizontalAdvance(name))) + 2 * kSide;
}

int ProjectChip::paint(QPainter& painter, const QWidget* themed, int left, int centreY, int maxWidth, const QString& name)
{
    const QFont font = Font::monoMeta();
    const QFontMetricsF metrics(font);
    // The std::max keeps the elision width at zero or above when maxWidth is under 12.
    const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, std::max(0, maxWidth - 2 * kSide));
    // The width is the elided text's advance plus padding, capped at maxWidth. Example: maxWidth
    // 30 and 10 px of text give min(30, 22) = 22.
    const int width = std::min(maxWidth, int(std::ceil(metrics.horizontalAdvance(shown))) + 2 * kSide);
    // The top edge is centreY minus half the height, so the chip is centred on centreY.
    const QRect chip(left, centreY - height() / 2, width, height());
    // The save/restore pair leaves the caller's render hints, pen and font as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(chip), 4, 4);
    painter.fillPath(shape, ThemeScope::color(themed, Theme::hoverFill));
    painter.setPen(ThemeScope::color(themed, Theme::textSecondary));
    painter.setFont(font);
    painter.drawText(chip.adjusted(kSide, kVertical, -kSide, -kVertical),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
    return width;
}

} // namespace tovi::app

/*
 * Draws twelve spokes around the centre, each spoke's opacity set by how far it lags behind
 * m_frame. A timer advances m_frame only while the spinner is shown. showEvent resets to frame 0
 * and starts the timer unless animations are off, and hideEvent stops it. With animations off, the
 * spinner holds frame 0.
 */
#include "widgets/design/SmallSpinner.hpp"

#include "widgets/style/Animations.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {
namespace {

constexpr int kSpokes = 12;
// Twelve frames of 83 ms make 996 ms per turn.
constexpr int kFrameMs = 83; // one turn a second

} // namespace

SmallSpinner::SmallSpinner(double diameter, const ThemeColor& color, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The frame wraps from 11 back to 0.
        m_frame = (m_frame + 1) % kSpokes;
        update();
    });
}

void SmallSpinner::setColor(const ThemeColor& color)
{
    m_color = color;
    update();
}

QSize SmallSpinner::sizeHint() const
{
    const int side = int(std::ceil(m_diameter));
    return QSize(side, side);
}

void SmallSpinner::showEvent(QShowEvent*)
{
    m_frame = 0;
    if (!Animations::off())
        m_timer.start();
}

void SmallSpinner::hideEvent(QHideEvent*) { m_timer.stop(); }

void SmallSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = m_diameter / 2;
    QColor color = ThemeScope::color(this, m_color);
    // The pen is a tenth of the diameter wide, at least 1 px, with round caps.
    QPen pen(color, std::max(1.0, m_diameter / 10), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at m_frame is brightest; the ones behind it fade.
        const int age = (m_frame - i + kSpokes) % kSpokes;
        color.setAlphaF(float(1.0 - 0.75 * age / (kSpokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        // Spoke 0 points straight up, and the spokes go clockwise because y grows downward.
        const double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Each spoke runs from half the radius to the radius less half the pen width, so the round
        // cap stays within the diameter.
        painter.drawLine(dir * radius * 0.5, dir * (radius - pen.widthF() / 2));
    }
}

} // namespace tovi::app

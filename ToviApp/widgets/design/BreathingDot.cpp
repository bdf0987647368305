/*
 * Drives StatusDot's opacity from a looping QVariantAnimation whose value is the number of
 * milliseconds into one breath. Each value change recomputes m_opacity through opacityAt and
 * repaints. The animation runs only while the dot is shown, breathing is on and animations are
 * enabled, and stopping always resets the opacity to full.
 */
#include "widgets/design/BreathingDot.hpp"

#include "widgets/style/Animations.hpp"

namespace tovi::app {
namespace {

constexpr int kHalfBreathMs = 1800;
constexpr double kDim = 0.55;

} // namespace

BreathingDot::BreathingDot(const ThemeColor& color, double size, QWidget* parent)
    : StatusDot(color, size, parent)
{
    m_breath.setStartValue(0);
    // End value and duration match, so the value equals the elapsed milliseconds; a loop count of
    // -1 repeats forever.
    m_breath.setEndValue(2 * kHalfBreathMs);
    m_breath.setDuration(2 * kHalfBreathMs);
    m_breath.setLoopCount(-1);
    connect(&m_breath, &QVariantAnimation::currentLoopChanged, this, [this] { update(); });
    connect(&m_breath, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = opacityAt(value.toInt());
        update();
    });
}

double BreathingDot::opacityAt(int ms)
{
    static const QEasingCurve curve = Animations::easeInOut();
    // The first half fades from 1 to kDim and the second half rises back; ms 1800 gives 0.55, and
    // ms 3600 wraps to phase 0 and gives 1.0.
    const int phase = ms % (2 * kHalfBreathMs);
    const bool fading = phase < kHalfBreathMs;
    const double t = curve.valueForProgress(double(fading ? phase : phase - kHalfBreathMs) / kHalfBreathMs);
    return fading ? 1.0 - (1.0 - kDim) * t : kDim + (1.0 - kDim) * t;
}

void BreathingDot::setBreathTimeForTesting(int ms)
{
    m_breath.setCurrentTime(ms);
    m_opacity = opacityAt(ms);
    update();
}

void BreathingDot::setBreathing(bool on)
{
    if (m_breathing == on)
        return;
    m_breathing = on;
    // Stopping before any start makes a new breath begin at time zero.
    m_breath.stop();
    m_opacity = 1.0;
    // While the dot is hidden it is not started here; showEvent starts it when the dot is shown.
    if (on && isVisible() && !Animations::off())
        m_breath.start();
    update();
}

void BreathingDot::showEvent(QShowEvent* event)
{
    StatusDot::showEvent(event);
    m_opacity = 1.0;
    if (m_breathing && !Animations::off())
        m_breath.start();
}

void BreathingDot::hideEvent(QHideEvent* event)
{
    StatusDot::hideEvent(event);
    m_breath.stop();
    m_opacity = 1.0;
}

} // namespace tovi::app

/*
 * Holds a hover flag and an animated amount: setHovering retargets the animation from wherever the
 * amount currently is, and each animation step stores the value and repaints the owner.
 */
#include "widgets/style/HoverFade.hpp"

#include "widgets/style/Animations.hpp"

#include <QWidget>

namespace tovi::app {

HoverFade::HoverFade(QWidget* owner)
    : QObject(owner)
    , m_owner(owner)
{
    m_fade.setDuration(Animations::kHoverDurationMs);
    m_fade.setEasingCurve(Animations::easeOut());
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_amount = value.toDouble();
        m_owner->update();
    });
}

void HoverFade::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    const double target = hovering ? 1.0 : 0.0;
    m_fade.stop();
    if (Animations::off()) {
        m_amount = target;
        m_owner->update();
    } else {
        // Starting from the current amount makes a fade reverse smoothly mid-way, e.g. from 0.4
        // back to 0, still over the full 0.12 s.
        m_fade.setStartValue(m_amount);
        m_fade.setEndValue(target);
        m_fade.start();
    }
    Q_EMIT hoveringChanged(hovering);
}

} // namespace tovi::app

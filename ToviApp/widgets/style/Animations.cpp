/*
 * A process-wide off switch kept in a function-local static, plus two cubic-bezier easing curves,
 * each built on demand as one segment ending at (1, 1).
 */
#include "widgets/style/Animations.hpp"

#include <QPointF>

namespace tovi::app {
namespace {

bool& offFlag()
{
    static bool flag = false;
    return flag;
}

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

} // namespace

bool Animations::off() { return offFlag(); }
void Animations::setOff(bool off) { offFlag() = off; }
QEasingCurve Animations::easeOut() { return bezier(QPointF(0, 0), QPointF(0.58, 1)); }
QEasingCurve Animations::easeInOut() { return bezier(QPointF(0.42, 0), QPointF(0.58, 1)); }

} // namespace tovi::app

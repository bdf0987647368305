#pragma once
// The process-wide "animations off" switch and the shared hover timing. Off (the application
// turns it off at launch when TOVI_ANIMATIONS_OFF says so, see AppEnvironment): hover changes
// are instant, breathing dots hold full opacity, spinners stay on one frame, rolling digits jump.
// Screenshots and tests rely on it. GUI thread.
#include <QEasingCurve>

namespace tovi::app {

class Animations {
public:
    static bool off();
    static void setOff(bool off);

    // Hover fades: 0.12 s, ease-out (cubic-bezier 0, 0, 0.58, 1).
    static constexpr int kHoverDurationMs = 120;
    static QEasingCurve easeOut();
    // cubic-bezier 0.42, 0, 0.58, 1.
    static QEasingCurve easeInOut();
};

} // namespace tovi::app

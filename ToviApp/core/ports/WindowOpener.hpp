#pragma once
// Opens the application's windows by identifier: "main", "onboarding", "settings", "quick-send".
// Each window is single-instance: opening one that is open brings it forward. GUI thread.
#include <QString>

namespace tovi::app {

class WindowOpener {
public:
    static constexpr const char* kMain = "main";
    static constexpr const char* kOnboarding = "onboarding";
    static constexpr const char* kSettings = "settings";
    static constexpr const char* kQuickSend = "quick-send";

    virtual ~WindowOpener() = default;
    // Shows, raises and activates the window (activation is best effort on Wayland).
    virtual void open(const QString& id) = 0;
};

} // namespace tovi::app

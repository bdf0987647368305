#pragma once
// What a test build adds to the running application. `tovi-test` starts its test control channel
// (TestChannel) here; `tovi` links a definition that starts nothing, so the product never listens
// for test commands.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tovi::app {

class AppNavigation;
class WindowRegistry;

// Starts the hooks once the windows are registered, listening next to the single-instance socket in
// `folder`; `quit` quits as the tray's "Quit Tovi" does. They run until the returned object (null
// when there are none) is destroyed.
std::unique_ptr<QObject> startTestHooks(WindowRegistry& windows, AppNavigation& nav, std::function<void()> quit,
                                        const QString& folder);

} // namespace tovi::app

#pragma once
// Shows the application's desktop notifications (Linux: org.freedesktop.Notifications, see
// linux/FreedesktopNotifier). GUI thread.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace tovi::app {

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Asks whether notifications can be shown; `answer` runs on `context`'s thread (dropped when it
    // is gone). Linux: a notification server answers (it may be started for the question) or not.
    virtual void requestPermission(QObject* context, std::function<void(bool granted)> answer) = 0;
    // Shows a notification at once; the outcome is not reported. `body` may hold simple markup, so
    // callers escape outside text in it.
    virtual void notify(const QString& title, const QString& body, const QVariantMap& hints) = 0;
};

} // namespace tovi::app

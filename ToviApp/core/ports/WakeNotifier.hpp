#pragma once
// Tells its listeners that the computer has woken from sleep (Linux: logind's PrepareForSleep(false),
// see linux/LogindWakeNotifier). Emitted on the GUI thread.
#include <QObject>

namespace tovi::app {

class WakeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void woke();
};

} // namespace tovi::app

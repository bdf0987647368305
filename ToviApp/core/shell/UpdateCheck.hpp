#pragma once
// The application's update check as the menu sees it. GUI thread; the signal is emitted there
// when canCheckForUpdates changes.
#include <QObject>

namespace tovi::app {

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool canCheckForUpdates() const = 0;
    // The user-initiated check, with its own alerts when the check cannot run.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
};

} // namespace tovi::app

#pragma once
// Asks the user to mend a settings file that exists but cannot be read (permission denied, a read
// error, a folder in its place, too large): an alert naming the file and the reason, with
// "Try Again" (reads the file again) and "Quit". While the file cannot be read nothing is saved to
// it and the start-up sequence starts no server; readable() tells when a new read succeeded. The
// main window's banner says the same (message()). GUI thread.
#include "core/ports/AlertPort.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tovi {
class UserDefaults;
}

namespace tovi::app {

class UnreadableSettingsNotice : public QObject {
    Q_OBJECT
public:
    static inline const QString kTryAgain = QStringLiteral("Try Again");
    static inline const QString kQuit = QStringLiteral("Quit");

    // `quit` ends the application (the alert's "Quit").
    UnreadableSettingsNotice(UserDefaults& defaults, AlertPort& alerts, std::function<void()> quit,
                             QObject* parent = nullptr);

    // Why the file cannot be read ("cannot read …: Permission denied"); empty once it was read.
    QString failure() const;
    // Shows the alert unless one is open.
    void ask();
    // Reads the file again: readable() when it now can be, else failureChanged() and the alert
    // again with the reason of this read.
    void tryAgain();

    // What the alert and the banner say, given failure().
    static QString message(const QString& failure);
    static AlertSpec alertFor(const QString& failure);

Q_SIGNALS:
    void readable();
    void failureChanged();

private:
    UserDefaults& m_defaults;
    AlertPort& m_alerts;
    const std::function<void()> m_quit;
    QString m_failure;
    bool m_open = false;
    std::shared_ptr<AlertHandle> m_alert;
};

} // namespace tovi::app

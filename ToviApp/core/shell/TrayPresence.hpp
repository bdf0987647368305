#pragma once
// Whether the desktop has a tray host, followed live (a host may appear after start), and what Tovi
// says without one: the first time the main window closes in a process without a tray host, one
// notice that Tovi keeps running for the phone, how to reopen it and how to quit. The notice is a
// desktop notification, or an alert when no notification server answers. With a tray host nothing
// is said. GUI thread.
#include "core/base/ServiceLog.hpp"

#include <QObject>
#include <QString>

#include <optional>

namespace tovi::app {

class AlertPort;
class DesktopNotifier;
class TrayHostPort;

class TrayPresence : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoticeTitle = "Tovi is still running";
    static constexpr const char* kNoticeBody =
        "Your phone can still send notes. Reopen Tovi from the applications menu; to quit, choose Quit Tovi "
        "(Ctrl+Q) in its window.";

    TrayPresence(TrayHostPort& host, DesktopNotifier& notifier, AlertPort& alerts, LogSink log = {},
                 QObject* parent = nullptr);

    // Asks the port once (one D-Bus round trip), then follows its appearances.
    bool hostPresent();
    // The main window was closed by the user.
    void mainWindowClosed();

Q_SIGNALS:
    void changed();

private:
    void notifyOrAlert();

    TrayHostPort& m_host;
    DesktopNotifier& m_notifier;
    AlertPort& m_alerts;
    const LogSink m_log;
    std::optional<bool> m_present;
    bool m_noticeGiven = false;
};

} // namespace tovi::app

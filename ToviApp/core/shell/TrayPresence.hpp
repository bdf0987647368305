#pragma once
// Whether the desktop has a tray host, followed live (a host may appear after start), and what Tovi
// says without one: the first time in a process without a tray host that the user closes the last
// of Tovi's windows (OpenWindows decides), one notice that Tovi keeps running for the phone, how
// to bring its window back and how to quit. The notice is a desktop notification, or an alert when
// no notification server answers. With a tray host nothing is said. The windows report what
// happens to them here. GUI thread.
#include "core/base/ServiceLog.hpp"
#include "core/shell/OpenWindows.hpp"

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
        "Your phone can still send notes. Start Tovi again to bring its window back; to quit, choose Quit Tovi "
        "(Ctrl+Q) in its window.";

    TrayPresence(TrayHostPort& host, DesktopNotifier& notifier, AlertPort& alerts, LogSink log = {},
                 QObject* parent = nullptr);

    // Asks the port once (one D-Bus round trip), then follows its appearances.
    bool hostPresent();
    // What happened to one of Tovi's windows ("main", "onboarding", "settings", "quick-send",
    // "update").
    void windowShown(const QString& id);
    void windowHiddenByProgram(const QString& id);
    void windowClosedByUser(const QString& id);
    // Quit has begun: no close from now on brings the notice.
    void quitting();

Q_SIGNALS:
    void changed();

private:
    void notifyOrAlert();

    TrayHostPort& m_host;
    DesktopNotifier& m_notifier;
    AlertPort& m_alerts;
    const LogSink m_log;
    std::optional<bool> m_present;
    OpenWindows m_windows;
};

} // namespace tovi::app

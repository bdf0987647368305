#pragma once
// Tells the user when something Tovi hands to the desktop does not start: a file or link that no
// application opens, or a terminal for Claude Code that does not come up. Each failure is logged
// once at warn and shown as an alert with the error as its detail and one "OK". GUI thread.
#include "core/ports/AlertPort.hpp"
#include "core/base/ServiceLog.hpp"

#include <QString>
#include <QUrl>

namespace tovi::app {

class LaunchFailures {
public:
    LaunchFailures(AlertPort& alerts, LogSink log);

    // `url`: a file:// URL (named by its file name) or any other link (named in full).
    void cannotOpen(const QUrl& url, const QString& error);
    void cannotStartTerminal(const QString& error);

    static AlertSpec openAlert(const QUrl& url, const QString& error);
    static AlertSpec terminalAlert(const QString& error);

private:
    AlertPort& m_alerts;
    const LogSink m_log;
};

} // namespace tovi::app

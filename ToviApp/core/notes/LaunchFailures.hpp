#pragma once
// Tells the user when something Tovi hands to the desktop does not start: a file or link that no
// application opens, or a terminal for Claude Code that does not come up. Each failure is logged
// once at warn and shown as an alert with the error as its detail and one "OK". GUI thread.
#include "core/base/ServiceLog.hpp"
#include "core/ports/AlertPort.hpp"
#include "core/ports/TerminalPort.hpp"

#include <QString>
#include <QUrl>

namespace tovi::app {

class LaunchFailures {
public:
    LaunchFailures(AlertPort& alerts, LogSink log);

    // `url`: a file:// URL (named by its full path) or any other link (named in full). The alert
    // gives the reason as a sentence.
    void cannotOpen(const QUrl& url, const QString& error);
    void cannotStartTerminal(const QString& error);
    // The terminal started but ended at once with a failure: warns with its last error line and
    // shows the terminal alert.
    void terminalFailed(const TerminalExit& exit);

    static AlertSpec openAlert(const QUrl& url, const QString& error);
    // `reason` with a capital first letter and a closing full stop (unless it ends a sentence).
    static QString sentence(const QString& reason);
    static AlertSpec terminalAlert(const QString& error);
    // "exited with status N" or "ended by signal N".
    static QString exitText(const TerminalExit& exit);

private:
    AlertPort& m_alerts;
    const LogSink m_log;
};

} // namespace tovi::app

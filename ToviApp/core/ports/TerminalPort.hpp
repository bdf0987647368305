#pragma once
// Opens a terminal window running a command, detached from the application. Linux:
// TerminalLauncher ($TERMINAL, else x-terminal-emulator, else the first known terminal on PATH).
#include <QObject>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <functional>

namespace tovi::app {

// How a terminal program ended.
struct TerminalExit {
    int status = 0;         // the exit code, or the signal's number when `signalled`
    bool signalled = false; // a signal ended it
    QString lastErrorLine;  // the last line it wrote on standard error (trimmed), if any
};

class TerminalPort {
public:
    virtual ~TerminalPort() = default;
    // `command` is an argv (no shell parses it); the reason when no terminal could be started.
    virtual tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory) = 0;
    // The same; `exited` then runs once on the GUI thread when the terminal program ends, whenever
    // that is, unless `context` is gone by then. A port that cannot watch its programs never calls it.
    virtual tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory,
                                                     QObject* context, std::function<void(const TerminalExit&)> exited)
    {
        return openTerminal(command, workingDirectory);
    }
};

} // namespace tovi::app

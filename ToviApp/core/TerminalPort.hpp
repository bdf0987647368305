#pragma once
// Opens a terminal window running a command, detached from the application. Linux:
// TerminalLauncher ($TERMINAL, else x-terminal-emulator, else the first known terminal on PATH).
#include <QString>
#include <QStringList>

namespace tovi::app {

class TerminalPort {
public:
    virtual ~TerminalPort() = default;
    // `command` is an argv (no shell parses it); false when no terminal could be started.
    virtual bool openTerminal(const QStringList& command, const QString& workingDirectory) = 0;
};

} // namespace tovi::app

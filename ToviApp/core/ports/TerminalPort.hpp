#pragma once
// Opens a terminal window running a command, detached from the application. Linux:
// TerminalLauncher ($TERMINAL, else x-terminal-emulator, else the first known terminal on PATH).
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

namespace tovi::app {

class TerminalPort {
public:
    virtual ~TerminalPort() = default;
    // `command` is an argv (no shell parses it); the reason when no terminal could be started.
    virtual tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory) = 0;
};

} // namespace tovi::app

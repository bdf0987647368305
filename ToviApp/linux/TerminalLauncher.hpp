#pragma once
// The terminal port on Linux: $TERMINAL (a program name or path, no arguments), else
// x-terminal-emulator, else the first of knownTerminals() found on PATH; started detached with
// its command flag and the argv, in the given folder. GUI thread; returns after the fork.
#include "core/ports/TerminalPort.hpp"

#include <QProcessEnvironment>

namespace tovi::app {

class TerminalLauncher final : public TerminalPort {
public:
    // `environment`: where $TERMINAL and PATH are read (tests pass their own).
    explicit TerminalLauncher(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory) override;

    // The terminal program that would be used, empty when none is found.
    QString terminalProgram() const;

private:
    QProcessEnvironment m_environment;
};

} // namespace tovi::app

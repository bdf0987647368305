#pragma once
// The terminal port on Linux: $TERMINAL (a program name or path, no arguments), else
// x-terminal-emulator, else the first of knownTerminals() found on PATH; started in a session of
// its own with its command flag and the argv, in the given folder, reading /dev/null, its output
// to /dev/null and its errors to an unlinked temporary file (so it never blocks on a pipe nobody
// reads, nor dies of one closed when Tovi quits). It is never killed by Tovi. Its end is watched
// through a process descriptor, which also reaps it. GUI thread; returns after the spawn.
#include "core/ports/TerminalPort.hpp"

#include <QObject>
#include <QProcessEnvironment>

namespace tovi::app {

class TerminalLauncher final : public TerminalPort {
public:
    // `environment`: where $TERMINAL and PATH are read (the application's, see AppEnvironment).
    explicit TerminalLauncher(QProcessEnvironment environment);
    tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory) override;
    tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory, QObject* context,
                                             std::function<void(const TerminalExit&)> exited) override;

    // The terminal program that would be used, empty when none is found.
    QString terminalProgram() const;

private:
    QProcessEnvironment m_environment;
    QObject m_watches; // one child per terminal whose end is awaited
};

} // namespace tovi::app

#pragma once
// "Resume in Claude Code" for a note's last run: the recorded session id when there is one, else
// the session log nearest the run (resolveClaudeSession), handed as arguments to a terminal through
// the terminal port. A folder that is not an absolute existing folder starts nothing and logs one
// WARN; a terminal that does not start, or ends within 3 s with a failure status or by a signal
// (launcher clients that hand over and exit 0 are fine), is reported through LaunchFailures (a
// warning and an alert). GUI thread; lists one small folder when the run recorded no id.
#include "store/NoteRun.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>

namespace tovi::app {

class Clock;
class LaunchFailures;
class TerminalPort;

class ClaudeResume {
public:
    static constexpr std::chrono::seconds kTerminalGrace{3};

    // `projectsRoot`: SessionsCatalog::projectsRoot(home folder) in the app. `clock` times the 3 s in which a
    // terminal that ends counts as failed; without one, a terminal's end goes unwatched.
    ClaudeResume(TerminalPort& terminal, LaunchFailures& failures, std::filesystem::path projectsRoot,
                 Clock* clock = nullptr);

    // False when nothing was started. `claudeBin`: AppConfig::claudeBin().
    bool resume(const NoteRun& run, const QString& claudeBin);

    // The button's tooltip for the note's last run.
    static QString helpText(const NoteRun* lastRun);

private:
    TerminalPort& m_terminal;
    LaunchFailures& m_failures;
    const std::filesystem::path m_projectsRoot;
    Clock* const m_clock;
    QObject m_context; // the watches' timers and callbacks end with it
};

} // namespace tovi::app

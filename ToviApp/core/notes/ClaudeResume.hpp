#pragma once
// "Resume in Claude Code" for a note's last run: the recorded session id when there is one, else
// the session log nearest the run (resolveClaudeSession), handed as arguments to a terminal through
// the terminal port. A folder that is not an absolute existing folder starts nothing and logs one
// WARN; a terminal that does not start is reported through LaunchFailures (a warning and an
// alert). GUI thread; lists one small folder when the run recorded no id.
#include "store/NoteRun.hpp"

#include <QString>

#include <filesystem>

namespace tovi::app {

class LaunchFailures;
class TerminalPort;

class ClaudeResume {
public:
    // `projectsRoot`: SessionsCatalog::projectsRoot() in the app.
    ClaudeResume(TerminalPort& terminal, LaunchFailures& failures, std::filesystem::path projectsRoot);

    // False when nothing was started. `claudeBin`: AppConfig::claudeBin().
    bool resume(const NoteRun& run, const QString& claudeBin);

    // The button's tooltip for the note's last run.
    static QString helpText(const NoteRun* lastRun);

private:
    TerminalPort& m_terminal;
    LaunchFailures& m_failures;
    const std::filesystem::path m_projectsRoot;
};

} // namespace tovi::app

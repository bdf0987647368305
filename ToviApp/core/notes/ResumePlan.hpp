#pragma once
// What "Resume in Claude Code" starts, as data: a terminal runs /bin/sh with a fixed script that
// changes into the run's folder, starts the Claude Code tool with "--resume" (and the session id
// when one is known), then leaves an interactive shell. The folder, the tool's path and the id are
// the script's positional parameters, never part of its text, so no quote or newline in them can
// change what runs. Pure.
#include <QString>
#include <QStringList>

#include <optional>

namespace tovi::app {

struct ResumePlan {
    QStringList command;      // argv: /bin/sh -c <script> sh <cwd> <claudeBin> [id]
    QString workingDirectory; // the run's folder

    bool operator==(const ResumePlan&) const = default;
};

inline constexpr const char* kResumeScript =
    "cd -- \"$1\" || exit 1; \"$2\" --resume ${3:+\"$3\"}; exec \"${SHELL:-/bin/sh}\" -i";

// nullopt when `cwd` is not absolute or `claudeBin` is empty (the caller checks that the folder
// exists). An id that is empty or starts with "-" (it would read as an option) is left out.
std::optional<ResumePlan> resumePlan(const QString& cwd, const QString& claudeBin, const std::optional<QString>& sessionId);

// The session to resume: the recorded id when present and not empty, else none (look it up).
bool hasUsableSessionId(const std::optional<QString>& sessionId);

// The arguments a terminal program takes before a command to run: "--" for gnome-terminal,
// "-x" for xfce4-terminal, mate-terminal and terminator, nothing for kitty and foot,
// "start --" for wezterm, "-e" for every other (x-terminal-emulator included). By base name.
QStringList terminalCommandFlag(const QString& terminalProgram);

// Terminals tried, in order, when neither $TERMINAL nor x-terminal-emulator is there.
const QStringList& knownTerminals();

} // namespace tovi::app

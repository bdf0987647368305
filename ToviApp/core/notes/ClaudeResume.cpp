/*
 * Starts Claude Code for a note's last run in a terminal. resume checks the run's folder, picks
 * the session id (the recorded one, else one resolved from the session logs under m_projectsRoot),
 * builds the command with resumePlan and opens it through the terminal port. With a clock, each
 * start gets a Watch shared by a grace timer and the terminal's exit callback. Whichever fires
 * first settles it, so only an exit inside the grace period is reported through LaunchFailures.
 * m_context is the context object for both, so they end with the ClaudeResume.
 */
#include "core/notes/ClaudeResume.hpp"

#include "core/base/Clock.hpp"
#include "core/base/ToviLog.hpp"
#include "core/notes/ClaudeSession.hpp"
#include "core/notes/LaunchFailures.hpp"
#include "core/notes/ResumePlan.hpp"
#include "core/ports/TerminalPort.hpp"

#include <QFileInfo>

namespace tovi::app {

namespace {
const QString kCategory = QStringLiteral("resume");
}

ClaudeResume::ClaudeResume(TerminalPort& terminal, LaunchFailures& failures, std::filesystem::path projectsRoot,
                           Clock* clock)
    : m_terminal(terminal)
    , m_failures(failures)
    , m_projectsRoot(std::move(projectsRoot))
    , m_clock(clock)
{
}

QString ClaudeResume::helpText(const NoteRun* lastRun)
{
    // A recorded id counts even when empty, as the tooltip has always said.
    return lastRun && lastRun->sessionId ? QStringLiteral("Resume this conversation in Claude Code")
                                         : QStringLiteral("Open Claude Code in this project");
}

bool ClaudeResume::resume(const NoteRun& run, const QString& claudeBin)
{
    const QString cwd = QString::fromStdString(run.cwd);
    const QFileInfo folder(cwd);
    // A relative path is refused even when it names a folder, since isAbsolute is tested before
    // isDir; an empty cwd is refused before either test.
    if (cwd.isEmpty() || !QFileInfo(cwd).isAbsolute() || !folder.isDir()) {
        ToviLog::warn(kCategory, QStringLiteral("not resuming: the run's folder is not an existing absolute folder"));
        return false;
    }
    std::optional<QString> session;
    // An empty recorded id falls back to the session logs, like a missing one;
    // resolveClaudeSession lists the project's log folder.
    if (run.sessionId && !run.sessionId->empty())
        session = QString::fromStdString(*run.sessionId);
    else
        session = resolveClaudeSession(m_projectsRoot, cwd, run.startedAt, run.durationMs);
    // Only a warning here: the session is still passed to resumePlan as it is.
    if (session && session->startsWith(u'-'))
        ToviLog::warn(kCategory, QStringLiteral("session id starting with \"-\" left out"));

    const auto plan = resumePlan(cwd, claudeBin, session);
    if (!plan) {
        ToviLog::warn(kCategory, QStringLiteral("not resuming: no Claude Code path set"));
        return false;
    }
    // Without a clock only a failure to start is reported; how the terminal later ends is not
    // watched.
    if (!m_clock) {
        const auto opened = m_terminal.openTerminal(plan->command, plan->workingDirectory);
        if (!opened)
            m_failures.cannotStartTerminal(opened.error());
        return bool(opened);
    }
    // A terminal that ends within the grace period with a failure never showed Claude Code; one
    // that exits 0 at once handed the command to a terminal already running.
    struct Watch {
        bool settled = false;
        Clock::TimerId timer = 0;
    };
    // Shared ownership keeps the Watch alive for whichever of the timer and the exit callback runs
    // last.
    auto watch = std::make_shared<Watch>();
    watch->timer = m_clock->startTimer(kTerminalGrace, &m_context, [watch] { watch->settled = true; });
    const auto opened = m_terminal.openTerminal(plan->command, plan->workingDirectory, &m_context,
                                                [this, watch](const TerminalExit& exit) {
                                                    // The grace period has passed, or the start failed
                                                    // below: a later exit is not reported.
                                                    if (watch->settled)
                                                        return;
                                                    watch->settled = true;
                                                    m_clock->cancelTimer(watch->timer);
                                                    if (exit.signalled || exit.status != 0)
                                                        m_failures.terminalFailed(exit);
                                                });
    // The timer was started before the terminal, so a failed start must settle and cancel it here,
    // or it would stay pending for nothing.
    if (!opened) {
        watch->settled = true;
        m_clock->cancelTimer(watch->timer);
        m_failures.cannotStartTerminal(opened.error());
        return false;
    }
    return true;
}

} // namespace tovi::app

#include "core/notes/ClaudeResume.hpp"

#include "core/notes/ClaudeSession.hpp"
#include "core/notes/LaunchFailures.hpp"
#include "core/notes/ResumePlan.hpp"
#include "core/ports/TerminalPort.hpp"
#include "core/base/ToviLog.hpp"

#include <QFileInfo>

namespace tovi::app {

namespace {
const QString kCategory = QStringLiteral("resume");
}

ClaudeResume::ClaudeResume(TerminalPort& terminal, LaunchFailures& failures, std::filesystem::path projectsRoot)
    : m_terminal(terminal)
    , m_failures(failures)
    , m_projectsRoot(std::move(projectsRoot))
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
    if (cwd.isEmpty() || !QFileInfo(cwd).isAbsolute() || !folder.isDir()) {
        ToviLog::warn(kCategory, QStringLiteral("not resuming: the run's folder is not an existing absolute folder"));
        return false;
    }
    std::optional<QString> session;
    if (run.sessionId && !run.sessionId->empty())
        session = QString::fromStdString(*run.sessionId);
    else
        session = resolveClaudeSession(m_projectsRoot, cwd, run.startedAt, run.durationMs);
    if (session && session->startsWith(u'-'))
        ToviLog::warn(kCategory, QStringLiteral("session id starting with \"-\" left out"));

    const auto plan = resumePlan(cwd, claudeBin, session);
    if (!plan) {
        ToviLog::warn(kCategory, QStringLiteral("not resuming: no Claude Code path set"));
        return false;
    }
    const auto opened = m_terminal.openTerminal(plan->command, plan->workingDirectory);
    if (!opened) {
        m_failures.cannotStartTerminal(opened.error());
        return false;
    }
    return true;
}

} // namespace tovi::app

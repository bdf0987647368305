#include "linux/TerminalLauncher.hpp"

#include "core/notes/ResumePlan.hpp"
#include "core/base/ToviLog.hpp"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tovi::app {

namespace {

QString findOnPath(const QString& program, const QProcessEnvironment& environment)
{
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    const QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(program, path);
}

} // namespace

TerminalLauncher::TerminalLauncher(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{
}

QString TerminalLauncher::terminalProgram() const
{
    const QString chosen = m_environment.value(QStringLiteral("TERMINAL")).trimmed();
    if (!chosen.isEmpty()) {
        if (QString found = findOnPath(chosen, m_environment); !found.isEmpty())
            return found;
    }
    if (QString found = findOnPath(QStringLiteral("x-terminal-emulator"), m_environment); !found.isEmpty())
        return found;
    for (const QString& name : knownTerminals())
        if (QString found = findOnPath(name, m_environment); !found.isEmpty())
            return found;
    return {};
}

tl::expected<void, QString> TerminalLauncher::openTerminal(const QStringList& command, const QString& workingDirectory)
{
    const QString program = terminalProgram();
    if (program.isEmpty())
        return tl::unexpected(QStringLiteral("no terminal program found ($TERMINAL, x-terminal-emulator or a known one)"));
    QProcess process;
    process.setProgram(program);
    process.setArguments(terminalCommandFlag(program) + command);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(m_environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        return tl::unexpected(QStringLiteral("could not start the terminal ") + QFileInfo(program).fileName()
                              + QStringLiteral(": ") + process.errorString());
    return {};
}

} // namespace tovi::app

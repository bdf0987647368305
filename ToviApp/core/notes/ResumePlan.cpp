/*
 * Builds, as plain data, the argv that resumes a Claude Code session through /bin/sh. It also
 * picks the flags each terminal program needs before that argv and lists the terminals to try.
 */
#include "core/notes/ResumePlan.hpp"

#include <QDir>
#include <QFileInfo>

namespace tovi::app {

bool hasUsableSessionId(const std::optional<QString>& sessionId) { return sessionId && !sessionId->isEmpty(); }

std::optional<ResumePlan> resumePlan(const QString& cwd, const QString& claudeBin, const std::optional<QString>& sessionId)
{
    // An empty or relative folder, or an empty tool path, gives no plan.
    if (cwd.isEmpty() || !QDir::isAbsolutePath(cwd) || claudeBin.isEmpty())
        return std::nullopt;
    ResumePlan plan;
    // The fourth element "sh" becomes the script's $0, so cwd, claudeBin and the id land in $1, $2
    // and $3.
    plan.command = {QStringLiteral("/bin/sh"),
                    QStringLiteral("-c"),
                    QString::fromLatin1(kResumeScript),
                    QStringLiteral("sh"),
                    cwd,
                    claudeBin};
    // Without a third argument, ${3:+...} in the script expands to nothing and the tool gets only
    // --resume.
    if (hasUsableSessionId(sessionId) && !sessionId->startsWith(u'-'))
        plan.command.append(*sessionId);
    plan.workingDirectory = cwd;
    return plan;
}

QStringList terminalCommandFlag(const QString& terminalProgram)
{
    // Only the base name counts, so /usr/bin/kitty and kitty both give an empty list.
    const QString name = QFileInfo(terminalProgram).fileName();
    if (name == u"gnome-terminal" || name == u"gnome-terminal.wrapper")
        return {QStringLiteral("--")};
    if (name == u"xfce4-terminal" || name == u"mate-terminal" || name == u"terminator")
        return {QStringLiteral("-x")};
    if (name == u"kitty" || name == u"foot")
        return {};
    if (name == u"wezterm")
        return {QStringLiteral("start"), QStringLiteral("--")};
    // Any unrecognised name, an empty one included, gets "-e".
    return {QStringLiteral("-e")};
}

const QStringList& knownTerminals()
{
    // Only terminals that run the arguments after their flag as an argv; those that re-parse one
    // command string (tilix, lxterminal) would undo the quoting-free hand-over.
    static const QStringList terminals = {
        QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),    QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),  QStringLiteral("terminator"), QStringLiteral("alacritty"),
        QStringLiteral("kitty"),          QStringLiteral("foot"),       QStringLiteral("wezterm"),
        QStringLiteral("xterm"),
    };
    return terminals;
}

} // namespace tovi::app

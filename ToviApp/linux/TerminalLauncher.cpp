/*
 * Finds a terminal emulator and starts it detached with a given command, optionally reporting its
 * end to a callback. terminalProgram tries $TERMINAL, then x-terminal-emulator, then
 * knownTerminals(), each resolved by findOnPath against the stored environment rather than the
 * process's own. openTerminal builds argv and envp as byte arrays and calls posix_spawn with a new
 * session and reset signals. It then watches the child through a pidfd, with a QSocketNotifier
 * owned by m_watches. When the pidfd turns readable, the notifier's lambda reaps the child, reads
 * the last line of its error file and calls the callback. Without a pidfd the terminal is started
 * but never reported.
 */
#include "linux/TerminalLauncher.hpp"

#include "core/base/ToviLog.hpp"
#include "core/notes/ResumePlan.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovi::app {

namespace {

QString findOnPath(const QString& program, const QProcessEnvironment& environment)
{
    // A name containing a slash is taken as a path and must be an executable regular file; any
    // other name is searched only in the environment's PATH, skipping empty entries. Not found
    // gives an empty string.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    const QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(program, path);
}

// The last non-empty line in the file's last 4 KiB.
QString lastErrorLine(int fd)
{
    struct stat info {};
    // An empty file, or one that cannot be examined, gives an empty string.
    if (::fstat(fd, &info) != 0 || info.st_size <= 0)
        return {};
    const off_t size = info.st_size;
    // Only the tail is read: a 10000-byte file starts at offset 5904 and yields 4096 bytes, while
    // a 100-byte file is read whole from 0.
    const off_t start = size > 4096 ? size - 4096 : 0;
    QByteArray tail(int(size - start), Qt::Uninitialized);
    // Reads at an explicit offset, so it does not depend on where the child's writes left the
    // shared file position.
    const ssize_t read = ::pread(fd, tail.data(), std::size_t(tail.size()), start);
    if (read <= 0)
        return {};
    // A short read keeps only the bytes actually read.
    tail.truncate(int(read));
    const QList<QByteArray> lines = tail.split('\n');
    // Lines are walked from the end; the empty piece after a trailing newline trims to nothing and
    // is skipped.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromLocal8Bit(*line).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace

TerminalLauncher::TerminalLauncher(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{
}

QString TerminalLauncher::terminalProgram() const
{
    const QString chosen = m_environment.value(QStringLiteral("TERMINAL")).trimmed();
    // A $TERMINAL that resolves to nothing falls through to the other candidates instead of
    // failing.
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
    // The same launch without a callback; a process descriptor still watches and reaps the child.
    return openTerminal(command, workingDirectory, nullptr, {});
}

tl::expected<void, QString> TerminalLauncher::openTerminal(const QStringList& command, const QString& workingDirectory,
                                                           QObject* context,
                                                           std::function<void(const TerminalExit&)> exited)
{
    const QString program = terminalProgram();
    if (program.isEmpty())
        return tl::unexpected(QStringLiteral("no terminal program found ($TERMINAL, x-terminal-emulator or a known one)"));

    // argv[0] is the fully resolved path, as posix_spawn (unlike posix_spawnp) does no PATH
    // search. After it come the terminal's command flag and the command, in the local 8-bit
    // encoding. The byte arrays must outlive the spawn, because argv and envp point into them.
    std::vector<QByteArray> argvBytes{QFile::encodeName(program)};
    for (const QString& argument : terminalCommandFlag(program) + command)
        argvBytes.push_back(argument.toLocal8Bit());
    // Pointers are taken only once argvBytes is complete, because a later push_back could
    // reallocate it and leave them dangling.
    std::vector<char*> argv;
    for (QByteArray& bytes : argvBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    // The child gets exactly the stored environment.
    for (const QString& entry : m_environment.toStringList())
        envBytes.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& bytes : envBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    // Its errors go to a file without a name: read back when it ends, gone with its last holder.
    const int errors = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const QByteArray folder = QFile::encodeName(workingDirectory);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output are /dev/null, so the terminal never reads from or writes to
    // Tovi's own streams.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors >= 0)
        posix_spawn_file_actions_adddup2(&actions, errors, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The chdir happens in the child before exec; a folder that cannot be entered makes
    // posix_spawn return an error, reported below.
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // This also closes the error file's original descriptor in the child once it has been
    // duplicated onto fd 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // never one of ours (the listening socket)
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask and default handling for every signal keep signals that Tovi blocks or ignores
    // from carrying over; SETSID gives the terminal a session of its own.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns its error number directly instead of setting errno.
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // No watcher will exist, so the error file is closed here.
    if (failed != 0) {
        if (errors >= 0)
            ::close(errors);
        return tl::unexpected(QStringLiteral("could not start the terminal ") + QFileInfo(program).fileName()
                              + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(failed)));
    }

    // A process descriptor stays valid until the child is reaped, also when it has already ended.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    // Without a process descriptor the callback is never called and the error file is closed, yet
    // the launch still counts as a success.
    if (pidfd < 0) {
        ToviLog::warn(
            QStringLiteral("tovi.desktop"),
            QStringLiteral("cannot watch the terminal (pidfd_open: %1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (errors >= 0)
            ::close(errors);
        return {};
    }
    // As a child of m_watches, each pending notifier is deleted with the launcher; the pidfd
    // becomes readable when the terminal ends.
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, &m_watches);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, pidfd, errors, guard = QPointer<QObject>(context), watched = context != nullptr,
                      exited = std::move(exited)] {
                         // Disabled first, so it cannot fire again before deleteLater takes
                         // effect.
                         notifier->setEnabled(false);
                         siginfo_t info{};
                         // waitid on the pidfd reaps the child; if it fails, reaped is false and
                         // the callback is skipped, but both descriptors are still closed.
                         const bool reaped = ::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED) == 0;
                         TerminalExit outcome;
                         // Killed by a signal, with or without a core dump, counts as signalled;
                         // status then holds the signal number, otherwise the exit code.
                         outcome.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
                         outcome.status = info.si_status;
                         if (errors >= 0) {
                             outcome.lastErrorLine = lastErrorLine(errors);
                             ::close(errors);
                         }
                         ::close(pidfd);
                         notifier->deleteLater();
                         // The callback runs only after a reap. When a context was given, it also
                         // runs only while that context still exists; a null context means no
                         // lifetime check.
                         if (reaped && exited && (!watched || guard))
                             exited(outcome);
                     });
    return {};
}

} // namespace tovi::app

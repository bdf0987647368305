#pragma once
// Starts a helper program as a child process (Linux: QProcess, see linux/QProcessLauncher). The
// child reads /dev/null, inherits the environment and working folder, and writes both output
// streams to pipes. GUI thread: launch() and every callback run there.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <functional>
#include <memory>

namespace tovi::app {

// A launched program. Destroying it ends a program still running (terminate, then kill) and drops
// every callback that has not run yet; it may be destroyed from inside its own callbacks.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Asks the program to end (SIGTERM); kills it when it is still there 3 s later.
    virtual void terminate() = 0;
};

struct ChildCallbacks {
    // Bytes in the order the program wrote them on each stream, as they arrive.
    std::function<void(const QByteArray& bytes)> onOutput;
    std::function<void(const QByteArray& bytes)> onError;
    // Once, after the last output: the exit code, or the signal number when a signal ended it.
    std::function<void(int status)> onExit;
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // The running child, or the reason it could not be started.
    virtual tl::expected<std::unique_ptr<ChildProcess>, QString> launch(const QString& program,
                                                                        const QStringList& arguments,
                                                                        ChildCallbacks callbacks) = 0;
};

} // namespace tovi::app

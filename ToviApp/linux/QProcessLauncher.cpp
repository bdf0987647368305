/*
 * Starts child programs with QProcess and wraps each in a ChildProcess that forwards stdout,
 * stderr and the exit code to callbacks. launch() configures the process, has prepareChild run in
 * the forked child, and blocks until the start succeeded or failed; the wrapper then owns the
 * QProcess. Ending a child sends SIGTERM and then SIGKILL after the grace period, through the
 * timer in terminate() or through blocking waits in the destructor.
 */
#include "linux/QProcessLauncher.hpp"

#include "linux/ChildDescriptors.hpp"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tovi::app {
namespace {

class QtChildProcess final : public ChildProcess {
public:
    QtChildProcess(QProcess* process, ChildCallbacks callbacks, std::chrono::milliseconds grace)
        : m_process(process)
        , m_callbacks(std::move(callbacks))
        , m_graceMs(static_cast<int>(grace.count()))
    {
        // Empty reads are dropped, so the callbacks only ever receive bytes.
        QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process, [this] {
            const QByteArray bytes = m_process->readAllStandardOutput();
            if (!bytes.isEmpty() && m_callbacks.onOutput)
                m_callbacks.onOutput(bytes);
        });
        QObject::connect(m_process, &QProcess::readyReadStandardError, m_process, [this] {
            const QByteArray bytes = m_process->readAllStandardError();
            if (!bytes.isEmpty() && m_callbacks.onError)
                m_callbacks.onError(bytes);
        });
        QObject::connect(m_process, &QProcess::finished, m_process, [this](int code, QProcess::ExitStatus) {
            // Cancels any kill still pending from terminate(), since the child has already gone.
            m_killTimer.stop();
            // Output still buffered comes before the exit.
            const QByteArray out = m_process->readAllStandardOutput();
            const QByteArray err = m_process->readAllStandardError();
            const ChildCallbacks callbacks = m_callbacks; // the exit handler may destroy us
            if (!out.isEmpty() && callbacks.onOutput)
                callbacks.onOutput(out);
            if (!err.isEmpty() && callbacks.onError)
                callbacks.onError(err);
            if (callbacks.onExit)
                callbacks.onExit(code); // Qt gives the signal number for a crash exit
        });
        m_killTimer.setSingleShot(true);
        m_killTimer.setInterval(m_graceMs);
        // Escalates to SIGKILL once the grace period after terminate() passes with no exit.
        QObject::connect(&m_killTimer, &QTimer::timeout, m_process, [this] { m_process->kill(); });
    }

    ~QtChildProcess() override
    {
        m_killTimer.stop();
        // Disconnecting every signal first keeps the finished handler from calling into this
        // half-destroyed object during the blocking waits below.
        QObject::disconnect(m_process, nullptr, nullptr, nullptr);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            // Destruction can block for up to two grace periods: 6 s with the default 3 s grace, 3
            // s waiting after SIGTERM and 3 s after SIGKILL.
            if (!m_process->waitForFinished(m_graceMs)) {
                m_process->kill();
                m_process->waitForFinished(m_graceMs);
            }
        }
        // We may be inside one of the process's own signals.
        m_process->deleteLater();
    }

    void terminate() override
    {
        if (m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        // A repeated terminate() sends SIGTERM again but leaves a running timer alone, so the kill
        // deadline counts from the first request.
        if (!m_killTimer.isActive())
            m_killTimer.start();
    }

private:
    QProcess* m_process;
    ChildCallbacks m_callbacks;
    const int m_graceMs;
    QTimer m_killTimer;
};

// Runs in the child between fork and exec: only async-signal-safe calls.
void prepareChild(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only deaths after the prctl; a parent that died earlier has already
    // been replaced, so the ids differ.
    if (::getppid() != parent)
        ::_exit(0); // the parent died before the signal was asked for
    markDescriptorsCloseOnExecInChild();
}

} // namespace

QProcessLauncher::QProcessLauncher(std::chrono::milliseconds terminateGrace)
    : m_terminateGrace(terminateGrace)
{
}

tl::expected<std::unique_ptr<ChildProcess>, QString> QProcessLauncher::launch(const QString& program,
                                                                              const QStringList& arguments,
                                                                              ChildCallbacks callbacks)
{
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // Input comes from the null device, so the child never blocks reading stdin.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Taken in the parent before the fork, so the child compares against its real parent.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] { prepareChild(parent); });
    process->start(QIODevice::ReadOnly);
    // No timeout: this waits until the exec succeeds or fails. On failure nothing owns the
    // QProcess yet, so it is deleted here.
    if (!process->waitForStarted(-1)) {
        const QString error = process->errorString();
        delete process;
        return tl::unexpected(error);
    }
    return std::make_unique<QtChildProcess>(process, std::move(callbacks), m_terminateGrace);
}

} // namespace tovi::app

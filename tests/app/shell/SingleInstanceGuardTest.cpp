/*
 * Checks the single-instance guard twice over: in-process guards on a private runtime folder, and
 * the built executable launched as child processes against that folder. The in-process tests
 * follow one order of calls: acquire() must return owner before listen() opens the socket, and the
 * spy on reopenRequested is attached after listen(). A later guard's acquire() sends to the
 * owner's socket, and the owner emits the signal from its event loop. The process tests point
 * XDG_RUNTIME_DIR at the folder, then judge each launch by its exit code and by what the owner
 * writes to standard error.
 */
#include "core/shell/SingleInstanceGuard.hpp"

#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovi::app {
namespace {

using tovi::testing::TempDir;

// A private runtime folder as the session provides it.
class RuntimeFolder {
public:
    // Mode 0700 keeps the folder private to this user; AFolderOthersCanReachIsRefused shows the
    // guard refuses anything looser, so every other test needs this mode.
    RuntimeFolder()
    {
        std::filesystem::create_directories(m_dir / "run");
        ::chmod((m_dir / "run").c_str(), 0700);
    }
    QString path() const { return QString::fromStdString((m_dir / "run").string()); }

private:
    TempDir m_dir;
};

// Leaves a socket file behind with nobody listening, as a crashed owner does.
void leaveStaleSocket(const QString& path)
{
    // Binding an AF_UNIX socket creates the file at `path`; closing it without listen() or
    // unlink() leaves a file that refuses connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The path is copied without its terminating byte; the zero-initialised `address` supplies it.
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    // A failed ASSERT here returns only from this helper, so callers go on with whatever state the
    // folder is in.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// The first guard on `folder` owns it; a second one gets "reopened" and the owner one signal.
// The socket is open to this user only.
void expectOwnerThenReopen(const QString& folder)
{
    SingleInstanceGuard owner(folder);
    ASSERT_EQ(owner.acquire(), SingleInstanceGuard::Outcome::owner);
    ASSERT_TRUE(owner.listen()) << owner.error().toStdString();
    // The spy must exist before the second guard sends, or the emission would go unrecorded.
    QSignalSpy reopen(&owner, &SingleInstanceGuard::reopenRequested);

    SingleInstanceGuard second(folder);
    // acquire() returns once the request is sent; the owner handles it only when reopen.wait()
    // runs the event loop for up to 5000 ms.
    EXPECT_EQ(second.acquire(), SingleInstanceGuard::Outcome::reopened);
    ASSERT_TRUE(reopen.wait(5000));
    EXPECT_EQ(reopen.count(), 1);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(owner.socketPath()).constData(), &st), 0);
    // Masking with 0077 keeps the group and other permission bits, which must all be clear.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "socket open to others";
}

TEST(SingleInstanceGuard, SecondGuardSendsReopenToTheOwner)
{
    RuntimeFolder runtime;
    expectOwnerThenReopen(runtime.path());
}

TEST(SingleInstanceGuard, OtherMessagesAreIgnored)
{
    RuntimeFolder runtime;
    SingleInstanceGuard owner(runtime.path());
    ASSERT_EQ(owner.acquire(), SingleInstanceGuard::Outcome::owner);
    ASSERT_TRUE(owner.listen());
    QSignalSpy reopen(&owner, &SingleInstanceGuard::reopenRequested);
    // Each message goes over its own connection; only the exact "reopen\n" counts, while "quit\n",
    // "reopen now\n" and 500 bytes of 'x' with no newline do not.
    for (const QByteArray& message :
         {QByteArray("quit\n"), QByteArray("reopen now\n"), QByteArray(500, 'x'), QByteArray("reopen\n")}) {
        QLocalSocket socket;
        socket.connectToServer(owner.socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(message);
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        socket.disconnectFromServer();
    }
    // Only the last message asks for a reopen; the earlier ones were handled before it.
    ASSERT_TRUE(reopen.wait(5000));
    // The extra pass of the event loop lets any late handling emit again, so a count of 1 shows
    // the earlier messages really were dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(reopen.count(), 1);
}

TEST(SingleInstanceGuard, AStaleSocketIsTakenOver)
{
    RuntimeFolder runtime;
    // The stale file takes the same name that waitForOwner() probes, so the guard must replace it.
    leaveStaleSocket(runtime.path() + QStringLiteral("/tovi.socket"));
    expectOwnerThenReopen(runtime.path());
}

TEST(SingleInstanceGuard, AFolderOthersCanReachIsRefused)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    SingleInstanceGuard guard(QString::fromStdString((dir / "open").string()));
    EXPECT_EQ(guard.acquire(), SingleInstanceGuard::Outcome::failed);
    EXPECT_FALSE(guard.error().isEmpty());
}

// The real executable, launched twice or more on one runtime folder.
class TwoProcesses : public ::testing::Test {
protected:
    std::unique_ptr<QProcess> launch()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The runtime folder is overridden so the launched processes meet in the test folder, not
        // in the user's session; the offscreen platform needs no display.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        // Separate channels keep standard error on its own, which is what waitForOutput() reads.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(TOVI_APP_EXECUTABLE), {});
        EXPECT_TRUE(process->waitForStarted(tovi::testing::kPatienceMs));
        return process;
    }
    // True once the owner listens (the socket accepts a connection that sends nothing).
    bool waitForOwner()
    {
        const QDeadlineTimer deadline(tovi::testing::kPatienceMs);
        while (!deadline.hasExpired()) {
            QLocalSocket probe;
            probe.connectToServer(m_runtime.path() + QStringLiteral("/tovi.socket"));
            // Each probe waits up to 200 ms, and the loop retries until kPatienceMs runs out.
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(20); // waiting on another process's start-up, not on a timer
        }
        return false;
    }
    // `seen` keeps everything read so far, so the caller can print it when the text never shows
    // up.
    static bool waitForOutput(QProcess& process, const QByteArray& text, QByteArray& seen)
    {
        const QDeadlineTimer deadline(tovi::testing::kPatienceMs);
        while (!seen.contains(text) && !deadline.hasExpired()) {
            process.waitForReadyRead(200);
            seen += process.readAllStandardError();
        }
        return seen.contains(text);
    }
    static void stop(QProcess& process)
    {
        // Terminate asks for a clean exit, kill follows only if that times out, and the last wait
        // reaps the process either way.
        process.terminate();
        if (!process.waitForFinished(tovi::testing::kPatienceMs))
            process.kill();
        process.waitForFinished(tovi::testing::kPatienceMs);
    }
    RuntimeFolder m_runtime;
};

TEST_F(TwoProcesses, TheSecondExitsZeroAndTheFirstIsAskedToReopen)
{
    auto first = launch();
    ASSERT_TRUE(waitForOwner());
    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    QByteArray seen;
    EXPECT_TRUE(waitForOutput(*first, "reopen requested", seen)) << seen.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

// Both start without waiting, so either one may win the socket.
TEST_F(TwoProcesses, SimultaneousStartsLeaveOneOwner)
{
    auto a = launch();
    auto b = launch();
    ASSERT_TRUE(waitForOwner());
    // One of the two gives way with status 0; the other keeps running.
    QProcess* loser = nullptr;
    const QDeadlineTimer deadline(tovi::testing::kPatienceMs);
    while (!loser && !deadline.hasExpired()) {
        // Each pass waits up to 100 ms on `a`, then checks `b`, until one of them has exited or
        // the deadline passes.
        if (a->waitForFinished(100))
            loser = a.get();
        else if (b->state() == QProcess::NotRunning || b->waitForFinished(100))
            loser = b.get();
    }
    ASSERT_NE(loser, nullptr);
    EXPECT_EQ(loser->exitCode(), 0);
    QProcess* winner = loser == a.get() ? b.get() : a.get();
    EXPECT_EQ(winner->state(), QProcess::Running);

    // A third launch made after the race must give way to the winner as well.
    auto third = launch();
    ASSERT_TRUE(third->waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(winner->state(), QProcess::Running);
    stop(*winner);
}

TEST_F(TwoProcesses, AfterACrashTheNextLaunchOwns)
{
    auto first = launch();
    ASSERT_TRUE(waitForOwner());
    // Killing the process stops it before it can remove its socket, so the file is left for the
    // next launch to take over.
    first->kill(); // no clean-up: the socket file stays
    first->waitForFinished(tovi::testing::kPatienceMs);
    ASSERT_TRUE(QFile::exists(m_runtime.path() + QStringLiteral("/tovi.socket")));

    auto next = launch();
    ASSERT_TRUE(waitForOwner());
    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(second->exitCode(), 0);
    QByteArray seen;
    EXPECT_TRUE(waitForOutput(*next, "reopen requested", seen)) << seen.toStdString();
    stop(*next);
}

} // namespace
} // namespace tovi::app

/*
 * Checks TunnelManager against a fake clock, a fake process launcher, a scripted status probe and
 * a real WakeNotifier. The areas covered are picking an executable candidate, finding the public
 * URL in the tool's output, capping that output buffer, respawn back-off, the starting watchdog,
 * start, stop and restart rules, the health-probe loop, and wake and recover handling. Nothing
 * waits on real time or real processes: time moves only through m_clock.advance, and the tool's
 * output and exits are fed in through the launcher's writeError, writeOutput and exit. Because of
 * that, every effect can be checked straight after the call that causes it.
 */
#include "core/reachability/TunnelManager.hpp"

#include "core/ports/WakeNotifier.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeProcessLauncher.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/ScriptedStatusProbe.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeProcessLauncher;
using testing::LogRecorder;
using testing::FakeClock;
using testing::ScriptedStatusProbe;
using Kind = TunnelState::Kind;

const QString kURL = QStringLiteral("https://quiet-river-42.trycloudflare.com");

class TunnelManagerTest : public ::testing::Test {
public:
    // Writes an owner-executable script into the temporary folder and lists it after a path that
    // does not exist, so every launch in these tests must skip the missing candidate and use
    // m_program.
    TunnelManagerTest()
    {
        m_program = m_folder.filePath(QStringLiteral("cloudflared"));
        QFile file(m_program);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TunnelManager::Options options;
        options.candidates = {m_folder.filePath(QStringLiteral("missing/cloudflared")), m_program};
        m_manager = std::make_unique<TunnelManager>(m_clock, m_launcher, m_probe, &m_wake, m_log.sink(), options);
    }

    // The callback appends each URL the manager reports to m_urls, so tests can count how many
    // times it was called and with what.
    void start(int port = 9876)
    {
        m_manager->start(port, [this](const QString& url) { m_urls << url; });
    }
    // Writing a line with kURL to standard error moves the manager to running. An ASSERT failure
    // here only returns from this helper, so the calling test carries on.
    void startRunning()
    {
        start();
        m_launcher.writeError("INF |  " + kURL.toUtf8() + "  |\n");
        ASSERT_EQ(m_manager->state(), TunnelState::running(kURL));
    }

    QTemporaryDir m_folder;
    QString m_program;
    FakeClock m_clock;
    FakeProcessLauncher m_launcher;
    ScriptedStatusProbe m_probe;
    WakeNotifier m_wake;
    LogRecorder m_log;
    QStringList m_urls;
    // Held by pointer so it can be built in the constructor body after m_program exists. Being
    // declared last, it is destroyed first, before the clock, launcher, probe and log it refers
    // to.
    std::unique_ptr<TunnelManager> m_manager;
};

TEST_F(TunnelManagerTest, StartLaunchesTheFirstExecutableCandidateWithTheQuickTunnelArguments)
{
    start(4711);
    ASSERT_EQ(m_launcher.launchCount(), 1u);
    EXPECT_EQ(m_launcher.last().program, m_program);
    // The port given to start appears only in the --url argument, here as 4711.
    EXPECT_EQ(m_launcher.last().arguments, QStringList({"tunnel", "--url", "http://127.0.0.1:4711", "--no-autoupdate",
                                                        "--metrics", "127.0.0.1:0", "--loglevel", "info"}));
    EXPECT_EQ(m_manager->state(), TunnelState::starting());
    EXPECT_FALSE(m_manager->deliberatelyStopped());
}

TEST_F(TunnelManagerTest, FindsThePublicURLInTheOutput)
{
    struct Chunk {
        bool error;
        QByteArray bytes;
    };
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        QString want; // empty: no URL
    };
    const QByteArray url = kURL.toUtf8();
    // The split cases show that text is kept across reads, so a URL cut at any point, even inside
    // "https", is still found. A read that is not valid UTF-8 is dropped whole, including a URL
    // inside it, but the next read is searched as usual. Dots in the domain must be literal dots,
    // and an upper-case host is reported as written.
    const Case kCases[] = {
        {"standard error", {{true, "2026 INF |  " + url + "  |\n"}}, kURL},
        {"standard output", {{false, "Your quick Tunnel: " + url + "\n"}}, kURL},
        {"split across two writes", {{true, "INF https://quiet-river-42.trycl"}, {true, "oudflare.com more\n"}}, kURL},
        {"split inside the scheme", {{true, "INF htt"}, {true, "ps://quiet-river-42.trycloudflare.com\n"}}, kURL},
        {"split three ways after other links",
         {{true, "see https://example.com/x and https://quiet"}, {true, "-river-42.trycloud"}, {true, "flare.com"}},
         kURL},
        {"multi-byte character split just before it", {{true, "caf\xC3"}, {true, "\xA9 " + url + "\n"}}, kURL},
        {"upper-case host", {{true, "https://Quiet-River.trycloudflare.com\n"}}, "https://Quiet-River.trycloudflare.com"},
        {"text after it", {{true, url + "/path?x=1 and more"}}, kURL},
        {"dots in the domain match only dots", {{true, "https://a.trycloudflareXcom\n"}}, {}},
        {"another domain", {{true, "https://a.example.com\n"}}, {}},
        {"a read that is not UTF-8 is dropped", {{true, "\xFF\xFE " + url}}, {}},
        {"the next read after an invalid one counts", {{true, "\xFF\xFE\n"}, {true, url + "\n"}}, kURL},
    };
    // Each case stops the manager and ends the previous process before starting again, so it
    // begins from a fresh launch in the starting state. The first case has no process yet, hence
    // the launchCount check.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_urls.clear();
        m_manager->stop();
        if (m_launcher.launchCount() > 0)
            m_launcher.exit(0);
        start();
        for (const Chunk& chunk : c.chunks) {
            if (chunk.error)
                m_launcher.writeError(chunk.bytes);
            else
                m_launcher.writeOutput(chunk.bytes);
        }
        if (c.want.isEmpty()) {
            EXPECT_EQ(m_manager->state(), TunnelState::starting());
            EXPECT_TRUE(m_urls.isEmpty());
        } else {
            EXPECT_EQ(m_manager->state(), TunnelState::running(c.want));
            EXPECT_EQ(m_urls, QStringList{c.want});
        }
    }
}

TEST_F(TunnelManagerTest, ASecondURLIsIgnoredUntilTheNextStart)
{
    startRunning();
    m_launcher.writeError("https://other.trycloudflare.com\n");
    EXPECT_EQ(m_manager->state(), TunnelState::running(kURL));
    EXPECT_EQ(m_urls, QStringList{kURL});
}

// Each line is 100 bytes, and 400 of them make 40,000 bytes with no URL, which forces the cap to
// trim the buffer.
TEST_F(TunnelManagerTest, LongOutputWithoutAURLKeepsOnlyTheLastCharacters)
{
    start();
    const QByteArray line = QByteArray(99, 'x') + '\n';
    for (int i = 0; i < 400; ++i) { // 40 KB
        m_launcher.writeError(line);
        // After every single write the buffer is already within the cap; it never stays over it
        // between reads.
        EXPECT_LE(m_manager->ingestBufferBytes(), TunnelManager::kMaxIngestCharacters);
    }
    // 32,100 bytes had arrived when the cap cut to 8,000; 7,900 more since.
    EXPECT_EQ(m_manager->ingestBufferBytes(), 8'000u + 7'900u);

    // A URL whose beginning is in the kept tail is still completed.
    m_launcher.writeError("https://quiet-river-42.");
    m_launcher.writeError("trycloudflare.com\n");
    EXPECT_EQ(m_manager->state(), TunnelState::running(kURL));
}

// Each write is 1,000 characters but 2,000 bytes. After 32 writes the buffer holds 32,000
// characters, which is still allowed. The 33rd write makes 33,000 characters and trims the buffer
// to its last 8,000 characters, which is 16,000 bytes.
TEST_F(TunnelManagerTest, TheOutputCapCountsCharactersNotBytes)
{
    start();
    const QByteArray twoByteCharacters = QString(1000, QChar(0xE9)).toUtf8(); // 1,000 characters, 2,000 bytes
    for (int i = 0; i < 32; ++i)
        m_launcher.writeError(twoByteCharacters);
    EXPECT_EQ(m_manager->ingestBufferBytes(), 64'000u); // 32,000 characters: not over the cap
    m_launcher.writeError(twoByteCharacters);
    EXPECT_EQ(m_manager->ingestBufferBytes(), 16'000u); // the last 8,000 characters
}

TEST_F(TunnelManagerTest, ExitsAreRespawnedWithGrowingBackOffThatAURLResets)
{
    start();
    // The wait doubles after each exit, 3, 6, 12 and 24 s, and then stays at 30 s where 48 would
    // follow.
    const std::chrono::seconds kDelays[] = {3s, 6s, 12s, 24s, 30s, 30s};
    for (std::chrono::seconds delay : kDelays) {
        SCOPED_TRACE(delay.count());
        const std::size_t launches = m_launcher.launchCount();
        m_launcher.exit(3);
        EXPECT_EQ(m_manager->state(), TunnelState::failed("cloudflared exited (status 3)"));
        // One millisecond before the delay nothing has launched; at exactly the delay one new
        // process starts and the state goes back to starting.
        m_clock.advance(delay - 1ms);
        EXPECT_EQ(m_launcher.launchCount(), launches);
        m_clock.advance(1ms);
        ASSERT_EQ(m_launcher.launchCount(), launches + 1);
        EXPECT_EQ(m_manager->state(), TunnelState::starting());
    }

    // Finding a URL resets the back-off, so the next exit waits only the first 3 s again.
    m_launcher.writeError(kURL.toUtf8() + "\n");
    const std::size_t launches = m_launcher.launchCount();
    m_launcher.exit(1);
    m_clock.advance(3s);
    EXPECT_EQ(m_launcher.launchCount(), launches + 1);
}

// With no URL for 45 s the watchdog logs one warning and asks the process to terminate. It
// launches again only when that process exits, and the new process keeps the original callback.
TEST_F(TunnelManagerTest, ASilentToolIsRestartedOnceAfterFortyFiveSeconds)
{
    start();
    m_clock.advance(45s - 1ms);
    EXPECT_TRUE(m_log.messages().isEmpty());
    m_clock.advance(1ms);
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_EQ(m_log.lines()[0].level, LogLevel::warn);
    EXPECT_EQ(m_log.lines()[0].category, "tovi.tunnel");
    EXPECT_EQ(m_log.lines()[0].message, "cloudflared stuck starting >45s — restarting");
    EXPECT_EQ(m_manager->state(), TunnelState::stopped());
    EXPECT_EQ(m_launcher.last().terminateRequests, 1);

    m_launcher.exit(143);
    EXPECT_EQ(m_launcher.launchCount(), 2u);
    EXPECT_EQ(m_manager->state(), TunnelState::starting());
    m_launcher.writeError(kURL.toUtf8());
    EXPECT_EQ(m_urls, QStringList{kURL}); // the watchdog kept the callback
}

// A restart while running only requests termination and reads stopped; the one new launch, on the
// new port, waits for the exit. The 30 s advance shows that no back-off respawn launches a second
// process. The new URL goes to the new callback only.
TEST_F(TunnelManagerTest, RestartWhileRunningReadsStoppedThenStartsExactlyOneNewProcess)
{
    startRunning();
    QStringList second;
    m_manager->restart(5000, [&](const QString& url) { second << url; });
    EXPECT_EQ(m_manager->state(), TunnelState::stopped());
    EXPECT_EQ(m_launcher.last().terminateRequests, 1);
    EXPECT_EQ(m_launcher.launchCount(), 1u);

    m_launcher.exit(143);
    ASSERT_EQ(m_launcher.launchCount(), 2u);
    EXPECT_EQ(m_launcher.last().arguments[2], "http://127.0.0.1:5000");
    EXPECT_EQ(m_manager->state(), TunnelState::starting());
    m_clock.advance(30s);
    EXPECT_EQ(m_launcher.launchCount(), 2u);

    m_launcher.writeError("https://new.trycloudflare.com\n");
    EXPECT_EQ(second, QStringList{"https://new.trycloudflare.com"});
    EXPECT_EQ(m_urls, QStringList{kURL});
}

// After stop, deliberatelyStopped is true, and neither a wake, nor recover, nor ten minutes of
// time launches or probes anything. No timer is left pending on the clock.
TEST_F(TunnelManagerTest, StopEndsTheTunnelForGood)
{
    startRunning();
    m_manager->stop();
    EXPECT_TRUE(m_manager->deliberatelyStopped());
    EXPECT_EQ(m_launcher.last().terminateRequests, 1);
    m_launcher.exit(143);
    EXPECT_EQ(m_manager->state(), TunnelState::stopped());

    Q_EMIT m_wake.woke();
    m_manager->recover();
    m_clock.advance(10min);
    EXPECT_EQ(m_launcher.launchCount(), 1u);
    EXPECT_EQ(m_manager->state(), TunnelState::stopped());
    EXPECT_TRUE(m_probe.requests().empty());
    EXPECT_EQ(m_clock.pendingTimers(), 0);
}

// Stopping during the wait after an exit cancels the pending respawn.
TEST_F(TunnelManagerTest, StopDuringARespawnWaitKeepsItStopped)
{
    start();
    m_launcher.exit(1);
    m_manager->stop();
    m_clock.advance(10min);
    EXPECT_EQ(m_launcher.launchCount(), 1u);
    EXPECT_EQ(m_manager->state(), TunnelState::stopped());
}

// The restart launches at once, so the respawn that falls due 3 s after the exit finds a process
// already running and launches nothing.
TEST_F(TunnelManagerTest, ARespawnAfterARestartHasLaunchedDoesNothing)
{
    start();
    m_launcher.exit(1);
    m_manager->restart(9876, [](const QString&) {});
    EXPECT_EQ(m_launcher.launchCount(), 2u);
    m_clock.advance(3s);
    EXPECT_EQ(m_launcher.launchCount(), 2u);
}

// A second start while one is in progress neither launches nor keeps its callback; the URL goes
// only to the first one.
TEST_F(TunnelManagerTest, ASecondStartIsIgnoredWithItsCallback)
{
    start();
    QStringList second;
    m_manager->start(1234, [&](const QString& url) { second << url; });
    EXPECT_EQ(m_launcher.launchCount(), 1u);
    m_launcher.writeError(kURL.toUtf8());
    EXPECT_EQ(m_urls, QStringList{kURL});
    EXPECT_TRUE(second.isEmpty());
}

// None of the three candidates is an executable file: one is missing, one is a folder, and one
// does not exist yet. The state is therefore notInstalled, with no timer scheduled and a single
// log line.
TEST_F(TunnelManagerTest, AMissingProgramIsNotInstalledWithNothingScheduledUntilARestart)
{
    TunnelManager::Options options;
    const QString later = m_folder.filePath("later/cloudflared");
    options.candidates = {m_folder.filePath("none/cloudflared"), m_folder.path(), later}; // a folder is not a program
    TunnelManager manager(m_clock, m_launcher, m_probe, &m_wake, m_log.sink(), options);
    QStringList urls;
    manager.start(9876, [&](const QString& url) { urls << url; });
    EXPECT_EQ(manager.state(), TunnelState::notInstalled());
    // notInstalled is not counted as down.
    EXPECT_FALSE(manager.state().isDown());
    EXPECT_EQ(m_clock.pendingTimers(), 0);
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_TRUE(m_log.lines().front().message.contains(QStringLiteral("not installed")));

    // Not polled: neither recovery, nor a wake, nor time looks again.
    manager.recover();
    Q_EMIT m_wake.woke();
    m_clock.advance(10min);
    EXPECT_EQ(m_launcher.launchCount(), 0u);
    EXPECT_EQ(manager.state(), TunnelState::notInstalled());
    // Starting again while not installed adds no second log line.
    manager.start(9876, [&](const QString& url) { urls << url; });
    EXPECT_EQ(m_log.lines().size(), 1u); // said once

    // Settings' "Restart" looks again and finds the program installed meanwhile.
    ASSERT_TRUE(QDir().mkpath(m_folder.filePath("later")));
    ASSERT_TRUE(QFile::copy(m_program, later));
    // Unlike start, recover, a wake or time, restart searches the candidate list again and
    // launches the program that now exists.
    manager.restart(4711, [&](const QString& url) { urls << url; });
    ASSERT_EQ(m_launcher.launchCount(), 1u);
    EXPECT_EQ(m_launcher.last().program, later);
    EXPECT_EQ(manager.state(), TunnelState::starting());
    m_launcher.writeError(kURL.toUtf8() + "\n");
    EXPECT_EQ(urls, QStringList{kURL});
}

// A failed launch leaves a failed state carrying the launcher's error after "spawn failed: ", and
// unlike a process exit it schedules no respawn.
TEST_F(TunnelManagerTest, ALaunchErrorFailsWithoutRespawn)
{
    m_launcher.failNextLaunch("No such file or directory");
    start();
    EXPECT_EQ(m_manager->state(), TunnelState::failed("spawn failed: No such file or directory"));
    m_clock.advance(10min);
    EXPECT_EQ(m_launcher.launchCount(), 0u);
    EXPECT_EQ(m_manager->state().kind(), Kind::failed);
}

// The first probe comes 15 s after the URL is found and goes to the URL plus "/health" with a 10 s
// timeout. Later probes follow every 120 s.
TEST_F(TunnelManagerTest, HealthLoopProbesAfterFifteenSecondsThenEveryTwoMinutes)
{
    startRunning();
    m_clock.advance(15s - 1ms);
    EXPECT_TRUE(m_probe.requests().empty());
    m_clock.advance(1ms);
    ASSERT_EQ(m_probe.requests().size(), 1u);
    EXPECT_EQ(m_probe.requests()[0].url, QUrl(kURL + "/health"));
    EXPECT_EQ(m_probe.requests()[0].timeout, 10s);
    m_clock.advance(120s - 1ms);
    EXPECT_EQ(m_probe.requests().size(), 1u);
    m_clock.advance(1ms);
    EXPECT_EQ(m_probe.requests().size(), 2u);
}

// Each case builds its own clock, launcher and probe, and passes a null wake notifier, so no state
// carries over between cases. Both 401 and 200 count as healthy, while 404, 502 and 0 from a
// time-out count as failures. A healthy answer between two failures means they are not in a row.
TEST_F(TunnelManagerTest, TwoUnhealthyProbesInARowRestart)
{
    struct Case {
        const char* name;
        std::vector<int> statuses;
        bool restarted;
    };
    const Case kCases[] = {
        {"401 and 200 are healthy", {401, 200, 401}, false},
        {"404 twice", {404, 404}, true},
        {"502 then time-out", {502, 0}, true},
        {"one failure then healthy", {404, 200, 502, 200}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        FakeProcessLauncher launcher;
        ScriptedStatusProbe probe;
        TunnelManager::Options options;
        options.candidates = {m_program};
        TunnelManager manager(clock, launcher, probe, nullptr, m_log.sink(), options);
        manager.start(9876, [](const QString&) {});
        launcher.writeError(kURL.toUtf8() + "\n");
        for (int status : c.statuses)
            probe.queue(status);
        // The first probe is due after 15 s and each further one after 120 s, so exactly one probe
        // answers each queued status.
        clock.advance(15s);
        for (std::size_t i = 1; i < c.statuses.size(); ++i)
            clock.advance(120s);
        EXPECT_EQ(probe.requests().size(), c.statuses.size());
        EXPECT_EQ(launcher.last().terminateRequests, c.restarted ? 1 : 0);
        EXPECT_EQ(manager.state(), c.restarted ? TunnelState::stopped() : TunnelState::running(kURL));
        if (c.restarted) {
            // After the restart the probe loop is over, so ten more minutes bring no new probe.
            clock.advance(10min); // the loop ended with the restart
            EXPECT_EQ(probe.requests().size(), c.statuses.size());
        }
    }
}

// The first probe is held without an answer, and the restart cancels that loop. Answering the held
// probe with 404 afterwards must not count. The new loop's first 404 is then only one failure, so
// the tunnel stays running.
TEST_F(TunnelManagerTest, AProbeAnsweredAfterACancelIsIgnored)
{
    startRunning();
    m_probe.queue(ScriptedStatusProbe::kNever);
    m_clock.advance(15s);
    m_manager->restart(9876, [](const QString&) {});
    m_launcher.exit(143);
    m_probe.answerHeld(404);
    m_probe.queue(404);
    m_launcher.writeError(kURL.toUtf8());
    m_clock.advance(15s); // the new loop's first failure; the old one's did not count
    EXPECT_EQ(m_manager->state(), TunnelState::running(kURL));
}

TEST_F(TunnelManagerTest, WakeChecksTheTunnelByState)
{
    struct Case {
        const char* name;
        std::function<void(TunnelManagerTest&)> arrange;
        int probeStatus;
        bool restarted;
    };
    // On a wake, a running tunnel is probed and restarted only if the answer is unhealthy. A
    // failed or starting tunnel is restarted whatever the probe would answer.
    const Case kCases[] = {
        {"running and unhealthy", [](TunnelManagerTest& t) { t.startRunning(); }, 502, true},
        {"running and healthy", [](TunnelManagerTest& t) { t.startRunning(); }, 401, false},
        {"failed",
         [](TunnelManagerTest& t) {
             t.start();
             t.m_launcher.exit(1);
         },
         200, true},
        {"starting", [](TunnelManagerTest& t) { t.start(); }, 200, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_manager->stop();
        if (m_launcher.launchCount() > 0)
            m_launcher.exit(0);
        const std::size_t before = m_launcher.launchCount();
        c.arrange(*this);
        const std::size_t launched = m_launcher.launchCount();
        const int terminates = m_launcher.last().terminateRequests;
        m_probe.queue(c.probeStatus);
        Q_EMIT m_wake.woke();
        // A restart shows up either as a new launch, when no process was running, or as a
        // termination request sent to the current process.
        const bool restarted = m_launcher.launchCount() > launched || m_launcher.last().terminateRequests > terminates;
        EXPECT_EQ(restarted, c.restarted);
        // Each arrange step launched at least once, so last() always refers to a process from this
        // case.
        EXPECT_GT(m_launcher.launchCount(), before);
    }
}

TEST_F(TunnelManagerTest, RecoverRestartsAFailedTunnelWithAnEscapedLine)
{
    start();
    m_launcher.exit(3);
    m_manager->recover();
    // The failure text is shown in quotes inside the recover() log line.
    EXPECT_EQ(m_log.messages("recover()"),
              QStringList{"recover(): tunnel failed(\"cloudflared exited (status 3)\") — restarting"});
    EXPECT_EQ(m_launcher.launchCount(), 2u);
    EXPECT_EQ(m_manager->state(), TunnelState::starting());

    // recover leaves a tunnel that is starting alone, so no extra launch follows.
    m_manager->recover(); // starting: nothing
    EXPECT_EQ(m_launcher.launchCount(), 2u);
}

TEST(TunnelManagerRecoverLine, EscapesTheFailureAsAQuotedLiteral)
{
    struct Case {
        QString message;
        QString want;
    };
    const Case kCases[] = {
        {"plain", R"(recover(): tunnel failed("plain") — restarting)"},
        {"say \"hi\"", R"(recover(): tunnel failed("say \"hi\"") — restarting)"},
        {"C:\\path", R"(recover(): tunnel failed("C:\\path") — restarting)"},
        {"two\nlines", R"(recover(): tunnel failed("two\nlines") — restarting)"},
        {"esc\x1b[31m", R"(recover(): tunnel failed("esc\u{1b}[31m") — restarting)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(TunnelManager::recoverLine(TunnelState::failed(c.message)), c.want);
    }
    EXPECT_EQ(TunnelManager::recoverLine(TunnelState::stopped()), "recover(): tunnel stopped — restarting");
}

} // namespace
} // namespace tovi::app

/*
 * Tests that SleepGuard turns a stored keep-awake switch into power-inhibitor requests. It is
 * checked against three ports: a fake that answers at once, a port that holds its answers back,
 * and a SessionPowerInhibitor talking to fake session services on a private D-Bus. Every toggle
 * writes "tovi.keepAwake" to UserDefaults, whether or not the inhibitor is held. A refusal marks
 * the guard unavailable and warns once per streak, and the next enable asks again. Toggles made
 * while a request is out send no second request, and the last toggle decides whether a late
 * inhibitor is kept or released.
 */
#include "core/config/SleepGuard.hpp"

#include "app/shell/ShellFixture.hpp"
#include "linux/SessionPowerInhibitor.hpp"
#include "platform/LineSink.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/WaitUntil.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tovi::app {
namespace {

using namespace testing;
using tovi::testing::TempDir;

// Reason text the guard passes with every inhibit request; the fake's call log and the D-Bus
// arguments are compared against it.
const QString kReason = QStringLiteral("Tovi is listening for dispatches from your phone");
// Exact stderr line expected once when an inhibitor is first held; a repeated enable while held
// must not print it again.
const std::string kHeldLine = "tovi-daemon: sleep assertion held (computer stays awake)\n";

// Member order matters: m_guard is built from m_power, m_defaults and m_warnings, so they must be
// declared and constructed before it, and m_power logs each inhibit and release call into m_log.
class SleepGuardTest : public ::testing::Test {
protected:
    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    CallLog m_log;
    LogRecorder m_warnings;
    FakePowerInhibit m_power{m_log};
    SleepGuard m_guard{m_power, m_defaults, m_warnings.sink()};
};

// Keeps each request's answer until the test gives it.
class HeldBackInhibit final : public PowerInhibitPort {
public:
    // Storing the callback instead of calling it keeps the guard in its asking state until the
    // test calls answer.
    void inhibit(const QString&, const QString&, Done done) override { pending.push_back(std::move(done)); }
    void release() override { ++releases; }
    // Answers the oldest outstanding request first; it must only be called with a request pending,
    // since it takes pending.front().
    void answer(bool held)
    {
        Done done = std::move(pending.front());
        pending.erase(pending.begin());
        done(held);
    }
    std::vector<Done> pending;
    // Counts release calls, so a test can see whether a late inhibitor was let go at once.
    int releases = 0;
};

// With no stored value the setting reads as on; turning it off stores an explicit false rather
// than removing the key.
TEST_F(SleepGuardTest, NothingStoredMeansOn)
{
    EXPECT_TRUE(m_guard.isEnabledSetting());
    m_guard.setEnabled(false);
    EXPECT_FALSE(m_guard.isEnabledSetting());
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(false));
}

// The bridge may be called from a server thread: the value is stored at once on that thread, but
// the inhibit request is queued for the GUI thread's event loop.
TEST_F(SleepGuardTest, PhonesSwitchIsStoredAtOnceAndReachesTheGuardOnTheGuiThread)
{
    const std::shared_ptr<KeepAwakeBridge> bridge = m_guard.makeKeepAwakeBridge();
    std::thread serverThread([&] { bridge->setEnabled(false); });
    serverThread.join();
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(false));
    EXPECT_FALSE(bridge->isEnabled());
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 0);

    std::thread again([&] { bridge->setEnabled(true); });
    again.join();
    EXPECT_TRUE(bridge->isEnabled());
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 0); // not yet: the GUI thread has not run
    // Running queued events delivers the bridge's call to the guard, which only now sends its one
    // inhibit request.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 1);
    EXPECT_TRUE(m_guard.held());
}

// The bridge is shared and can outlive the guard; a call queued before the guard is destroyed
// still stores the value but sends no request.
TEST(SleepGuardBridge, ASwitchArrivingAfterTheGuardIsGoneIsStoredOnly)
{
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    CallLog log;
    FakePowerInhibit power{log};
    auto guard = std::make_unique<SleepGuard>(power, defaults);
    const std::shared_ptr<KeepAwakeBridge> bridge = guard->makeKeepAwakeBridge();
    bridge->setEnabled(true);
    guard.reset();
    QCoreApplication::processEvents(); // the queued call finds no guard
    EXPECT_EQ(defaults.boolValue("tovi.keepAwake"), std::optional(true));
    EXPECT_EQ(log.count(QStringLiteral("inhibit")), 0);
}

TEST_F(SleepGuardTest, TwoEnablesHoldOnceAndWriteTheLineOnceThenDisableReleases)
{
    // Recording levels shows the held line goes out at info level, not as a warning.
    std::vector<LineSink::Level> levels; // the held line is a routine fact, not a warning
    LineSink::install([&](LineSink::Level level, std::string_view) { levels.push_back(level); });
    ::testing::internal::CaptureStderr();
    m_guard.setEnabled(true);
    m_guard.setEnabled(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Uninstalling the sink matters because the installed lambda captures the local vector by
    // reference and would outlive it.
    LineSink::install({});
    EXPECT_EQ(err, kHeldLine);
    EXPECT_EQ(levels, std::vector<LineSink::Level>{LineSink::Level::info});
    // Two enables produce a single inhibit with the app name "Tovi" and kReason.
    EXPECT_EQ(m_log.calls(), QStringList{QStringLiteral("inhibit(Tovi,%1)").arg(kReason)});
    EXPECT_TRUE(m_guard.held());

    // Two disables release only once, since the second finds nothing held.
    m_guard.setEnabled(false);
    m_guard.setEnabled(false);
    EXPECT_EQ(m_log.count(QStringLiteral("release")), 1);
    EXPECT_FALSE(m_guard.held());
}

TEST_F(SleepGuardTest, RefusalWarnsOnceStoresTheFlagAndIsRetriedNextCall)
{
    // The fake now refuses every request, so each enable fails.
    m_power.available = false;
    QSignalSpy unavailable(&m_guard, &SleepGuard::unavailableChanged);
    ::testing::internal::CaptureStderr();
    m_guard.setEnabled(true);
    m_guard.setEnabled(true);
    // A refused request prints no held line to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(m_guard.held());
    EXPECT_TRUE(m_guard.unavailable());
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(true));
    ASSERT_EQ(m_warnings.lines().size(), 1u); // one warning for the whole streak
    EXPECT_EQ(m_warnings.lines()[0].level, LogLevel::warn);
    EXPECT_EQ(m_warnings.lines()[0].message,
              QStringLiteral("no power manager gave a suspend inhibitor; this computer may still sleep"));
    // Once the port works again, the next enable retries. This gives 3 inhibits (two refused, one
    // granted) and 2 unavailableChanged signals (set on the first refusal, cleared on success).
    m_power.available = true;
    m_guard.setEnabled(true);
    EXPECT_TRUE(m_guard.held());
    EXPECT_FALSE(m_guard.unavailable());
    EXPECT_EQ(unavailable.count(), 2);
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 3);
}

// The held-back port lets toggles happen while one request is still out.
TEST(SleepGuardToggles, TheLastToggleWinsOverAnswersOnTheirWay)
{
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    HeldBackInhibit power;
    SleepGuard guard(power, defaults);

    // On, off, on while the one request is out: held when it comes, no second request.
    guard.setEnabled(true);
    EXPECT_TRUE(guard.asking());
    // Off then on while asking changes only the wanted state; no second request goes out.
    guard.setEnabled(false);
    guard.setEnabled(true);
    ASSERT_EQ(power.pending.size(), 1u);
    // The grant arrives while the last toggle is on, so it is kept and nothing is released.
    power.answer(true);
    EXPECT_TRUE(guard.held());
    EXPECT_EQ(power.releases, 0);

    // Off, then on and off while asking: the inhibitor that arrives late is let go at once.
    guard.setEnabled(false);
    // Disabling while held releases at once, giving a count of 1.
    EXPECT_EQ(power.releases, 1);
    guard.setEnabled(true);
    guard.setEnabled(false);
    // This grant arrives after the switch went off, so the guard releases it straight away,
    // bringing releases to 2.
    power.answer(true);
    EXPECT_FALSE(guard.held());
    EXPECT_EQ(power.releases, 2);
    // value_or(true) makes a missing key fail the check, so the stored false is really there.
    EXPECT_FALSE(defaults.boolValue("tovi.keepAwake").value_or(true));

    // A refusal that comes after the switch went off shows nothing.
    guard.setEnabled(true);
    guard.setEnabled(false);
    // A refusal that lands while the switch is off neither marks the guard unavailable nor leaves
    // it asking.
    power.answer(false);
    EXPECT_FALSE(guard.unavailable());
    EXPECT_FALSE(guard.asking());
}

// Runs the real SessionPowerInhibitor against fake services on a private bus daemon; every test is
// skipped when no such daemon can be started.
class SessionInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_bus.isValid())
            GTEST_SKIP() << "no private bus daemon";
    }
    void TearDown() override
    {
        // The QThread must be stopped and joined before it is destroyed, because Qt aborts when a
        // running QThread is destroyed.
        m_serviceThread.quit();
        m_serviceThread.wait();
    }
    // A fake session service on the private bus (which plays the system bus too), answering on a
    // thread of its own.
    std::unique_ptr<FakeDBusService> serve(const QString& service, const QString& path, const QString& interface)
    {
        // Each fake gets its own bus connection, separate from the client connection the inhibitor
        // uses.
        auto fake = std::make_unique<FakeDBusService>(m_bus.connect(), path, interface);
        EXPECT_TRUE(fake->registerService(service));
        // One service thread is started on first use and shared by every fake in the test.
        if (!m_serviceThread.isRunning())
            m_serviceThread.start();
        // Moving the fake to its own thread lets it answer calls even while the test thread waits
        // or never spins its event loop.
        fake->moveToThread(&m_serviceThread);
        return fake;
    }
    // Waits for the answer to the guard's request.
    static bool settled(const SleepGuard& guard)
    {
        // Returns false if waitUntil gives up before the guard stops asking.
        return waitUntil([&] { return !guard.asking(); });
    }

    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    QThread m_serviceThread;
    PrivateDBus m_bus;
    // Initialised after m_bus, which it reads; without a valid bus it gets an empty-named
    // connection, so construction succeeds and SetUp can skip.
    QDBusConnection m_client = m_bus.isValid() ? m_bus.connect() : QDBusConnection(QString());
};

TEST_F(SessionInhibitorTest, GnomeSessionIsAskedNotToSuspendOnIdleAndReleasedWithItsCookie)
{
    auto gnome = serve(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                       QStringLiteral("org.gnome.SessionManager"));
    // Cookie 77 from the Inhibit reply must come back as the only Uninhibit argument.
    gnome->setReply(QStringLiteral("Inhibit"), {QVariant::fromValue(uint(77))});
    auto pm = serve(QStringLiteral("org.freedesktop.PowerManagement"),
                    QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                    QStringLiteral("org.freedesktop.PowerManagement.Inhibit"));
    // The same client connection is passed twice, since the private bus stands in for both session
    // and system bus.
    SessionPowerInhibitor power(m_client, m_client);
    SleepGuard guard(power, m_defaults);
    guard.setEnabled(true);
    ASSERT_TRUE(settled(guard));
    EXPECT_TRUE(guard.held());
    const auto inhibits = gnome->calls(QStringLiteral("Inhibit"));
    ASSERT_EQ(inhibits.size(), 1);
    const QVariantList args = inhibits[0].arguments;
    // GNOME's Inhibit takes app id, toplevel id, reason and flags; both numbers must be sent as
    // D-Bus uint, here 0 and 4.
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QVariant(QStringLiteral("Tovi")));
    EXPECT_EQ(args[1].metaType(), QMetaType::fromType<uint>());
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[2], QVariant(kReason));
    EXPECT_EQ(args[3].metaType(), QMetaType::fromType<uint>());
    EXPECT_EQ(args[3].toUInt(), 4u);

    guard.setEnabled(false);
    // Two calls in total are expected: the Inhibit and then the Uninhibit.
    ASSERT_TRUE(gnome->waitForCalls(2));
    const auto uninhibits = gnome->calls(QStringLiteral("Uninhibit"));
    ASSERT_EQ(uninhibits.size(), 1);
    EXPECT_EQ(uninhibits[0].arguments, (QVariantList{QVariant::fromValue(uint(77))}));
    // The PowerManagement fake is registered too but gets no calls, because GNOME's service is
    // present.
    EXPECT_TRUE(pm->calls().isEmpty()); // the first service present is the one used
}

// Without GNOME the freedesktop PowerManagement service is used; its release method is spelled
// UnInhibit and takes the cookie, 5 here.
TEST_F(SessionInhibitorTest, PowerManagementIsUsedWithoutGnome)
{
    auto pm = serve(QStringLiteral("org.freedesktop.PowerManagement"),
                    QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                    QStringLiteral("org.freedesktop.PowerManagement.Inhibit"));
    pm->setReply(QStringLiteral("Inhibit"), {QVariant::fromValue(uint(5))});
    SessionPowerInhibitor power(m_client, m_client);
    std::optional<bool> held;
    power.inhibit(QStringLiteral("Tovi"), kReason, [&held](bool answer) { held = answer; });
    // The callback never runs inside inhibit itself; the answer always comes later through the
    // event loop.
    EXPECT_FALSE(held.has_value()); // never inside the call
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    EXPECT_TRUE(*held);
    power.release();
    ASSERT_TRUE(pm->waitForCalls(2));
    const auto calls = pm->calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].member, QStringLiteral("Inhibit"));
    EXPECT_EQ(calls[0].arguments, (QVariantList{QStringLiteral("Tovi"), kReason}));
    EXPECT_EQ(calls[1].member, QStringLiteral("UnInhibit"));
    EXPECT_EQ(calls[1].arguments, (QVariantList{QVariant::fromValue(uint(5))}));
}

TEST_F(SessionInhibitorTest, RefusedInhibitIsNotHeld)
{
    auto gnome = serve(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                       QStringLiteral("org.gnome.SessionManager"));
    // An AccessDenied error reply counts as a refusal: not held, unavailable, and the next enable
    // sends a second Inhibit.
    gnome->setError(QStringLiteral("Inhibit"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                    QStringLiteral("no"));
    SessionPowerInhibitor power(m_client, m_client);
    SleepGuard guard(power, m_defaults);
    guard.setEnabled(true);
    ASSERT_TRUE(settled(guard));
    EXPECT_FALSE(guard.held());
    EXPECT_TRUE(guard.unavailable());
    guard.setEnabled(true);
    ASSERT_TRUE(settled(guard));
    EXPECT_EQ(gnome->calls(QStringLiteral("Inhibit")).size(), 2); // tried again
}

TEST_F(SessionInhibitorTest, ASessionServiceThatNeverAnswersLeavesTheGuiThreadFreeAndTheLastToggleWins)
{
    auto gnome = serve(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                       QStringLiteral("org.gnome.SessionManager"));
    // Returning an empty message sends no reply, so only the inhibitor's 300 ms call timeout ends
    // the request.
    gnome->setHandler(QStringLiteral("Inhibit"), [](const QDBusMessage&) { return QDBusMessage(); }); // no reply
    SessionPowerInhibitor power(m_client, m_client, std::chrono::milliseconds(300));
    LogRecorder log;
    SleepGuard guard(power, m_defaults, log.sink());
    QSignalSpy answered(&guard, &SleepGuard::answered);
    QSignalSpy unavailable(&guard, &SleepGuard::unavailableChanged);

    // Each toggle returns with the request still out: nothing on this thread waits for the bus.
    guard.setEnabled(true);
    EXPECT_TRUE(guard.asking());
    guard.setEnabled(false);
    guard.setEnabled(true);
    EXPECT_TRUE(guard.asking());
    EXPECT_EQ(answered.count(), 0);

    // The event loop runs meanwhile; the answer is the call's time-out.
    ASSERT_TRUE(waitUntil([&] { return answered.count() == 1; }));
    ASSERT_TRUE(gnome->waitForCalls(1));
    // Three toggles made while asking produced one Inhibit call.
    EXPECT_EQ(gnome->calls(QStringLiteral("Inhibit")).size(), 1); // one request for the three toggles
    EXPECT_FALSE(guard.held());
    EXPECT_TRUE(guard.unavailable());
    EXPECT_EQ(unavailable.count(), 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::warn);
    // The stored flag is true after the timeout, matching the last toggle rather than the failed
    // result.
    EXPECT_TRUE(m_defaults.boolValue("tovi.keepAwake").value_or(false)); // the stored setting is the last toggle

    // The service comes round: the next "on" takes the inhibitor and the warning state ends.
    gnome->setReply(QStringLiteral("Inhibit"), {QVariant::fromValue(uint(9))});
    guard.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return answered.count() == 2; }));
    EXPECT_TRUE(guard.held());
    EXPECT_FALSE(guard.unavailable());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SessionInhibitorTest, LogindIdleInhibitorIsHeldByItsDescriptorUntilReleased)
{
    auto logind = serve(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"));
    int readEnd = -1;
    // The fake logind returns the write end of a fresh pipe as the inhibitor descriptor. The read
    // end stays with the test, which watches it to see when every write end has been closed.
    logind->setHandler(QStringLiteral("Inhibit"), [&readEnd](const QDBusMessage& call) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return call.createErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
        readEnd = fds[0];
        const QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
        ::close(fds[1]); // the descriptor object keeps a copy of its own
        return reply;
    });
    SessionPowerInhibitor power(m_client, m_client);
    SleepGuard guard(power, m_defaults);
    ::testing::internal::CaptureStderr();
    guard.setEnabled(true);
    ASSERT_TRUE(settled(guard));
    // A second enable while held sends no new Inhibit and prints the held line no second time.
    guard.setEnabled(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kHeldLine);
    const auto inhibits = logind->calls(QStringLiteral("Inhibit"));
    ASSERT_EQ(inhibits.size(), 1);
    // logind's Inhibit arguments are what, who, why and mode: "idle", "Tovi", kReason, "block".
    EXPECT_EQ(inhibits[0].arguments,
              (QVariantList{QStringLiteral("idle"), QStringLiteral("Tovi"), kReason, QStringLiteral("block")}));
    ASSERT_GE(readEnd, 0);

    pollfd waiting{readEnd, POLLIN, 0};
    // poll returning 0 means a 100 ms timeout with no data and no end of file, so the descriptor
    // is still held open.
    EXPECT_EQ(::poll(&waiting, 1, 100), 0); // held: no end of file yet

    guard.setEnabled(false);
    pollfd ended{readEnd, POLLIN, 0};
    // After disabling, the read end becomes readable, and a read of 0 bytes means end of file: the
    // guard closed its descriptor.
    ASSERT_EQ(::poll(&ended, 1, 5000), 1);
    char byte;
    EXPECT_EQ(::read(readEnd, &byte, 1), 0);
    ::close(readEnd);
}

TEST_F(SessionInhibitorTest, NoServiceMeansNotHeldButTheFlagIsStored)
{
    // With no service registered, the request fails: one warning, unavailable set, and the flag
    // still stored as true.
    SessionPowerInhibitor power(m_client, m_client);
    LogRecorder log;
    SleepGuard guard(power, m_defaults, log.sink());
    guard.setEnabled(true);
    ASSERT_TRUE(settled(guard));
    EXPECT_FALSE(guard.held());
    EXPECT_TRUE(guard.unavailable());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(true));
}

} // namespace
} // namespace tovi::app

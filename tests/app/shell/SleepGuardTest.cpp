/*
 * Tests the keep-awake guard: SleepGuard stores the tovi.keepAwake flag and holds or releases a
 * power inhibitor to match it. The first fixture uses a fake inhibitor that writes each call to a
 * CallLog. These tests show four things: the default is on, repeated enables hold once and print
 * kHeldLine once, a refusal is silent, and a refused hold is tried again on the next call. The
 * second fixture runs SessionPowerInhibitor against fake D-Bus services on a private bus. It shows
 * that the GNOME session manager is preferred over freedesktop PowerManagement, that a logind
 * inhibitor lasts as long as its file descriptor, and that with no service the flag is still
 * stored.
 */
#include "core/SleepGuard.hpp"

#include "ShellFakes.hpp"
#include "linux/SessionPowerInhibitor.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeDBusService.hpp"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tovi::app {
namespace {

using namespace testing;
using tovi::testing::TempDir;

// Every inhibit call carries this exact reason, and the tests compare it argument for argument.
const QString kReason = QStringLiteral("Tovi is listening for dispatches from your phone");
// Written to standard error once, on the first successful hold.
const std::string kHeldLine = "tovi-daemon: sleep assertion held (computer stays awake)\n";

class SleepGuardTest : public ::testing::Test {
protected:
    // Members are built in declaration order, and each later one takes earlier ones by reference,
    // so this order must stay.
    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    CallLog m_log;
    FakePowerInhibit m_power{m_log};
    SleepGuard m_guard{m_power, m_defaults};
};

TEST_F(SleepGuardTest, NothingStoredMeansOn)
{
    EXPECT_TRUE(m_guard.isEnabledSetting());
    m_guard.setEnabled(false);
    EXPECT_FALSE(m_guard.isEnabledSetting());
    // Disabling stores an explicit false; before that, no stored value reads as enabled.
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(false));
}

TEST_F(SleepGuardTest, TwoEnablesHoldOnceAndWriteTheLineOnceThenDisableReleases)
{
    ::testing::internal::CaptureStderr();
    // The second enable while the hold exists adds neither a second inhibit call nor a second
    // line.
    m_guard.setEnabled(true);
    m_guard.setEnabled(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, kHeldLine);
    EXPECT_EQ(m_log.calls(), QStringList{QStringLiteral("inhibit(Tovi,%1)").arg(kReason)});
    EXPECT_TRUE(m_guard.held());

    m_guard.setEnabled(false);
    // A repeated disable must not release again: exactly one release is logged.
    m_guard.setEnabled(false);
    EXPECT_EQ(m_log.count(QStringLiteral("release")), 1);
    EXPECT_FALSE(m_guard.held());
}

TEST_F(SleepGuardTest, RefusalIsSilentStoresTheFlagAndIsRetriedNextCall)
{
    // The fake now refuses. Enabling prints nothing and holds nothing, but still stores true, and
    // the next enable tries again; the count of 2 includes the refused try.
    m_power.available = false;
    ::testing::internal::CaptureStderr();
    m_guard.setEnabled(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(m_guard.held());
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(true));
    m_power.available = true;
    m_guard.setEnabled(true);
    EXPECT_TRUE(m_guard.held());
    EXPECT_EQ(m_log.count(QStringLiteral("inhibit")), 2);
}

class SessionInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a private bus daemon, every test in this fixture is skipped rather than failed.
        if (!m_bus.isValid())
            GTEST_SKIP() << "no private bus daemon";
    }
    void TearDown() override
    {
        m_serviceThread.quit();
        m_serviceThread.wait();
    }
    // A fake session service on the private bus (which plays the system bus too). It answers on a
    // thread of its own, since the inhibitor's calls block the GUI thread.
    std::unique_ptr<FakeDBusService> serve(const QString& service, const QString& path, const QString& interface)
    {
        // Registering the well-known name is what lets the inhibitor's calls reach this fake.
        auto fake = std::make_unique<FakeDBusService>(m_bus.connect(), path, interface);
        EXPECT_TRUE(fake->registerService(service));
        if (!m_serviceThread.isRunning())
            m_serviceThread.start();
        // The fake answers on the service thread, because the inhibitor's calls block the calling
        // thread while they wait for a reply.
        fake->moveToThread(&m_serviceThread);
        return fake;
    }

    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    QThread m_serviceThread;
    PrivateDBus m_bus;
    QDBusConnection m_client = m_bus.isValid() ? m_bus.connect() : QDBusConnection(QString());
};

TEST_F(SessionInhibitorTest, GnomeSessionIsAskedNotToSuspendOnIdleAndReleasedWithItsCookie)
{
    auto gnome = serve(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                       QStringLiteral("org.gnome.SessionManager"));
    // Inhibit answers with cookie 77, which the release must hand back to Uninhibit.
    gnome->setReply(QStringLiteral("Inhibit"), {QVariant::fromValue(uint(77))});
    auto pm = serve(QStringLiteral("org.freedesktop.PowerManagement"),
                    QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                    QStringLiteral("org.freedesktop.PowerManagement.Inhibit"));
    // The same private connection stands in for both buses the inhibitor takes.
    SessionPowerInhibitor power(m_client, m_client);
    SleepGuard guard(power, m_defaults);
    guard.setEnabled(true);
    EXPECT_TRUE(guard.held());
    const auto inhibits = gnome->calls(QStringLiteral("Inhibit"));
    ASSERT_EQ(inhibits.size(), 1);
    const QVariantList args = inhibits[0].arguments;
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QVariant(QStringLiteral("Tovi")));
    // The meta type checks make sure the D-Bus arguments are sent as unsigned integers, not as
    // signed ones.
    EXPECT_EQ(args[1].metaType(), QMetaType::fromType<uint>());
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[2], QVariant(kReason));
    EXPECT_EQ(args[3].metaType(), QMetaType::fromType<uint>());
    // A flags value of 4 is what the test name describes as not suspending on idle.
    EXPECT_EQ(args[3].toUInt(), 4u);

    guard.setEnabled(false);
    const auto uninhibits = gnome->calls(QStringLiteral("Uninhibit"));
    ASSERT_EQ(uninhibits.size(), 1);
    EXPECT_EQ(uninhibits[0].arguments, (QVariantList{QVariant::fromValue(uint(77))}));
    EXPECT_TRUE(pm->calls().isEmpty()); // the first service present is the one used
}

TEST_F(SessionInhibitorTest, PowerManagementIsUsedWithoutGnome)
{
    auto pm = serve(QStringLiteral("org.freedesktop.PowerManagement"),
                    QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                    QStringLiteral("org.freedesktop.PowerManagement.Inhibit"));
    // PowerManagement returns cookie 5; its release method is spelled UnInhibit, with a capital I.
    pm->setReply(QStringLiteral("Inhibit"), {QVariant::fromValue(uint(5))});
    SessionPowerInhibitor power(m_client, m_client);
    EXPECT_TRUE(power.inhibit(QStringLiteral("Tovi"), kReason));
    power.release();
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
    // An AccessDenied error reply must leave nothing held, and the next enable must call Inhibit
    // again.
    gnome->setError(QStringLiteral("Inhibit"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                    QStringLiteral("no"));
    SessionPowerInhibitor power(m_client, m_client);
    SleepGuard guard(power, m_defaults);
    guard.setEnabled(true);
    EXPECT_FALSE(guard.held());
    guard.setEnabled(true);
    EXPECT_EQ(gnome->calls(QStringLiteral("Inhibit")).size(), 2); // tried again
}

TEST_F(SessionInhibitorTest, LogindIdleInhibitorIsHeldByItsDescriptorUntilReleased)
{
    auto logind = serve(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"));
    int readEnd = -1;
    // The fake logind makes a pipe and returns the write end as the inhibitor descriptor; the test
    // keeps the read end to watch when that descriptor is closed.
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
    guard.setEnabled(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kHeldLine);
    const auto inhibits = logind->calls(QStringLiteral("Inhibit"));
    ASSERT_EQ(inhibits.size(), 1);
    // The arguments are what to inhibit ("idle"), who asks, why, and the mode ("block").
    EXPECT_EQ(inhibits[0].arguments,
              (QVariantList{QStringLiteral("idle"), QStringLiteral("Tovi"), kReason, QStringLiteral("block")}));
    ASSERT_GE(readEnd, 0);

    pollfd waiting{readEnd, POLLIN, 0};
    // A poll that times out after 100 ms with 0 ready means a write end is still open, so the hold
    // is alive.
    EXPECT_EQ(::poll(&waiting, 1, 100), 0); // held: no end of file yet

    guard.setEnabled(false);
    pollfd ended{readEnd, POLLIN, 0};
    // Once the guard releases, the write end closes; the read end becomes readable, and read()
    // returning 0 confirms end of file.
    ASSERT_EQ(::poll(&ended, 1, 5000), 1);
    char byte;
    EXPECT_EQ(::read(readEnd, &byte, 1), 0);
    ::close(readEnd);
}

TEST_F(SessionInhibitorTest, NoServiceMeansNotHeldButTheFlagIsStored)
{
    // No fake service is registered, so the inhibitor finds nothing to call.
    SessionPowerInhibitor power(m_client, m_client);
    SleepGuard guard(power, m_defaults);
    guard.setEnabled(true);
    EXPECT_FALSE(guard.held());
    EXPECT_EQ(m_defaults.boolValue("tovi.keepAwake"), std::optional(true));
}

} // namespace
} // namespace tovi::app

/*
 * Tests OnboardingModel against a real AppConfig over a defaults file in a temporary directory, a
 * LaunchAtLogin that writes under that directory, a FakeClock and a window opener that records
 * calls. Each test drives the model with calls such as windowShown, setUp, continueToPair, paired
 * and back, then reads step(), lines(), the hints, the done title and the done detail. Tables also
 * check the free functions readinessLines, showsClaudeHint and startingPromise. The Claude Code
 * line, entry 3 of lines(), is read again from the filesystem on a settings change, a health
 * probe, a window show or an activation. It is also compared with the path the running server
 * started with.
 */
#include "core/pairing/OnboardingModel.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/ports/WindowOpener.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopNotifier.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/ScriptedStatusProbe.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// Window opener that records each id passed to open and then calls onOpen if it is set. A test can
// use onOpen to inspect state at the moment of opening, before open returns.
class RecordingOpener : public WindowOpener {
public:
    std::function<void(const QString&)> onOpen;
    QStringList opened;
    void open(const QString& id) override
    {
        opened.append(id);
        if (onOpen)
            onOpen(id);
    }
};

// Members are built in declaration order. The temporary directory comes first, then the defaults
// file inside it, then the config over those defaults, and the model last, because it takes
// references to config, login, opener and clock.
class OnboardingModelTest : public ::testing::Test {
public:
    tovi::testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppConfig config{defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool()};
    FakeClock clock;
    RecordingOpener opener;
    // The autostart folder sits inside the temporary directory, so the login test's tovi.desktop
    // is written and removed there.
    QString autostart = QString::fromStdString((dir / "config" / "autostart").string());
    LaunchAtLogin login{autostart, QStringLiteral("/usr/bin/true")};
    int closes = 0;
    // The model's close callback only counts its calls. The openTovi test checks that it runs
    // exactly once, after the opener.
    OnboardingModel model{config, login, opener, clock, [this] { ++closes; }};
};

TEST_F(OnboardingModelTest, StepTable)
{
    struct Case {
        const char* name;
        TunnelState tunnel;
        OnboardingStep afterSetUp;
    };
    // After setUp, only a running tunnel goes straight to pair. Starting, stopped and failed all
    // stop at the starting step.
    const Case kCases[] = {
        {"running", TunnelState::running("https://a.example"), OnboardingStep::pair},
        {"starting", TunnelState::starting(), OnboardingStep::starting},
        {"stopped", TunnelState::stopped(), OnboardingStep::starting},
        {"failed", TunnelState::failed("x"), OnboardingStep::starting},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // windowShown puts the model back on welcome, so each case starts from the same step
        // whatever the previous case reached.
        model.windowShown();
        EXPECT_EQ(model.step(), OnboardingStep::welcome);
        model.setTunnelState(c.tunnel);
        model.setUp();
        EXPECT_EQ(model.step(), c.afterSetUp);
    }
    model.windowShown();
    model.setTunnelState(TunnelState::stopped());
    model.setUp();
    // back on starting changes nothing, while back on pair returns to starting. The pair back to
    // starting back to pair path is the only backwards move covered.
    model.back(); // no way back from starting
    EXPECT_EQ(model.step(), OnboardingStep::starting);
    model.continueToPair();
    EXPECT_EQ(model.step(), OnboardingStep::pair);
    model.back();
    EXPECT_EQ(model.step(), OnboardingStep::starting);
}

TEST_F(OnboardingModelTest, PairedAdvancesToDoneOneSecondLaterEvenAfterBack)
{
    model.setTunnelState(TunnelState::running("https://a.example"));
    model.setUp();
    ASSERT_EQ(model.step(), OnboardingStep::pair);
    model.paired();
    // The FakeClock times the advance: 999ms leaves the step on pair, and the next 1ms reaches
    // done, so the delay is exactly one second after paired.
    clock.advance(999ms);
    EXPECT_EQ(model.step(), OnboardingStep::pair);
    clock.advance(1ms);
    EXPECT_EQ(model.step(), OnboardingStep::done);

    model.windowShown();
    model.setUp();
    model.paired();
    // Going back after paired does not cancel the pending advance: from starting the step still
    // becomes done one second later.
    model.back();
    EXPECT_EQ(model.step(), OnboardingStep::starting);
    clock.advance(1s);
    EXPECT_EQ(model.step(), OnboardingStep::done);
}

TEST_F(OnboardingModelTest, CheckLineTable)
{
    using M = CheckMark;
    struct Case {
        const char* name;
        ReadinessFacts facts;
        std::vector<CheckLine> want;
        bool hint;
    };
    const CheckLine daemonOk{M::done, "Daemon running"};
    const CheckLine claudeOk{M::done, "Claude Code found"};
    const CheckLine indexing{M::spinner, "Indexing your projects…"};
    const CheckLine tunnelUp{M::spinner, "Bringing up the tunnel…"};
    // Each ReadinessFacts holds the server status, the project count, the tunnel state and whether
    // Claude Code was found. want lists the four lines in order: daemon, projects, tunnel, Claude
    // Code. A count of 0 keeps the indexing spinner even with the daemon running, while 12 gives
    // "Projects indexed (12 found)". Only the case without Claude Code shows the hint.
    const Case kCases[] = {
        {"all pending",
         {{ServerState::starting, {}}, 0, TunnelState::starting(), true},
         {{M::spinner, "Daemon running"}, indexing, tunnelUp, claudeOk},
         false},
        {"all ready",
         {{ServerState::running, {}}, 12, TunnelState::running("https://a.example"), true},
         {daemonOk, {M::done, "Projects indexed (12 found)"}, {M::done, "Tunnel ready"}, claudeOk},
         false},
        {"tunnel failed",
         {{ServerState::running, {}}, 0, TunnelState::failed("x"), true},
         {daemonOk, indexing, {M::failed, "Tunnel unavailable — pairing still works on WiFi"}, claudeOk},
         false},
        {"no tunnel program",
         {{ServerState::running, {}}, 2, TunnelState::notInstalled(), true},
         {daemonOk, {M::done, "Projects indexed (2 found)"}, {M::done, "Local network only"}, claudeOk},
         false},
        {"daemon failed",
         {{ServerState::failed, "bind"}, 0, TunnelState::stopped(), false},
         {{M::failed, "Tovi’s daemon isn’t running."}, indexing, tunnelUp, {M::failed, "Claude Code not found"}},
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readinessLines(c.facts), c.want);
        EXPECT_EQ(showsClaudeHint(c.facts), c.hint);
    }
}

TEST(OnboardingStartingPromise, PromisesATunnelOnlyWhenThereIsATunnelProgram)
{
    // A failed tunnel still gets the tunnel promise. Only notInstalled switches to the
    // local-network sentence.
    EXPECT_EQ(startingPromise(TunnelState::starting()),
              QStringLiteral("A public tunnel comes up in a few seconds — no setup needed."));
    EXPECT_EQ(startingPromise(TunnelState::failed("x")),
              QStringLiteral("A public tunnel comes up in a few seconds — no setup needed."));
    EXPECT_EQ(startingPromise(TunnelState::notInstalled()), QStringLiteral("Phones reach this computer on your network."));
}

TEST_F(OnboardingModelTest, ClaudeFoundOnlyForAnExecutableRegularFile)
{
    namespace fs = std::filesystem;
    const fs::path exe = dir / "claude";
    const fs::path plain = dir / "plain";
    const fs::path folder = dir / "folder";
    const fs::path dangling = dir / "dangling";
    const fs::path linkToExe = dir / "link";
    // A copy of /usr/bin/true set to 0755 gives a real executable regular file. The symlink to it
    // should count the same.
    QFile::copy(QStringLiteral("/usr/bin/true"), QString::fromStdString(exe.string()));
    ::chmod(exe.c_str(), 0755);
    {
        QFile f(QString::fromStdString(plain.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(plain.c_str(), 0644);
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    // The dangling link points at a name that is never created.
    fs::create_symlink(dir / "gone", dangling);
    fs::create_symlink(exe, linkToExe);
    struct Case {
        const char* name;
        fs::path path;
        bool found;
    };
    // Only an executable regular file, reached directly or through a symlink, counts as found. A
    // 0755 directory, a 0644 file, a dangling link and a missing path do not, and each of those
    // shows the hint.
    const Case kCases[] = {{"executable", exe, true},   {"link to it", linkToExe, true}, {"folder", folder, false},
                           {"0644 file", plain, false}, {"dangling", dangling, false},   {"missing", dir / "nope", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        config.setClaudeBin(QString::fromStdString(c.path.string()));
        EXPECT_EQ(model.lines().at(3).label, c.found ? "Claude Code found" : "Claude Code not found");
        EXPECT_EQ(model.lines().at(3).mark, c.found ? CheckMark::done : CheckMark::failed);
        EXPECT_EQ(model.showsClaudeHint(), !c.found);
    }
    // Made executable behind the settings' back: read again when the window shows.
    config.setClaudeBin(QString::fromStdString(plain.string()));
    ::chmod(plain.c_str(), 0755);
    // The file was made executable after the setting was stored, so only this re-read on
    // windowShown can turn the line to done.
    model.windowShown();
    EXPECT_EQ(model.lines().at(3).mark, CheckMark::done);
}

// Tunnel that always reports notInstalled, is never deliberately stopped and ignores recover. The
// health monitor therefore sees a local-network-only setup with nothing to recover.
struct LocalOnlyTunnel final : RecoverableTunnel {
    TunnelState tunnelState() const override { return TunnelState::notInstalled(); }
    bool deliberatelyStopped() const override { return false; }
    void recover() override {}
};

TEST_F(OnboardingModelTest, TheClaudeLineFollowsEveryHealthProbeAndEveryActivation)
{
    const QString path = QString::fromStdString((dir / "claude").string());
    // The file is written with mode 0644, so the line starts as failed until it is made
    // executable.
    tovi::testing::writeFile(path.toStdString(), "#!/bin/sh\n", 0644);
    config.setClaudeBin(path);
    ASSERT_EQ(model.lines().at(3).mark, CheckMark::failed);

    ScriptedStatusProbe probe;
    FakeDesktopNotifier notifier;
    FakeServerStatus server;
    server.status.state = ServerState::running;
    server.port = 9876;
    LocalOnlyTunnel tunnel;
    // The log callback is a no-op. The monitor probes on the fake clock, so the test controls when
    // each probe runs.
    HealthMonitor health(clock, probe, notifier, server, tunnel, config, [](LogLevel, const QString&, const QString&) {});
    model.followHealth(health);
    health.start();
    // The spy is created only after start and this zero advance, so checks counts just the changes
    // that follow.
    clock.advance(0ms);
    QSignalSpy checks(&model, &OnboardingModel::checksChanged);

    // Installed behind the settings' back: the next probe (not a change of the daemon, index or
    // tunnel) brings the line up.
    ::chmod(path.toLocal8Bit().constData(), 0755);
    // One millisecond before the probe interval the line still shows failed. The probe due at
    // exactly kProbeInterval reads the file again.
    clock.advance(HealthMonitor::kProbeInterval - 1ms);
    EXPECT_EQ(model.lines().at(3).mark, CheckMark::failed);
    clock.advance(1ms);
    EXPECT_EQ(model.lines().at(3), (CheckLine{CheckMark::done, "Claude Code found"}));
    EXPECT_FALSE(model.showsClaudeHint());
    // One change of the line emits checksChanged exactly once.
    EXPECT_EQ(checks.size(), 1);

    // Removed while no probe is due: the window's activation reads it again.
    ::chmod(path.toLocal8Bit().constData(), 0644);
    // No probe is due, so activation alone re-reads the file. The second change brings the count
    // to 2.
    model.windowActivated();
    EXPECT_EQ(model.lines().at(3), (CheckLine{CheckMark::failed, "Claude Code not found"}));
    EXPECT_EQ(checks.size(), 2);
}

// The Claude Code line and its hint by the configured path and the path the running server
// started with (it keeps that one until Tovi is relaunched); before the server's first start it
// will take the configured path.
TEST_F(OnboardingModelTest, TheClaudeLineAndHintFollowTheConfiguredAndTheRunningPath)
{
    const QString good = QString::fromStdString((dir / "good").string());
    const QString bad = QString::fromStdString((dir / "bad").string());
    tovi::testing::writeFile(good.toStdString(), "#!/bin/sh\n", 0755);
    const CheckLine found{CheckMark::done, "Claude Code found"};
    const CheckLine foundNeedsRelaunch{CheckMark::failed, "Claude Code found — relaunch Tovi to use it"};
    const CheckLine notFound{CheckMark::failed, "Claude Code not found"};
    const char* const relaunch = OnboardingModel::kClaudeHint;
    const char* const plain = OnboardingModel::kClaudeHintNoRelaunch;
    struct Case {
        const char* name;
        QString configured;
        QString running; // empty: the server has not started yet
        CheckLine line;
        const char* hint; // null: no hint
    };
    // The line is done only when the configured path works and the running path is empty or also
    // works. A working configured path with a failing running one gives the failed relaunch line.
    // A failing configured path gives not found, with the hint that omits a relaunch only when the
    // running path works.
    const Case kCases[] = {
        {"both work", good, good, found, nullptr},
        {"set in Settings after the server started without it", good, bad, foundNeedsRelaunch, relaunch},
        {"the server's path works, the configured one does not", bad, good, notFound, plain},
        {"neither works", bad, bad, notFound, relaunch},
        {"no server yet, the configured path works", good, {}, found, nullptr},
        {"no server yet, the configured path fails", bad, {}, notFound, relaunch},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        config.setClaudeBin(c.configured);
        model.setRunningClaudeBin(c.running);
        EXPECT_EQ(model.lines().at(3), c.line);
        EXPECT_EQ(model.showsClaudeHint(), c.hint != nullptr);
        if (c.hint) {
            EXPECT_EQ(model.claudeHint(), QString::fromUtf8(c.hint));
        }
    }
    EXPECT_TRUE(QString::fromUtf8(relaunch).contains(QStringLiteral("then relaunch")));
    EXPECT_FALSE(QString::fromUtf8(plain).contains(QStringLiteral("relaunch")));
}

// A path installed after the server started brings the line up only as far as a relaunch: the
// server goes on with the path it started with.
TEST_F(OnboardingModelTest, InstallingAtTheConfiguredPathAfterTheStartAsksForARelaunch)
{
    const QString path = QString::fromStdString((dir / "claude").string());
    const QString other = QString::fromStdString((dir / "other").string());
    config.setClaudeBin(path);
    // Neither file exists yet and both paths are the same, so the line starts as not found.
    model.setRunningClaudeBin(path);
    ASSERT_EQ(model.lines().at(3), (CheckLine{CheckMark::failed, "Claude Code not found"}));
    QSignalSpy checks(&model, &OnboardingModel::checksChanged);

    tovi::testing::writeFile(other.toStdString(), "#!/bin/sh\n", 0755);
    // The new configured path works but the server still runs the old, missing path. The result is
    // the relaunch line, its hint, and one signal.
    config.setClaudeBin(other); // the Settings field
    EXPECT_EQ(model.lines().at(3), (CheckLine{CheckMark::failed, "Claude Code found — relaunch Tovi to use it"}));
    EXPECT_EQ(model.claudeHint(), QString::fromUtf8(OnboardingModel::kClaudeHint));
    EXPECT_EQ(checks.size(), 1);

    // Installed where the server looks: nothing waits for a relaunch any more.
    tovi::testing::writeFile(path.toStdString(), "#!/bin/sh\n", 0755);
    // Both paths now work, so the line is plainly found with no hint, and the change counts as the
    // second signal.
    model.windowActivated();
    EXPECT_EQ(model.lines().at(3), (CheckLine{CheckMark::done, "Claude Code found"}));
    EXPECT_FALSE(model.showsClaudeHint());
    EXPECT_EQ(checks.size(), 2);
}

TEST_F(OnboardingModelTest, TheDoneDetailSaysWhereToFindToviWithAndWithoutATray)
{
    // A tray host is assumed at first, so the detail points to the tray.
    EXPECT_EQ(model.doneDetail(), QStringLiteral("Write a note and Tovi it. Watch it land here.\n"
                                                 "Tovi lives in your panel — look for the T in the tray."));
    QSignalSpy changed(&model, &OnboardingModel::doneDetailChanged);
    model.setTrayHost(false);
    EXPECT_EQ(model.doneDetail(),
              QStringLiteral("Write a note and Tovi it. Watch it land here.\n"
                             "Tovi keeps running in the background — start it again to bring its window back."));
    // Setting the same value again emits nothing, which keeps the count at 1.
    model.setTrayHost(false);
    EXPECT_EQ(changed.size(), 1);
    model.setTrayHost(true); // a tray host appeared
    EXPECT_TRUE(model.doneDetail().contains(QStringLiteral("look for the T in the tray")));
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(OnboardingModelTest, DoneTitleTable)
{
    // Only the first entry's name is used. A named first entry gives its name, an unnamed first
    // entry gives the generic title even if a later one is named, and an empty list is generic
    // too.
    const std::optional<QString> named = QStringLiteral("Ann");
    const std::optional<QString> unnamed;
    model.setPairedPhoneNames({named, unnamed});
    EXPECT_EQ(model.doneTitle(), QStringLiteral("Ann is connected."));
    model.setPairedPhoneNames({unnamed, named});
    EXPECT_EQ(model.doneTitle(), QStringLiteral("Your phone is connected."));
    model.setPairedPhoneNames({});
    EXPECT_EQ(model.doneTitle(), QStringLiteral("Your phone is connected."));

    // Without a name from the service, the approved LAN request's name.
    QSignalSpy changed(&model, &OnboardingModel::doneTitleChanged);
    // The LAN name fills in only while the first service entry has no name. A named first entry
    // still takes precedence.
    model.setLanPhoneName(QStringLiteral("Pixel 8"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.doneTitle(), QStringLiteral("Pixel 8 is connected."));
    model.setPairedPhoneNames({unnamed});
    EXPECT_EQ(model.doneTitle(), QStringLiteral("Pixel 8 is connected."));
    model.setPairedPhoneNames({named});
    EXPECT_EQ(model.doneTitle(), QStringLiteral("Ann is connected."));
}

TEST_F(OnboardingModelTest, OpenToviStoresTheFlagBeforeMainOpensThenCloses)
{
    std::optional<bool> storedWhenOpened;
    // The defaults file is read back from disk inside open. This shows the onboarded flag is
    // written before the main window opens and before the close callback runs.
    opener.onOpen = [&](const QString&) {
        UserDefaults reread(dir / "defaults.json");
        storedWhenOpened = reread.boolValue("tovi.daemon.onboarded");
        EXPECT_EQ(closes, 0);
    };
    model.openTovi();
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("main")});
    EXPECT_EQ(storedWhenOpened, true);
    EXPECT_EQ(closes, 1);
}

TEST_F(OnboardingModelTest, LoginCheckboxWritesAndRemovesTheAutostartFile)
{
    const QString entry = autostart + QStringLiteral("/tovi.desktop");
    // No autostart entry exists yet, so the model reads the login item as off after windowShown.
    model.windowShown();
    EXPECT_FALSE(model.launchAtLoginOn());
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(model.launchAtLoginOn());
    model.setLaunchAtLogin(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(model.launchAtLoginOn());
}

} // namespace
} // namespace tovi::app::testing

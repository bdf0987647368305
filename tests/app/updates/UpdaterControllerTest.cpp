// The update controller: which keys count as placeholders, the alpha-mode and start-failure
// alerts, the background check 4 s after start, the mirrored updater properties, the pending
// update's version, and the automatic-check setting left unwritten while the updater cannot run.
#include "core/updates/UpdaterController.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeUpdateFramework.hpp"
#include "support/app/FakeUpdateWindow.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeUpdateFramework;
using testing::FakeUpdateWindow;

// A long key that contains no "placeholder" in any letter case, so isPlaceholder treats it as real
// (the last table case below) and the controller goes on to start the updater.
const QString kRealKey = QStringLiteral("MCowBQYDK2VwAyEAabcdefghijklmnopqrstuvwxyz0123456789");

// Wires an UpdaterController to fakes for the clock, alerts, desktop, update window and update
// framework, so each test can drive time and answer alerts by hand.
class UpdaterControllerTest : public ::testing::Test {
protected:
    // Only the key is needed; the defaults give a successful start, a download page that counts as
    // real, and a stored automatic-check setting of off.
    std::unique_ptr<UpdaterController> make(std::optional<QString> key, std::optional<QString> startError = {},
                                            QUrl downloadPage = QUrl("https://tovi.example/download"),
                                            bool storedAutomatic = false)
    {
        UpdaterSetup setup;
        setup.publicKey = std::move(key);
        setup.appVersion = QStringLiteral("1.0.0");
        setup.downloadPage = std::move(downloadPage);
        setup.makeWindow = FakeUpdateWindow::factory(window);
        // startError and storedAutomatic are captured by value, so each controller's updater is
        // configured with the arguments make was called with.
        setup.makeUpdater = [this, startError, storedAutomatic](UpdateUserDriver& driver) {
            auto updater = std::make_unique<FakeUpdateFramework>(driver);
            updater->startError = startError;
            // A fixed last-check time that MirrorsTheUpdatersPropertiesOnTheEventLoop compares
            // against before and after a change.
            updater->lastCheck = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
            updater->automatic = storedAutomatic;
            // The controller owns the updater and framework only points at it. Tests read
            // framework even for placeholder keys, so they rely on makeUpdater being called in
            // every case, with starts showing whether the updater was actually started.
            framework = updater.get();
            return updater;
        };
        // The controller is a test-local, so it is destroyed before the fixture's fakes it was
        // given.
        return std::make_unique<UpdaterController>(std::move(setup), clock, alerts, desktop);
    }

    testing::FakeClock clock;
    testing::FakeAlertPort alerts;
    testing::FakeDesktopPort desktop;
    // Shared with the window factory so the test can see how many windows were made and presented.
    std::shared_ptr<testing::UpdateWindowCounts> window = std::make_shared<testing::UpdateWindowCounts>();
    FakeUpdateFramework* framework = nullptr;
};

// The boundaries are at length 29 versus 30, and "placeholder" is matched in any letter case and
// anywhere in the key; an absent key and an empty key both count as placeholders.
TEST(UpdaterControllerKey, PlaceholderTable)
{
    struct Case {
        const char* name;
        std::optional<QString> key;
        bool placeholder;
    };
    const Case kCases[] = {
        {"absent", std::nullopt, true},
        {"empty", QString(), true},
        {"29 characters", QString(29, QLatin1Char('k')), true},
        {"30 characters", QString(30, QLatin1Char('k')), false},
        {"PlaceHolder in a long key", QStringLiteral("abcdefghij-PlaceHolder-abcdefghijklmnop"), true},
        {"placeholder lower case", QStringLiteral("placeholderplaceholderplaceholder"), true},
        {"a real key", kRealKey, false},
    };
    for (const Case& c : kCases) {
        // Labels any failure with the case name, since all cases share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdaterController::isPlaceholder(c.key), c.placeholder);
    }
}

// Even 10 s, well past the 4 s start delay, brings no background check. Each call to
// checkForUpdates raises its own alert and repeated calls are not merged, so two calls give two
// alerts.
TEST_F(UpdaterControllerTest, PlaceholderNeverStartsAndEveryCheckShowsAlphaAlert)
{
    auto controller = make(QStringLiteral("PLACEHOLDER"));
    EXPECT_TRUE(controller->isPlaceholderKey());
    EXPECT_EQ(framework->starts, 0);
    clock.advance(10s);
    EXPECT_EQ(framework->backgroundChecks, 0);

    controller->checkForUpdates();
    controller->checkForUpdates();
    EXPECT_EQ(framework->userChecks, 0);
    ASSERT_EQ(alerts.count(), 2);
    const AlertSpec& spec = alerts.alert(0).spec;
    EXPECT_EQ(spec.title, QStringLiteral("Auto-update isn't enabled yet"));
    EXPECT_EQ(spec.text, QStringLiteral("Tovi is in alpha. Auto-update turns on once release packages are signed and the "
                                        "update-signing key pair has been generated (see UPDATES in man tovi).\n\n"
                                        "For now, grab the latest version at\nhttps://tovi.example/download"));
    EXPECT_EQ(spec.buttons, (QStringList{"Open Download Page", "Not now"}));

    // answer(alert, button): "Not now" (button 1) on the first alert opens nothing, and "Open
    // Download Page" (button 0) on the second opens the configured page exactly once.
    alerts.answer(0, 1);
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
    alerts.answer(1, 0);
    EXPECT_EQ(desktop.openedUrls, QList<QUrl>{QUrl("https://tovi.example/download")});
}

// A page under .invalid does not count as real, so the alert has no page to offer: title and text
// read as one sentence, the address is not shown, and the only button is OK.
TEST_F(UpdaterControllerTest, ABuildWithoutARealDownloadPageSaysHowToUpdateWithOneOK)
{
    auto controller = make(QStringLiteral("PLACEHOLDER"), {}, QUrl("https://tovi.invalid/download"));
    controller->checkForUpdates();
    ASSERT_EQ(alerts.count(), 1);
    const AlertSpec& spec = alerts.last().spec;
    EXPECT_EQ(spec.title + QLatin1Char(' ') + spec.text,
              QStringLiteral("Automatic updates are off in this build. To update, install a newer Tovi package or "
                             "rebuild from source."));
    EXPECT_FALSE(spec.text.contains(QStringLiteral("invalid")));
    EXPECT_EQ(spec.buttons, QStringList{"OK"});
    alerts.answer(0, 0);
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
}

// Any host whose last label is "invalid", in any case, is not real; neither is an empty URL or a
// non-http scheme. Both http and https count.
TEST(UpdaterControllerDownloadPage, OnlyAnHttpAddressOutsideInvalidIsReal)
{
    struct Case {
        const char* url;
        bool real;
    };
    const Case kCases[] = {{"https://tovi.invalid/download", false},
                           {"https://invalid/", false},
                           {"https://a.b.INVALID/x", false},
                           {"", false},
                           {"file:///tmp/x", false},
                           {"https://tovi.example/download", true},
                           {"http://downloads.example.org/", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UpdaterController::namesRealDownloadPage(QUrl(QString::fromLatin1(c.url))), c.real);
    }
}

// The updater was started once and failed, so the error is kept verbatim, no background check is
// scheduled, and a user check shows the error instead of reaching the updater.
TEST_F(UpdaterControllerTest, StartFailureIsKeptAndShownUnderItsTitle)
{
    auto controller = make(kRealKey, QStringLiteral("The update feed address must use https."));
    EXPECT_EQ(framework->starts, 1);
    EXPECT_EQ(controller->startError(), QStringLiteral("The update feed address must use https."));
    clock.advance(10s);
    EXPECT_EQ(framework->backgroundChecks, 0);
    controller->checkForUpdates();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().spec.title, QStringLiteral("Auto-update couldn\u2019t start"));
    EXPECT_EQ(alerts.last().spec.text, QStringLiteral("The update feed address must use https."));
    EXPECT_EQ(framework->userChecks, 0);
}

// 3999 ms fires nothing and the 4000th millisecond fires the check; the timer is one-shot, so an
// hour more adds none. A user check on a running updater goes to it with no alert.
TEST_F(UpdaterControllerTest, RealKeyStartsAndChecksInBackgroundAfterFourSeconds)
{
    auto controller = make(kRealKey);
    EXPECT_FALSE(controller->isPlaceholderKey());
    EXPECT_EQ(framework->starts, 1);
    clock.advance(3999ms);
    EXPECT_EQ(framework->backgroundChecks, 0);
    clock.advance(1ms);
    EXPECT_EQ(framework->backgroundChecks, 1);
    clock.advance(1h);
    EXPECT_EQ(framework->backgroundChecks, 1);

    controller->checkForUpdates();
    EXPECT_EQ(framework->userChecks, 1);
    EXPECT_EQ(alerts.count(), 0);
}

// An update reported before the 4 s mark cancels the pending first check. Reporting it alone does
// not create the update window.
TEST_F(UpdaterControllerTest, KnownUpdateSkipsTheFirstCheck)
{
    auto controller = make(kRealKey);
    controller->userDriver().showUpdateFound({QStringLiteral("2.0"), std::nullopt, std::nullopt}, {false},
                                             [](UpdateChoice) {});
    EXPECT_EQ(controller->availableVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(window->made, 0);
    clock.advance(5s);
    EXPECT_EQ(framework->backgroundChecks, 0);
}

// Destroying the controller must also cancel its pending 4 s timer; otherwise the timer would fire
// into a deleted object.
TEST_F(UpdaterControllerTest, NoCheckAfterDestruction)
{
    auto controller = make(kRealKey);
    controller.reset();
    clock.advance(5s);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// "Later" keeps the pending version and "Skip" clears it, after which showPendingUpdate presents
// nothing. A newer found update replaces the version, and "not found" clears it and moves the
// model to up-to-date for the running 1.0.0.
TEST_F(UpdaterControllerTest, PendingVersionFollowsLaterSkipAndNotFound)
{
    auto controller = make(kRealKey);
    ToviUserDriver& driver = controller->userDriver();
    driver.showUpdateFound({QStringLiteral("2.0"), std::nullopt, std::nullopt}, {false}, [](UpdateChoice) {});
    controller->showPendingUpdate();
    EXPECT_EQ(window->presented, 1);
    EXPECT_EQ(driver.model().phase(), UpdatePhase::available(QStringLiteral("2.0"), QStringLiteral("1.0.0")));
    driver.model().onLater();
    EXPECT_EQ(controller->availableVersion(), QStringLiteral("2.0"));
    driver.model().onSkip();
    EXPECT_FALSE(controller->availableVersion());
    controller->showPendingUpdate();
    EXPECT_EQ(window->presented, 1);

    driver.showUpdateFound({QStringLiteral("2.1"), std::nullopt, std::nullopt}, {false}, [](UpdateChoice) {});
    EXPECT_EQ(controller->availableVersion(), QStringLiteral("2.1"));
    driver.showUpdateNotFound(QString(), [] {});
    EXPECT_FALSE(controller->availableVersion());
    EXPECT_EQ(driver.model().phase(), UpdatePhase::upToDate(QStringLiteral("1.0.0")));
}

// The initial values are read straight from the updater; later changes reach the controller only
// once queued events run.
TEST_F(UpdaterControllerTest, MirrorsTheUpdatersPropertiesOnTheEventLoop)
{
    auto controller = make(kRealKey);
    EXPECT_TRUE(controller->canCheckForUpdates());
    EXPECT_EQ(controller->lastCheckedAt(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    EXPECT_FALSE(controller->automaticallyChecksForUpdates());

    framework->changeCanCheck(false);
    framework->changeLastCheck(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    framework->changeAutomatic(true);
    EXPECT_TRUE(controller->canCheckForUpdates()); // applied as a task, not inside the signal
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->canCheckForUpdates());
    EXPECT_EQ(controller->lastCheckedAt(), QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    EXPECT_TRUE(controller->automaticallyChecksForUpdates());
    EXPECT_EQ(framework->automaticWrites, 0); // equal values are not written back

    // A value that differs from the mirrored one is written once; assigning the same value again
    // writes nothing.
    controller->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(framework->automaticWrites, 1);
    EXPECT_FALSE(framework->automatic);
    controller->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(framework->automaticWrites, 1);
}

// While the updater cannot run, the automatic-check switch has nothing to switch: assigning it
// writes nothing to the updater's stored setting (a stored "off" would turn updates off in a later
// build that can update), and the notice is what "Check for Updates" says then. A running updater
// takes every assignment.
TEST_F(UpdaterControllerTest, TheAutomaticCheckSettingIsWrittenOnlyWhileTheUpdaterRuns)
{
    // notice is empty only for a running updater; otherwise it is the text the unavailable states
    // report.
    struct Case {
        const char* name;
        std::optional<QString> key;
        std::optional<QString> startError;
        QUrl downloadPage;
        std::optional<QString> notice;
    };
    const QUrl page("https://tovi.example/download");
    // An absent key counts as a placeholder too, which the second case relies on. For a failed
    // start, the notice is the alert title, a colon, and the start error.
    const Case kCases[] = {
        {"placeholder key", QStringLiteral("PLACEHOLDER"), {}, page, QStringLiteral("Auto-update isn't enabled yet")},
        {"placeholder key, no download page",
         std::nullopt,
         {},
         QUrl("https://tovi.invalid/download"),
         QStringLiteral("Automatic updates are off in this build.")},
        {"failed start", kRealKey, QStringLiteral("The update feed address must use https."), page,
         QStringLiteral("Auto-update couldn\u2019t start: The update feed address must use https.")},
        {"running", kRealKey, {}, page, std::nullopt},
    };
    for (const Case& c : kCases) {
        // Both stored values are tried, so the assignment of the opposite value covers turning the
        // setting on as well as off.
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (stored ? ", stored on" : ", stored off"));
            // Each pass makes a new controller and repoints framework; the previous controller is
            // destroyed at the end of the iteration.
            auto controller = make(c.key, c.startError, c.downloadPage, stored);
            EXPECT_EQ(controller->unavailableNotice(), c.notice);
            QSignalSpy changed(controller.get(), &UpdaterController::automaticallyChecksForUpdatesChanged);
            // The setter and the Qt property path through the meta-object both get the same new
            // value; for a running updater the second assignment is equal and so adds no write or
            // signal.
            controller->setAutomaticallyChecksForUpdates(!stored);
            controller->setProperty("automaticallyChecksForUpdates", !stored);
            if (c.notice) {
                EXPECT_EQ(framework->automaticWrites, 0);
                EXPECT_EQ(framework->automatic, stored);
                EXPECT_EQ(changed.size(), 0);
            } else {
                EXPECT_EQ(framework->automaticWrites, 1);
                EXPECT_EQ(framework->automatic, !stored);
                EXPECT_EQ(controller->automaticallyChecksForUpdates(), !stored);
                EXPECT_EQ(changed.size(), 1);
            }
            // alerts is shared by every iteration and keeps growing, so only the newest alert is
            // checked, and the assertion is at-least-one rather than exact.
            if (c.notice) { // the notice says what a check shows
                controller->checkForUpdates();
                ASSERT_GE(alerts.count(), 1);
                // The notice begins with the alert's title, which ties the notice to what a user
                // check would show.
                EXPECT_TRUE(c.notice->startsWith(alerts.last().spec.title));
            }
        }
    }
}

} // namespace
} // namespace tovi::app

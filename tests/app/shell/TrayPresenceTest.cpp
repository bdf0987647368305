/*
 * Tests TrayPresence, which decides whether and how to tell the user that Tovi keeps running after
 * its last window closes. Each case builds a fake tray host, a fake desktop notifier and a fake
 * alert port, then drives windowShown, windowClosedByUser, windowHiddenByProgram and quitting.
 * After each step it counts the notifications and alerts shown. If a tray host is present, no
 * notice is given at all; otherwise one notice is given per process, by notification when the
 * server grants it and by an OK alert when it does not. A host that appears later is followed and
 * reported through the changed signal.
 */
#include "core/shell/TrayPresence.hpp"

#include "app/shell/ShellFixture.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeDesktopNotifier.hpp"

#include <QSignalSpy>

#include <vector>

#include <gtest/gtest.h>

namespace tovi::app::testing {
namespace {

TEST(TrayPresence, WithoutAHostTheFirstCloseTellsOnceByNotificationOrElseByAlert)
{
    // `notifications` and `alerts` are the totals expected after all three show-and-close rounds.
    struct Case {
        const char* name;
        bool hostPresent;
        FakeDesktopNotifier::Answer server;
        int notifications;
        int alerts;
    };
    const Case kCases[] = {
        {"no tray host, a notification server answers", false, FakeDesktopNotifier::Answer::granted, 1, 0},
        {"no tray host, no notification server", false, FakeDesktopNotifier::Answer::denied, 0, 1},
        {"a tray host", true, FakeDesktopNotifier::Answer::granted, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeTrayHost host;
        host.present = c.hostPresent;
        FakeDesktopNotifier notifier;
        notifier.setAnswer(c.server);
        FakeAlertPort alerts;
        TrayPresence tray(host, notifier, alerts);
        EXPECT_EQ(tray.hostPresent(), c.hostPresent);
        // Every round closes the only open window, yet only the first round may produce a notice.
        for (int close = 0; close < 3; ++close) {
            tray.windowShown(QStringLiteral("main"));
            tray.windowClosedByUser(QStringLiteral("main"));
        }
        EXPECT_EQ(int(notifier.shown().size()), c.notifications);
        EXPECT_EQ(alerts.count(), c.alerts);
        // Permission is asked at most once, even in the denied case where each round could ask
        // again.
        EXPECT_LE(notifier.permissionRequests(), 1);
        const QString title = QStringLiteral("Tovi is still running");
        const QString body = QStringLiteral("Your phone can still send notes. Start Tovi again to bring its window "
                                            "back; to quit, choose Quit Tovi (Ctrl+Q) in its window.");
        // Only the channel the case expects is checked for the exact title and body.
        if (c.notifications == 1) {
            EXPECT_EQ(notifier.shown()[0].title, title);
            EXPECT_EQ(notifier.shown()[0].body, body);
        }
        if (c.alerts == 1) {
            EXPECT_EQ(alerts.last().spec.title, title);
            EXPECT_EQ(alerts.last().spec.text, body);
            EXPECT_EQ(alerts.last().spec.buttons, QStringList{QStringLiteral("OK")});
        }
    }
}

// The notice comes when the user's close leaves none of Tovi's windows open, once per process;
// windows the program hides and closes during a quit say nothing.
TEST(TrayPresence, TheUsersCloseOfTheLastWindowTellsOnce)
{
    enum class Kind { shown, closed, hidden, quit };
    struct Step {
        Kind kind;
        const char* id;
        // The count is cumulative and is checked after every step, not only at the end.
        int noticesAfter; // notices given so far
    };
    struct Case {
        const char* name;
        bool hostPresent;
        std::vector<Step> steps;
    };
    // A hidden window leaves the set of open windows without a notice, and a close only counts
    // when nothing else remains open. Once quitting() is called, closes say nothing; after the
    // first notice, later closes stay silent.
    const Case kCases[] = {
        {"welcome closed", false, {{Kind::shown, "onboarding", 0}, {Kind::closed, "onboarding", 1}}},
        {"Open Tovi: main opens, then the welcome window goes",
         false,
         {{Kind::shown, "onboarding", 0}, {Kind::shown, "main", 0}, {Kind::closed, "onboarding", 0}}},
        {"Open Tovi, the welcome window hidden by the program",
         false,
         {{Kind::shown, "onboarding", 0}, {Kind::shown, "main", 0}, {Kind::hidden, "onboarding", 0}}},
        {"main closed with Settings open, then Settings closed",
         false,
         {{Kind::shown, "main", 0}, {Kind::shown, "settings", 0}, {Kind::closed, "main", 0}, {Kind::closed, "settings", 1}}},
        {"a second close",
         false,
         {{Kind::shown, "main", 0},
          {Kind::closed, "main", 1},
          {Kind::shown, "main", 1},
          {Kind::shown, "quick-send", 1},
          {Kind::closed, "quick-send", 1},
          {Kind::closed, "main", 1}}},
        {"with a tray host", true, {{Kind::shown, "onboarding", 0}, {Kind::closed, "onboarding", 0}}},
        {"the last window hidden by the program",
         false,
         {{Kind::shown, "update", 0}, {Kind::hidden, "update", 0}, {Kind::shown, "main", 0}, {Kind::closed, "main", 1}}},
        {"closes during a quit", false, {{Kind::shown, "main", 0}, {Kind::quit, "", 0}, {Kind::closed, "main", 0}}},
        {"the update window is a window",
         false,
         {{Kind::shown, "main", 0}, {Kind::shown, "update", 0}, {Kind::closed, "main", 0}, {Kind::closed, "update", 1}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeTrayHost host;
        host.present = c.hostPresent;
        FakeDesktopNotifier notifier;
        FakeAlertPort alerts;
        TrayPresence tray(host, notifier, alerts);
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            // A quit step has an empty id, which is never used.
            const QString id = QString::fromLatin1(step.id);
            switch (step.kind) {
            case Kind::shown:
                tray.windowShown(id);
                break;
            case Kind::closed:
                tray.windowClosedByUser(id);
                break;
            case Kind::hidden:
                tray.windowHiddenByProgram(id);
                break;
            case Kind::quit:
                tray.quitting();
                break;
            }
            EXPECT_EQ(int(notifier.shown().size()), step.noticesAfter);
        }
        // With the notifier's default answer, no case here falls back to an alert.
        EXPECT_EQ(alerts.count(), 0);
    }
}

TEST(TrayPresence, AHostThatAppearsLaterIsFollowed)
{
    FakeTrayHost host;
    FakeDesktopNotifier notifier;
    FakeAlertPort alerts;
    TrayPresence tray(host, notifier, alerts);
    // The spy is attached before the host appears, so the single change is recorded.
    QSignalSpy changed(&tray, &TrayPresence::changed);
    EXPECT_FALSE(tray.hostPresent());
    host.appear();
    EXPECT_TRUE(tray.hostPresent());
    EXPECT_EQ(changed.size(), 1);
    tray.windowShown(QStringLiteral("main"));
    tray.windowClosedByUser(QStringLiteral("main"));
    // With the host present, the close produces neither a notification nor a permission request.
    EXPECT_TRUE(notifier.shown().empty());
    EXPECT_EQ(notifier.permissionRequests(), 0);
}

} // namespace
} // namespace tovi::app::testing

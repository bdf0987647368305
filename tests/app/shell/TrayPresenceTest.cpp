#include "core/shell/TrayPresence.hpp"

#include "app/shell/ShellFixture.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeDesktopNotifier.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tovi::app::testing {
namespace {

TEST(TrayPresence, WithoutAHostTheFirstCloseTellsOnceByNotificationOrElseByAlert)
{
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
        for (int close = 0; close < 3; ++close)
            tray.mainWindowClosed();
        EXPECT_EQ(int(notifier.shown().size()), c.notifications);
        EXPECT_EQ(alerts.count(), c.alerts);
        EXPECT_LE(notifier.permissionRequests(), 1);
        const QString title = QStringLiteral("Tovi is still running");
        const QString body = QStringLiteral("Your phone can still send notes. Reopen Tovi from the applications menu; "
                                            "to quit, choose Quit Tovi (Ctrl+Q) in its window.");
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

TEST(TrayPresence, AHostThatAppearsLaterIsFollowed)
{
    FakeTrayHost host;
    FakeDesktopNotifier notifier;
    FakeAlertPort alerts;
    TrayPresence tray(host, notifier, alerts);
    QSignalSpy changed(&tray, &TrayPresence::changed);
    EXPECT_FALSE(tray.hostPresent());
    host.appear();
    EXPECT_TRUE(tray.hostPresent());
    EXPECT_EQ(changed.size(), 1);
    tray.mainWindowClosed();
    EXPECT_TRUE(notifier.shown().empty());
    EXPECT_EQ(notifier.permissionRequests(), 0);
}

} // namespace
} // namespace tovi::app::testing

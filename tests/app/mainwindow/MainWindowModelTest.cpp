/*
 * Tests MainWindowModel's static helpers and its polling. badge, statusLine and banner map counts,
 * the health status, and tunnel and server states to what the window shows. Polling runs on a
 * FakeClock with two scripted fetches that the test finishes by hand: status first, phones once
 * status ends, then the next round eight seconds after both have ended. Stopping makes later
 * answers start nothing, restarting fetches at once, and the reconnecting flag follows
 * beginReconnect, endReconnect and tunnel state changes.
 */
#include "core/mainwindow/MainWindowModel.hpp"

#include "support/app/FakeClock.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;
using Kind = HealthMonitor::OverallStatus::Kind;

TEST(MainWindowModelBadge, CountsOnlyNotesAndPhonesAndHidesZero)
{
    struct Case {
        MainSection section;
        std::size_t notes;
        std::size_t phones;
        std::optional<QString> badge;
    };
    // Notes counts notes and phones counts phones. A zero count, or any other section, gives no
    // badge, and the count is written out in full, 1234 included.
    const std::vector<Case> cases = {
        {MainSection::notes, 0, 5, std::nullopt},
        {MainSection::notes, 1, 0, QStringLiteral("1")},
        {MainSection::notes, 1234, 0, QStringLiteral("1234")},
        {MainSection::phones, 7, 0, std::nullopt},
        {MainSection::phones, 0, 1, QStringLiteral("1")},
        {MainSection::home, 3, 3, std::nullopt},
        {MainSection::deliverables, 3, 3, std::nullopt},
        {MainSection::activity, 3, 3, std::nullopt},
        {MainSection::usage, 3, 3, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowModel::badge(c.section, c.notes, c.phones), c.badge) << rawValue(c.section).toStdString();
}

TEST(MainWindowModelStatus, WordColourAndDotFollowTheHealth)
{
    struct Case {
        HealthMonitor::OverallStatus status;
        const char* word;
        const ThemeColor* colour;
        bool breathing;
    };
    // Only starting breathes. Green with a reason, such as LAN only, still reads Listening in
    // sage.
    const std::vector<Case> cases = {
        {HealthMonitor::OverallStatus::starting(), "Starting", &Theme::amber, true},
        {HealthMonitor::OverallStatus::green(), "Listening", &Theme::sage, false},
        {HealthMonitor::OverallStatus::green(QStringLiteral("tunnel not installed (LAN only)")), "Listening", &Theme::sage,
         false},
        {HealthMonitor::OverallStatus::amber(QStringLiteral("tunnel starting")), "Recovering", &Theme::amber, false},
        {HealthMonitor::OverallStatus::red(QStringLiteral("daemon down")), "Offline", &Theme::rose, false},
    };
    for (const Case& c : cases) {
        const MainWindowModel::StatusLine line = MainWindowModel::statusLine(c.status);
        EXPECT_EQ(line.word, QString::fromUtf8(c.word));
        // Colours are compared by address, so statusLine must return pointers to the Theme
        // constants themselves.
        EXPECT_EQ(line.colour, c.colour) << c.word;
        EXPECT_EQ(line.breathing, c.breathing) << c.word;
    }
}

TEST(MainWindowModelBanner, OnlyFailuresRaiseOneAndTheTunnelComesFirst)
{
    using B = MainWindowModel::BannerKind;
    struct Case {
        TunnelState tunnel;
        ServerState server;
        std::optional<B> banner;
    };
    // A failed tunnel wins over anything else. Otherwise only a failed server raises a banner; a
    // starting, stopped, running or notInstalled tunnel raises none by itself.
    const std::vector<Case> cases = {
        {TunnelState::failed(QStringLiteral("gone")), ServerState::failed, B::tunnelDown},
        {TunnelState::failed(QStringLiteral("gone")), ServerState::running, B::tunnelDown},
        {TunnelState::running(QStringLiteral("https://a.example")), ServerState::failed, B::serverDown},
        {TunnelState::stopped(), ServerState::failed, B::serverDown},
        {TunnelState::starting(), ServerState::running, std::nullopt},
        {TunnelState::stopped(), ServerState::stopped, std::nullopt},
        {TunnelState::stopped(), ServerState::starting, std::nullopt},
        {TunnelState::running(QStringLiteral("https://a.example")), ServerState::running, std::nullopt},
        {TunnelState::notInstalled(), ServerState::running, std::nullopt},
        {TunnelState::notInstalled(), ServerState::failed, B::serverDown},
    };
    for (const Case& c : cases) {
        // Passing false as the third argument keeps the acting flag out of these cases; the next
        // test shows it set.
        const auto banner = MainWindowModel::banner(c.tunnel, ServerStatus{c.server, {}}, false);
        ASSERT_EQ(banner.has_value(), c.banner.has_value());
        if (banner) {
            EXPECT_EQ(banner->kind, *c.banner);
        }
    }
}

TEST(MainWindowModelBanner, TextsToneAndBusyState)
{
    const auto tunnel = MainWindowModel::banner(TunnelState::failed(QStringLiteral("x")), {ServerState::running, {}}, true);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(tunnel->message, QStringLiteral("Tunnel is down. Your phone can\u2019t reach this computer."));
    EXPECT_EQ(tunnel->actionLabel, QStringLiteral("Reconnect"));
    EXPECT_EQ(tunnel->tone, &Theme::amber);
    // The true passed in shows as acting on the tunnel banner only; the server banner below
    // ignores it.
    EXPECT_TRUE(tunnel->acting);

    const auto server = MainWindowModel::banner(TunnelState::stopped(), {ServerState::failed, "no token"}, true);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->message, QStringLiteral("Tovi\u2019s daemon isn\u2019t running."));
    EXPECT_EQ(server->actionLabel, QStringLiteral("Start"));
    EXPECT_EQ(server->tone, &Theme::rose);
    EXPECT_FALSE(server->acting); // the Start button is never busy
}

TEST(MainWindowModelBanner, ATakenPortIsNamedAfterTheTunnel)
{
    // The third field carries the port; the message names port 9877 and does not repeat the raw
    // bind error text.
    const ServerStatus taken{ServerState::failed, "bind 0.0.0.0:9877: Address already in use", 9877};
    const auto server = MainWindowModel::banner(TunnelState::notInstalled(), taken, false);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->kind, MainWindowModel::BannerKind::serverDown);
    EXPECT_EQ(server->message, QStringLiteral("Tovi\u2019s daemon isn\u2019t running: port 9877 is in use. Change it in "
                                              "Settings \u203a Connection, or free it and press Start."));
    EXPECT_EQ(server->actionLabel, QStringLiteral("Start"));
    // A failed tunnel still comes first.
    EXPECT_EQ(MainWindowModel::banner(TunnelState::failed("gone"), taken, false)->kind,
              MainWindowModel::BannerKind::tunnelDown);
}

// Records the fetches and lets the test end each one when it chooses.
struct ScriptedFetches {
    // calls logs each fetch by name in start order, and pending holds their completion callbacks,
    // which finishNext runs first in, first out.
    std::vector<QString> calls;
    std::vector<std::function<void()>> pending;
    MainWindowModel::Fetch status()
    {
        // Holding back the model's done callback keeps this fetch running until the test calls
        // finishNext.
        return [this](std::function<void()> done) {
            calls.push_back(QStringLiteral("status"));
            pending.push_back(std::move(done));
        };
    }
    MainWindowModel::Fetch phones()
    {
        return [this](std::function<void()> done) {
            calls.push_back(QStringLiteral("phones"));
            pending.push_back(std::move(done));
        };
    }
    void finishNext()
    {
        // ASSERT in a void function returns early, so an empty queue fails the test instead of
        // erasing from an empty vector.
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done();
    }
};

class MainWindowModelPoll : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedFetches fetches;
    // Declared after clock and fetches, so both exist when the model takes its clock and fetch
    // functions.
    MainWindowModel model{clock, fetches.status(), fetches.phones()};
};

TEST_F(MainWindowModelPoll, FetchesAtOnceThenEightSecondsAfterBothEnded)
{
    model.startPolling();
    EXPECT_EQ(fetches.calls, (std::vector<QString>{"status"}));
    clock.advance(20s); // the status request is slow: nothing overlaps it
    EXPECT_EQ(fetches.calls.size(), 1u);
    // Ending status starts phones at once: the two run one after the other, never together.
    fetches.finishNext();
    EXPECT_EQ(fetches.calls, (std::vector<QString>{"status", "phones"}));
    clock.advance(20s);
    EXPECT_EQ(fetches.calls.size(), 2u);
    fetches.finishNext();
    EXPECT_FALSE(model.isFetching());
    // The eight seconds are counted from the end of phones, so at 7999 ms nothing has started and
    // 1 ms later status starts.
    clock.advance(7999ms);
    EXPECT_EQ(fetches.calls.size(), 2u);
    clock.advance(1ms);
    EXPECT_EQ(fetches.calls, (std::vector<QString>{"status", "phones", "status"}));
}

TEST_F(MainWindowModelPoll, StopsOnCloseAndFetchesAtOnceOnReopen)
{
    model.startPolling();
    fetches.finishNext();
    model.stopPolling(); // closed while the phones request runs
    // The phones answer that arrives after the stop starts no next round, so 60 s pass without a
    // fetch.
    fetches.finishNext();
    clock.advance(60s);
    EXPECT_EQ(fetches.calls.size(), 2u);

    // Reopening fetches status at once instead of waiting out a delay.
    model.startPolling();
    EXPECT_EQ(fetches.calls.size(), 3u);
    EXPECT_EQ(fetches.calls.back(), QStringLiteral("status"));
    model.startPolling(); // a second start while polling changes nothing
    EXPECT_EQ(fetches.calls.size(), 3u);
}

TEST_F(MainWindowModelPoll, ALateAnswerOfAnEarlierOpeningStartsNoSecondLoop)
{
    model.startPolling();
    model.stopPolling();
    model.startPolling();
    fetches.finishNext(); // the first opening's status answer: dropped
    // Still two status calls: the dropped answer started no phones fetch.
    EXPECT_EQ(fetches.calls.size(), 2u);
    fetches.finishNext(); // the current opening's status answer
    EXPECT_EQ(fetches.calls.back(), QStringLiteral("phones"));
    fetches.finishNext();
    clock.advance(8s);
    // Four calls: two statuses, phones, then the next round's status. A second loop started by the
    // dropped answer would add more.
    EXPECT_EQ(fetches.calls.size(), 4u);
}

TEST(MainWindowModelReconnect, BusyUntilAURLOrAFailedTunnel)
{
    FakeClock clock;
    MainWindowModel model(
        clock, [](auto done) { done(); }, [](auto done) { done(); });
    QSignalSpy changed(&model, &MainWindowModel::reconnectingChanged);
    EXPECT_FALSE(model.reconnecting());
    model.beginReconnect();
    EXPECT_TRUE(model.reconnecting());
    model.tunnelStateChanged(TunnelState::starting());
    // starting keeps the flag on and emits nothing, because the flag did not change.
    EXPECT_TRUE(model.reconnecting());
    model.tunnelStateChanged(TunnelState::failed(QStringLiteral("cloudflared not found")));
    EXPECT_FALSE(model.reconnecting()); // the button comes back
    model.beginReconnect();
    model.endReconnect();
    EXPECT_FALSE(model.reconnecting());
    // A restart that finds no tunnel program at all ends it too.
    model.beginReconnect();
    model.tunnelStateChanged(TunnelState::notInstalled());
    EXPECT_FALSE(model.reconnecting());
    // Six changes, on and off three times; calls that leave the flag as it is emit nothing.
    EXPECT_EQ(changed.count(), 6);
}

} // namespace
} // namespace tovi::app::testing

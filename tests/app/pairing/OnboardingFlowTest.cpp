// The onboarding window: its geometry and every step in both appearances, the texts fitting with
// larger fonts (also without a tray host, and on the local network only), the login item's
// checkbox, and a LAN pairing finishing onboarding without a rendezvous service.
#include "widgets/pairing/OnboardingFlow.hpp"

#include "widgets/pairing/PairingView.hpp"

#include "app/pairing/PairingWindowsFixture.hpp"

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

class OnboardingFlowTest : public PairingWindowsFixture {};

TEST_F(OnboardingFlowTest, OnboardingGeometryAndEveryStep)
{
    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        OnboardingFlow flow(onboarding());
        flow.show();
        settle();
        EXPECT_EQ(flow.size(), QSize(560, 600));
        EXPECT_EQ(flow.dots()->size(), QSize(48, 6));
        EXPECT_EQ(flow.dots()->dotRect(0).size(), QSize(6, 6));
        EXPECT_EQ(flow.height() - flow.dots()->geometry().bottom() - 1, 20);
        EXPECT_FALSE(flow.backButton()->isVisible());
        const QString name = QStringLiteral("onboarding-%1-%2");
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("1-welcome", appearance));

        flow.model().setUp();
        settle();
        EXPECT_EQ(flow.checkList()->width(), 280);
        EXPECT_EQ(flow.dots()->current(), 1);
        EXPECT_FALSE(flow.backButton()->isVisible());
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("2-starting", appearance));

        flow.model().continueToPair();
        settle();
        EXPECT_TRUE(flow.backButton()->isVisible());
        EXPECT_EQ(flow.backButton()->geometry().topLeft(), QPoint(16, 16));
        ASSERT_NE(flow.pairingView(), nullptr);
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("3-pair", appearance));

        flow.model().paired();
        clock.advance(1s);
        settle();
        EXPECT_EQ(flow.model().step(), OnboardingStep::done);
        EXPECT_EQ(flow.pairingView(), nullptr);
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("4-done", appearance));
    }
}

// Layouts and posted work, without waiting for time to pass.
void flushEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Every step at the window's fixed size, with a failed tunnel and no Claude Code (the longest
// readiness texts), in both appearances, with the tests' font and a quarter larger: no text is
// cut; a long check line continues on a second line.
TEST_F(OnboardingFlowTest, OnboardingFitsWithDefaultAndLargerFonts)
{
    config.setClaudeBin(QStringLiteral("/nonexistent/claude"));
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : kAppearances) {
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
            OnboardingFlow flow(onboarding());
            flow.show();
            flushEvents();
            const auto check = [&](const char* step) {
                SCOPED_TRACE(QStringLiteral("%1 %2 x%3").arg(step, appearance).arg(scale).toStdString());
                EXPECT_EQ(flow.size(), QSize(560, 600));
                EXPECT_EQ(testing::clippedText(flow).join(QLatin1Char('\n')).toStdString(), "");
                saveScreenshot(flow.grab().toImage(), QStringLiteral("fit"),
                               QStringLiteral("onboarding-%1-%2%3")
                                   .arg(step, appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
            };
            check("1-welcome");
            status.set([](FakeStatusSource& s) {
                s.tunnel = TunnelState::failed(QStringLiteral("exited"));
                s.projects = 1234;
            });
            flow.model().setUp();
            flushEvents();
            check("2-starting");
            flow.model().continueToPair();
            flushEvents();
            check("3-pair");
            flow.model().paired();
            clock.advance(1s);
            flushEvents();
            check("4-done");
        }
    }
}

// A Claude Code path set in Settings after the server started without one: the line says that
// only a relaunch puts it to use and the hint asks for one; all of it fits, with larger fonts too.
TEST_F(OnboardingFlowTest, OnboardingAsksForARelaunchWhenClaudeCodeWasSetAfterTheStart)
{
    const QString installed = QString::fromStdString((dir / "claude").string());
    tovi::testing::writeFile(installed.toStdString(), "#!/bin/sh\n", 0755);
    config.setClaudeBin(installed);
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : kAppearances) {
            SCOPED_TRACE(QStringLiteral("%1 x%2").arg(appearance).arg(scale).toStdString());
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
            OnboardingFlow::Sources sources = onboarding();
            sources.runningClaudeBin = [] { return QStringLiteral("/nonexistent/claude"); };
            OnboardingFlow flow(std::move(sources));
            flow.show();
            flow.model().setUp();
            flushEvents();
            EXPECT_EQ(flow.model().lines().at(3),
                      (CheckLine{CheckMark::failed, QStringLiteral("Claude Code found — relaunch Tovi to use it")}));
            QStringList shown;
            for (QLabel* label : flow.checkList()->findChildren<QLabel*>())
                if (label->isVisible())
                    shown.append(label->text());
            EXPECT_TRUE(shown.contains(QStringLiteral("Claude Code found — relaunch Tovi to use it")))
                << shown.join('|').toStdString();
            EXPECT_TRUE(shown.contains(QString::fromUtf8(OnboardingModel::kClaudeHint))) << shown.join('|').toStdString();
            EXPECT_EQ(testing::clippedText(flow).join(QLatin1Char('\n')).toStdString(), "");
            saveScreenshot(flow.grab().toImage(), QStringLiteral("fit"),
                           QStringLiteral("onboarding-2-starting-relaunch-%1%2")
                               .arg(appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
        }
    }
}

// Without a tray host the done step says where Tovi is found again, and fits; a host appearing
// later brings the tray's words back.
TEST_F(OnboardingFlowTest, OnboardingDoneStepWithoutATrayHost)
{
    trayHost.present = false;
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : kAppearances) {
            SCOPED_TRACE(QStringLiteral("%1 x%2").arg(appearance).arg(scale).toStdString());
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
            OnboardingFlow flow(onboarding());
            flow.show();
            flow.model().setUp();
            flow.model().continueToPair();
            flow.model().paired();
            clock.advance(1s);
            flushEvents();
            ASSERT_EQ(flow.model().step(), OnboardingStep::done);
            auto* detail = flow.findChild<QLabel*>(QStringLiteral("doneDetail"));
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->text(),
                      QStringLiteral("Write a note and Tovi it. Watch it land here.\n"
                                     "Tovi keeps running in the background — start it again to bring its window back."));
            EXPECT_EQ(testing::clippedText(flow), QStringList());
            saveScreenshot(flow.grab().toImage(), QStringLiteral("windows"),
                           QStringLiteral("onboarding-4-done-no-tray-%1%2")
                               .arg(appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
        }
    }
    OnboardingFlow flow(onboarding());
    trayHost.appear();
    EXPECT_TRUE(flow.findChild<QLabel*>(QStringLiteral("doneDetail"))
                    ->text()
                    .endsWith(QStringLiteral("Tovi lives in your panel — look for the T in the tray.")));
}

// The same on the local network only (no tunnel program, no rendezvous service): the readiness
// line and the pairing card's status line fit whole.
TEST_F(OnboardingFlowTest, OnboardingOnTheLocalNetworkFitsWithDefaultAndLargerFonts)
{
    auto none = makeClientWithoutAService();
    auto absentTunnel = makeTunnelNotInstalled();
    TunnelManager& absent = *absentTunnel;
    ASSERT_EQ(absent.state().kind(), TunnelState::Kind::notInstalled);
    FakeStatusSource local;
    local.follow(*none);
    local.follow(absent);
    local.follow(supervisor);
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : kAppearances) {
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
            OnboardingFlow flow(onboarding(*none, local, opener));
            flow.show();
            flushEvents();
            const auto check = [&](const char* step) {
                SCOPED_TRACE(QStringLiteral("%1 %2 x%3").arg(step, appearance).arg(scale).toStdString());
                EXPECT_EQ(testing::clippedText(flow).join(QLatin1Char('\n')).toStdString(), "");
                saveScreenshot(flow.grab().toImage(), QStringLiteral("fit"),
                               QStringLiteral("onboarding-local-%1-%2%3")
                                   .arg(step, appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
            };
            local.set([](FakeStatusSource& s) { s.projects = 12; });
            flow.model().setUp();
            flushEvents();
            check("2-starting");
            flow.model().continueToPair();
            flushEvents();
            check("3-pair");
        }
    }
}

TEST_F(OnboardingFlowTest, OnboardingCheckboxFollowsTheLoginItem)
{
    OnboardingFlow flow(onboarding());
    flow.show();
    flow.model().setUp();
    EXPECT_FALSE(flow.loginCheckBox()->isChecked());
    flow.loginCheckBox()->click();
    EXPECT_TRUE(flow.loginCheckBox()->isChecked());
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    flow.loginCheckBox()->click();
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
}

// A stock build: no rendezvous service. A LAN pairing the user approves finishes onboarding, and
// running onboarding again with that phone known moves on by itself.
TEST_F(OnboardingFlowTest, OnboardingFinishesAfterALanPairingWithoutARendezvousService)
{
    class RecordingOpener final : public WindowOpener {
    public:
        QStringList opened;
        void open(const QString& id) override { opened.append(id); }
    } recording;
    auto none = makeClientWithoutAService();
    FakeStatusSource local;
    local.follow(*none);
    local.follow(tunnel);
    local.follow(supervisor);
    const auto pairStepShown = [](OnboardingFlow& flow) {
        return QTest::qWaitFor([&] { return flow.pairingView() && flow.pairingView()->model().isShown(); },
                               tovi::testing::kPatienceMs);
    };

    OnboardingFlow flow(onboarding(*none, local, recording));
    flow.show();
    flow.model().setUp();
    flow.model().continueToPair();
    ASSERT_TRUE(pairStepShown(flow));
    PairingView& card = *flow.pairingView();
    EXPECT_EQ(card.model().hint().text, QString::fromUtf8(kNoRendezvousCodeHint));
    EXPECT_FALSE(card.confirmation()->isVisible());

    localPairings.lanApproved(QStringLiteral("Pixel 8"));
    EXPECT_TRUE(card.confirmation()->isVisible());
    EXPECT_EQ(card.model().pairedName(), QStringLiteral("Pixel 8 is connected."));
    saveScreenshot(flow, QStringLiteral("windows"), QStringLiteral("onboarding-lan-paired"));
    clock.advance(999ms);
    EXPECT_EQ(flow.model().step(), OnboardingStep::pair);
    clock.advance(1ms);
    EXPECT_EQ(flow.model().step(), OnboardingStep::done);
    EXPECT_EQ(flow.model().doneTitle(), QStringLiteral("Pixel 8 is connected."));
    flow.model().openTovi();
    EXPECT_EQ(recording.opened, QStringList{QStringLiteral("main")});
    EXPECT_TRUE(config.hasCompletedOnboarding());

    // "Run onboarding again": the pair step confirms the phone seen earlier and moves on.
    OnboardingFlow again(onboarding(*none, local, recording));
    again.show();
    again.model().setUp();
    again.model().continueToPair();
    ASSERT_TRUE(pairStepShown(again));
    EXPECT_TRUE(again.pairingView()->confirmation()->isVisible());
    clock.advance(1s);
    EXPECT_EQ(again.model().step(), OnboardingStep::done);
}

} // namespace
} // namespace tovi::app::testing

// The pairing card on its own: its geometry with the QR code and the one-time code in both
// appearances, and the confirmation that replaces the cards once a phone has paired.
#include "widgets/pairing/PairingView.hpp"

#include "app/pairing/PairingWindowsFixture.hpp"

namespace tovi::app::testing {
namespace {

class PairingViewTest : public PairingWindowsFixture {};

TEST_F(PairingViewTest, PairingCardsGeometryAndScreenshots)
{
    // Each pass rescripts the code reply and the tunnel state, so the view for each appearance
    // starts from the same answers.
    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        // A six-digit code that expires 125 seconds after the fake clock's now.
        service.answerJson("POST", "/api/devices/dev-1/pairing-code", 200,
                           {{"code", "482913"}, {"expiresAt", clock.now().addSecs(125).toString(Qt::ISODate)}});
        status.set([](FakeStatusSource& s) {
            s.tunnel = TunnelState::running(QStringLiteral("https://quiet-river-1234.example.net"));
        });
        PairingView view(config, *client, status, clock, environment());
        onCanvas(view);
        view.show();
        // Measuring before the code arrives would lay out a card with no code yet; the wait
        // ensures the pairing-code request has been answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().code().has_value(); }, tovi::testing::kPatienceMs));
        settle();
        EXPECT_EQ(view.qrSquare()->size(), QSize(200, 200));
        // The square sits 20 px in on each side of its card: 20 + 200 + 20 = 240, matching the
        // card size checked next.
        EXPECT_EQ(view.qrSquare()->geometry(), QRect(20, 20, 200, 200));
        EXPECT_EQ(view.qrCard()->size(), QSize(240, 240));
        saveScreenshot(view, QStringLiteral("windows"), QStringLiteral("pairing-qr-%1").arg(appearance));
        // Switches the card to the one-time code; settle delivers the posted layout before
        // visibility is checked.
        view.model().toggleMode();
        settle();
        EXPECT_TRUE(view.otpCard()->isVisible());
        EXPECT_FALSE(view.qrCard()->isVisible());
        saveScreenshot(view, QStringLiteral("windows"), QStringLiteral("pairing-code-%1").arg(appearance));
    }
}

TEST_F(PairingViewTest, PairingConfirmationReplacesTheCards)
{
    setPhones({QJsonObject{{"id", "p1"}, {"platform", "ios"}, {"name", "Ann’s iPhone"}}});
    setPaired(false);
    int paired = 0;
    // The callback counts pairings reported by the view; the test expects exactly one.
    PairingView view(config, *client, status, clock, environment(), [&paired] { ++paired; });
    onCanvas(view);
    view.show();
    // Pairing is turned on only after the view is shown, so the view has to react to the change
    // rather than start paired.
    setPaired(true);
    settle();
    EXPECT_EQ(paired, 1);
    EXPECT_TRUE(view.confirmation()->isVisible());
    EXPECT_FALSE(view.qrCard()->isVisible());
    saveScreenshot(view, QStringLiteral("windows"), QStringLiteral("pairing-confirmed"));
}

} // namespace
} // namespace tovi::app::testing

/*
 * End-to-end tests that a fake desktop portal's color scheme reaches painted widgets: the portal
 * feeds Appearance, ThemeController repaints, and the pixel at (2,2) is compared with the light
 * and dark canvas colours. The fixture builds the portal in SetUp and starts it only when a test
 * configures it. startApp then builds Appearance and its controller before applying the appearance
 * text. They cover a live repaint on change, pinned light ignoring the portal, a per-widget
 * ThemeScope pin, and a portal that never replies.
 */
#include "app/design/ComponentGallery.hpp"
#include "app/design/DesignFixture.hpp"

#include "core/design/Appearance.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/design/TPrimaryButton.hpp"
#include "widgets/style/ThemeController.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QApplication>
#include <QDBusVariant>
#include <QSignalSpy>

using namespace tovi::app;
using tovi::app::testing::ComponentGallery;
using tovi::app::testing::DesignTest;
using tovi::app::testing::FakeDBusService;
using tovi::app::testing::PrivateDBus;

namespace {

// Expected canvas colours at pixel (2,2) of a rendered window in each scheme.
const QColor kLightCanvas(0xFC, 0xF8, 0xF5);
const QColor kDarkCanvas(0x14, 0x12, 0x10);

// The gallery, shown at `size`.
std::unique_ptr<ComponentGallery> openGallery(QSize size)
{
    auto gallery = std::make_unique<ComponentGallery>();
    gallery->resize(size);
    gallery->show();
    return gallery;
}

// Builds SettingChanged arguments for the appearance color-scheme, with the scheme wrapped one
// variant deep.
QVariantList schemeChanged(uint scheme)
{
    return {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
            QVariant::fromValue(QDBusVariant(scheme))};
}

} // namespace

// The widgets following a desktop portal on a private bus, end to end: portal -> Appearance ->
// ThemeController -> a repainted window.
class AppearanceEndToEnd : public DesignTest {
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        ASSERT_TRUE(m_bus.isValid());
        m_connection = m_bus.connect();
        m_portal = std::make_unique<FakeDBusService>(m_bus.connect(), QString::fromLatin1(Appearance::kPortalPath),
                                                     QString::fromLatin1(Appearance::kSettingsInterface));
    }
    void TearDown() override
    {
        // The controller is built on a reference to the appearance, so it is destroyed first.
        m_controller.reset();
        m_appearance.reset();
        // Restoring the light palette stops a dark palette left by one test from leaking into the
        // next.
        QApplication::setPalette(Theme::palette(ColorScheme::light));
        DesignTest::TearDown();
    }
    void startPortal(uint scheme)
    {
        // Read's reply wraps the scheme two variant levels deep, as the real portal does.
        m_portal->setReply(QStringLiteral("Read"),
                           {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))});
        // The reply is set before registering, so the first Read already sees it.
        ASSERT_TRUE(m_portal->registerService(QString::fromLatin1(Appearance::kPortalService)));
    }
    void startApp(const QString& appearanceText)
    {
        // The controller needs the appearance to exist, and apply runs only after the controller
        // is in place to react to any darkChanged it emits.
        m_appearance = std::make_unique<Appearance>(m_connection);
        m_controller = std::make_unique<ThemeController>(*m_appearance);
        m_appearance->apply(appearanceText);
    }
    // Everything the portal sent before this call has reached the application's connection.
    void drainBus()
    {
        // A blocking GetId round trip to the bus daemon returns only after earlier traffic was
        // handled; processEvents then dispatches the portal messages that arrived meanwhile.
        m_connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        QApplication::processEvents();
    }

    PrivateDBus m_bus;
    // Placeholder named connection until SetUp connects to the private bus.
    QDBusConnection m_connection{QStringLiteral("unset")};
    std::unique_ptr<FakeDBusService> m_portal;
    std::unique_ptr<Appearance> m_appearance;
    std::unique_ptr<ThemeController> m_controller;
};

TEST_F(AppearanceEndToEnd, PortalChangeRepaintsAnOpenWindow)
{
    startPortal(0);
    startApp(QStringLiteral("system"));
    const auto gallery = openGallery(QSize(1000, 1150));
    // Waiting for the Read and draining the bus makes sure scheme 0 was applied before the first
    // render.
    ASSERT_TRUE(m_portal->waitForCalls(1));
    drainBus();
    EXPECT_EQ(rendered(*gallery).pixelColor(2, 2), kLightCanvas);

    QSignalSpy changed(m_appearance.get(), &Appearance::darkChanged);
    ASSERT_TRUE(m_portal->emitSignal(QStringLiteral("SettingChanged"), schemeChanged(1)));
    ASSERT_TRUE(changed.wait(5000));
    const QImage dark = rendered(*gallery);
    EXPECT_EQ(dark.pixelColor(2, 2), kDarkCanvas);
    // Saves the dark render as a screenshot named appearance-portal-dark.
    tovi::app::testing::saveScreenshot(dark, QStringLiteral("design"), QStringLiteral("appearance-portal-dark"));

    ASSERT_TRUE(m_portal->emitSignal(QStringLiteral("SettingChanged"), schemeChanged(2)));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(rendered(*gallery).pixelColor(2, 2), kLightCanvas);
}

TEST_F(AppearanceEndToEnd, LightIgnoresThePortal)
{
    startPortal(1);
    startApp(QStringLiteral("light"));
    const auto gallery = openGallery(QSize(600, 400));
    ASSERT_TRUE(m_portal->emitSignal(QStringLiteral("SettingChanged"), schemeChanged(1)));
    drainBus();
    EXPECT_FALSE(m_appearance->isDark());
    EXPECT_EQ(rendered(*gallery).pixelColor(2, 2), kLightCanvas);
    // In light mode the portal is never read, and its dark signal changes nothing.
    EXPECT_TRUE(m_portal->calls(QStringLiteral("Read")).isEmpty());
}

TEST_F(AppearanceEndToEnd, PinnedWindowStaysLight)
{
    startPortal(1);
    startApp(QStringLiteral("dark"));
    QWidget quickSend;
    quickSend.setAutoFillBackground(true);
    // Pinning quickSend light keeps it and its button light while the app is dark; the unpinned
    // window still renders dark.
    ThemeScope::pin(&quickSend, QStringLiteral("light"));
    auto* send = new TPrimaryButton(QStringLiteral("Send"), false, false, nullptr, &quickSend);
    send->move(10, 10);
    send->resize(send->sizeHint());
    quickSend.resize(200, 60);
    quickSend.show();
    QWidget other;
    other.setAutoFillBackground(true);
    other.resize(50, 50);
    other.show();

    const QImage pinned = rendered(quickSend);
    EXPECT_EQ(pinned.pixelColor(2, 2), kLightCanvas);
    // A pixel inside the button is compared loosely with the light variant of the ember colour.
    EXPECT_TRUE(near(pinned.pixelColor(13, 24), Theme::ember.light()));
    EXPECT_EQ(rendered(other).pixelColor(2, 2), kDarkCanvas);
}

TEST_F(AppearanceEndToEnd, SilentPortalBlocksNothing)
{
    // Read is answered with an unrelated signal: the caller never gets its reply.
    m_portal->setHandler(QStringLiteral("Read"), [](const QDBusMessage&) {
        // Answering Read with an unrelated signal means no reply ever comes; the window still
        // renders light at once.
        return QDBusMessage::createSignal(QStringLiteral("/silent"), QStringLiteral("org.example.Silent"),
                                          QStringLiteral("Nothing"));
    });
    ASSERT_TRUE(m_portal->registerService(QString::fromLatin1(Appearance::kPortalService)));
    startApp(QStringLiteral("system"));
    const auto gallery = openGallery(QSize(600, 400));
    EXPECT_FALSE(m_appearance->isDark());
    EXPECT_EQ(rendered(*gallery).pixelColor(2, 2), kLightCanvas);
    EXPECT_TRUE(m_portal->waitForCalls(1));
}

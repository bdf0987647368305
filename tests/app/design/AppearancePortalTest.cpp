/*
 * Tests Appearance against a fake desktop settings portal on a private bus. In "system" mode it
 * asynchronously reads the org.freedesktop.appearance color-scheme and then follows SettingChanged
 * signals for that key only. "light" and "dark" are pinned and never call the portal. A missing
 * portal or a NotFound error leaves it light. isDarkScheme is checked directly with values wrapped
 * zero, one or two variant levels deep.
 */
#include "core/design/Appearance.hpp"

#include "support/app/FakeDBusService.hpp"

#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QSignalSpy>

namespace tovi::app {
namespace {

using testing::FakeDBusService;
using testing::PrivateDBus;

// Wraps the scheme two QDBusVariant levels deep, the way a Read reply carries it: nested(1) is a
// variant holding a variant holding uint 1.
QVariant nested(uint scheme) { return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)))); }

class AppearancePortalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_bus.isValid()); }
    // Given a scheme, Read replies with it; given nullopt, Read fails with the portal's NotFound
    // error.
    std::unique_ptr<FakeDBusService> startPortal(std::optional<uint> scheme)
    {
        auto portal = std::make_unique<FakeDBusService>(m_bus.connect(), QString::fromLatin1(Appearance::kPortalPath),
                                                        QString::fromLatin1(Appearance::kSettingsInterface));
        if (scheme)
            portal->setReply(QStringLiteral("Read"), {nested(*scheme)});
        else
            portal->setError(QStringLiteral("Read"), QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                             QStringLiteral("Requested setting not found"));
        EXPECT_TRUE(portal->registerService(QString::fromLatin1(Appearance::kPortalService)));
        return portal;
    }
    PrivateDBus m_bus;
};

TEST_F(AppearancePortalTest, FollowsThePortalsSchemeAndItsChanges)
{
    auto portal = startPortal(1);
    Appearance appearance(m_bus.connect());
    QSignalSpy changed(&appearance, &Appearance::darkChanged);
    appearance.apply(QStringLiteral("system"));
    // The answer has not arrived yet, so isDark stays false until darkChanged fires.
    EXPECT_FALSE(appearance.isDark()); // asked asynchronously: light until the answer
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(appearance.isDark());

    const auto reads = portal->calls(QStringLiteral("Read"));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].arguments,
              (QVariantList{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}));

    // SettingChanged carries the value one variant deep.
    const QVariantList lightNow{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                QVariant::fromValue(QDBusVariant(2u))};
    // SettingChanged wraps its value one variant deep, unlike Read's two levels.
    ASSERT_TRUE(portal->emitSignal(QStringLiteral("SettingChanged"), lightNow));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(appearance.isDark());

    // Other settings are not ours.
    ASSERT_TRUE(portal->emitSignal(QStringLiteral("SettingChanged"),
                                   {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                                    QVariant::fromValue(QDBusVariant(1u))}));
    // The preceding change under another namespace must be ignored, so the final count of 3 is the
    // initial answer plus the two appearance changes.
    const QVariantList darkNow{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QVariant::fromValue(QDBusVariant(1u))};
    ASSERT_TRUE(portal->emitSignal(QStringLiteral("SettingChanged"), darkNow));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(AppearancePortalTest, PinnedTextsIgnoreThePortal)
{
    auto portal = startPortal(1);
    Appearance appearance(m_bus.connect());
    appearance.apply(QStringLiteral("light"));
    EXPECT_FALSE(appearance.isDark());
    appearance.apply(QStringLiteral("dark"));
    EXPECT_TRUE(appearance.isDark());
    EXPECT_TRUE(portal->calls().isEmpty());
}

TEST_F(AppearancePortalTest, NoPortalOrNoSettingIsLight)
{
    {
        Appearance appearance(m_bus.connect());
        appearance.apply(QStringLiteral("dark"));
        QSignalSpy changed(&appearance, &Appearance::darkChanged);
        // Without a portal, switching from dark to system goes light at once, emitting exactly one
        // darkChanged.
        appearance.apply(QStringLiteral("system")); // no portal on this bus at all
        EXPECT_FALSE(appearance.isDark());
        EXPECT_EQ(changed.count(), 1);
    }
    auto portal = startPortal(std::nullopt);
    Appearance appearance(m_bus.connect());
    appearance.apply(QStringLiteral("system"));
    // Waiting for the Read and then processing events lets the NotFound error be handled, after
    // which the appearance is still light.
    ASSERT_TRUE(portal->waitForCalls(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(appearance.isDark());
}

TEST(Appearance, SchemeValuesAsThePortalSendsThem)
{
    struct Case {
        const char* name;
        QVariant value;
        bool dark;
    };
    // Only uint 1 counts as dark, at any wrapping depth; 2, 0, text and an empty value are all
    // light.
    const Case kCases[] = {
        {"plain 1", QVariant::fromValue(1u), true},
        {"one level", QVariant::fromValue(QDBusVariant(1u)), true},
        {"two levels", nested(1), true},
        {"prefer light", nested(2), false},
        {"no preference", nested(0), false},
        {"text", QVariant::fromValue(QDBusVariant(QStringLiteral("dark"))), false},
        {"empty", QVariant(), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Appearance::isDarkScheme(c.value), c.dark);
    }
}

} // namespace
} // namespace tovi::app

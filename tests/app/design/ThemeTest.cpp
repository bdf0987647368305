/*
 * Pins Theme's colour tokens. Each ThemeColor resolves to one colour per ColorScheme or per
 * appearance name, and Theme::palette builds a QPalette from the same tokens. Every expectation is
 * a fixed value, so any change to a token in Theme has to be mirrored here.
 */
#include "core/design/Theme.hpp"

#include <gtest/gtest.h>

using tovi::app::ColorScheme;
using tovi::app::Theme;
using tovi::app::ThemeColor;

TEST(Theme, AppearanceNamesPickLightUnlessDark)
{
    struct Case {
        const char* name;
        QColor canvas;
        QColor hairline;
    };
    // Only the exact lowercase name dark picks dark colours; Dark, system and the empty name all
    // resolve as light.
    const Case kCases[] = {
        {"light", QColor(0xFC, 0xF8, 0xF5), QColor(0x1E, 0x17, 0x14, 20)},
        {"dark", QColor(0x14, 0x12, 0x10), QColor(0xF2, 0xEA, 0xE2, 23)},
        {"system", QColor(0xFC, 0xF8, 0xF5), QColor(0x1E, 0x17, 0x14, 20)},
        {"Dark", QColor(0xFC, 0xF8, 0xF5), QColor(0x1E, 0x17, 0x14, 20)},
        {"", QColor(0xFC, 0xF8, 0xF5), QColor(0x1E, 0x17, 0x14, 20)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(Theme::canvas.resolve(name), c.canvas);
        EXPECT_EQ(Theme::hairline.resolve(name), c.hairline);
    }
}

TEST(Theme, TokenTableValues)
{
    struct Case {
        const char* name;
        // Held by reference, so the table checks the static tokens themselves.
        const ThemeColor& token;
        QRgb light;
        QRgb dark;
    };
    // QRgb keeps alpha in the top byte. The first sixteen tokens are opaque (0xff), and the last
    // four carry lower alpha.
    const Case kCases[] = {
        {"sidebar", Theme::sidebar, 0xffF6F0EA, 0xff191613},
        {"elevated", Theme::elevated, 0xffFFFFFF, 0xff201C18},
        {"agentPaper", Theme::agentPaper, 0xffFAF3EC, 0xff231D16},
        {"inset", Theme::inset, 0xffF4EDE6, 0xff0F0D0B},
        {"textPrimary", Theme::textPrimary, 0xff1E1714, 0xffF2EAE2},
        {"textSecondary", Theme::textSecondary, 0xff5B4738, 0xffC4B5A6},
        {"textTertiary", Theme::textTertiary, 0xff8C7B6B, 0xff94846F},
        {"ember", Theme::ember, 0xffD85A3C, 0xffE0633F},
        {"emberHover", Theme::emberHover, 0xffC94F33, 0xffE8714E},
        {"emberTint", Theme::emberTint, 0xffFBEDE7, 0xff33211A},
        {"sage", Theme::sage, 0xff4F7A5E, 0xff6FA37E},
        {"sageTint", Theme::sageTint, 0xffECF2ED, 0xff1B241D},
        {"amber", Theme::amber, 0xffC28A1F, 0xffD9A33F},
        {"amberTint", Theme::amberTint, 0xffF8F0DD, 0xff2B2310},
        {"rose", Theme::rose, 0xffB3464A, 0xffCC6266},
        {"roseTint", Theme::roseTint, 0xffF8E9E9, 0xff2C1717},
        {"hairlineStrong", Theme::hairlineStrong, 0x241E1714, 0x29F2EAE2},
        {"hoverFill", Theme::hoverFill, 0x0A1E1714, 0x0DF2EAE2},
        {"selectionFill", Theme::selectionFill, 0x0F1E1714, 0x12F2EAE2},
        {"shadowResting", Theme::shadowResting, 0x0D2A1B12, 0x59000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Uses the ColorScheme overload, unlike the first test, which passes appearance names.
        EXPECT_EQ(c.token.resolve(ColorScheme::light).rgba(), c.light);
        EXPECT_EQ(c.token.resolve(ColorScheme::dark).rgba(), c.dark);
    }
}

TEST(Theme, TextOnEmberIsOneColour)
{
    // other is no known name, yet the token gives the same colour for it as for light and dark.
    for (const char* name : {"light", "dark", "other"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Theme::textOnEmber.resolve(QString::fromLatin1(name)), QColor(0xFF, 0xF8, 0xF4));
    }
}

TEST(Theme, PaletteFollowsTheScheme)
{
    const QPalette dark = Theme::palette(ColorScheme::dark);
    EXPECT_EQ(dark.color(QPalette::Window), QColor(0x14, 0x12, 0x10));
    EXPECT_EQ(dark.color(QPalette::WindowText), QColor(0xF2, 0xEA, 0xE2));
    // Window, WindowText and Highlight match the dark canvas, textPrimary and ember values above.
    EXPECT_EQ(dark.color(QPalette::Highlight), QColor(0xE0, 0x63, 0x3F));
    const QPalette light = Theme::palette(ColorScheme::light);
    EXPECT_EQ(light.color(QPalette::Window), QColor(0xFC, 0xF8, 0xF5));
    // Base matches the light elevated token, and disabled Text matches the light textTertiary
    // token.
    EXPECT_EQ(light.color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(light.color(QPalette::Disabled, QPalette::Text), QColor(0x8C, 0x7B, 0x6B));
}

// The settings fields' rules as tables: scan roots, port and public URL as "Save" reads them, the
// masked token, the tunnel row, the appearance segment and the home folder written "~".
#include "core/settings/SettingsFields.hpp"
#include "core/config/LaunchAtLogin.hpp"

#include "core/reachability/HealthMonitor.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace settings;

// The table pins parseScanRoots: split on commas, trim spaces, tabs, no-break and em spaces but
// not a trailing line break, drop blank pieces, keep duplicates and inner spaces.
TEST(SettingsFields, ScanRootsSplitTrimAndDropBlanks)
{
    struct Case {
        const char* name;
        QString draft;
        QStringList want;
    };
    const Case kCases[] = {
        {"spaces, empty piece, trailing comma", QStringLiteral("  ~/Code , ,, /srv/repos\t, "), {"~/Code", "/srv/repos"}},
        {"bare comma", QStringLiteral("~/Code,/srv/repos"), {"~/Code", "/srv/repos"}},
        {"commas only", QStringLiteral(",,,"), {}},
        {"spaces only", QStringLiteral("   "), {}},
        {"empty", QString(), {}},
        {"no-break space trimmed", QStringLiteral("\u00A0/a\u2003"), {"/a"}},
        {"line breaks are not trimmed", QStringLiteral("/a\n"), {"/a\n"}},
        {"duplicates kept", QStringLiteral("/a, /a"), {"/a", "/a"}},
        {"inner spaces kept", QStringLiteral("/my repos/x"), {"/my repos/x"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseScanRoots(c.draft), c.want);
    }
    // scanRootsDraft is the reverse direction, joining with ", ".
    EXPECT_EQ(scanRootsDraft({"/a", "/b"}), QStringLiteral("/a, /b"));
}

// A port draft must be an optional "+" followed only by ASCII digits, with a value from 1 to
// 65535; leading zeros are fine ("0080" gives 80), surrounding spaces, signs alone, exponents and
// overflowing values are not.
TEST(SettingsFields, PortAcceptsOnlyAWholeNumberInRange)
{
    struct Case {
        const char* draft;
        std::optional<int> want;
    };
    const Case kCases[] = {
        {"65535", 65535},
        {"+9000", 9000},
        {"1", 1},
        {"0080", 80},
        {"65536", std::nullopt},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"+0", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {" 9876", std::nullopt},
        {"9876 ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"\u0661\u0662", std::nullopt}, // Arabic-Indic digits are not decimal digits here
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.draft);
        // fromUtf8 because the drafts are UTF-8 byte strings, including the non-ASCII digit case.
        EXPECT_EQ(parsePort(QString::fromUtf8(c.draft)), c.want);
    }
}

// nullopt means "write nothing": both an invalid draft and one whose value equals the current
// port; "+9876" parses to 9876, equals 9876, and is skipped.
TEST(SettingsFields, PortToSaveSkipsTheCurrentPort)
{
    EXPECT_EQ(portToSave(QStringLiteral("9876"), 9876), std::nullopt);
    EXPECT_EQ(portToSave(QStringLiteral("+9876"), 9876), std::nullopt);
    EXPECT_EQ(portToSave(QStringLiteral("8080"), 9876), 8080);
    EXPECT_EQ(portToSave(QStringLiteral("x"), 9876), std::nullopt);
}

// Three outcomes: nullopt writes nothing, an empty QString removes the URL, any other value is
// written as is; the draft is trimmed before being compared with the current value.
TEST(SettingsFields, PublicURLTrimmedAndWrittenOnlyWhenChanged)
{
    struct Case {
        const char* name;
        QString draft;
        QString current;
        std::optional<QString> want;
    };
    const Case kCases[] = {
        {"trimmed", QStringLiteral("  https://a.example \t"), QString(), QStringLiteral("https://a.example")},
        {"blank removes", QStringLiteral("   "), QStringLiteral("https://a.example"), QString()},
        {"unchanged", QStringLiteral(" https://a.example "), QStringLiteral("https://a.example"), std::nullopt},
        {"blank while none", QStringLiteral(" "), QString(), std::nullopt},
        {"not validated", QStringLiteral("not a url"), QString(), QStringLiteral("not a url")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(publicURLToSave(c.draft, c.current), c.want);
    }
}

// Up to 12 characters the token shows whole; beyond that it shows the first 6, eight bullets and
// the last 4, so a 48-character hex token becomes 6 + 8 + 4 = 18 characters.
TEST(SettingsFields, MaskedTokenCountsUserPerceivedCharacters)
{
    const QString twelve = QStringLiteral("abcdefghijkl");
    EXPECT_EQ(maskedToken(twelve), twelve);
    EXPECT_EQ(maskedToken(QStringLiteral("abcdefghijklm")),
              QStringLiteral("abcdef\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022jklm"));
    const QString hex48 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
    const QString masked = maskedToken(hex48);
    EXPECT_EQ(masked, QStringLiteral("012345\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022cdef"));
    EXPECT_EQ(masked.size(), 18);
    // A family emoji is one character of several code points: 12 characters stay whole, and
    // in a 13-character token it is kept intact at either end.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Counted as 1 + 11 = 12 characters, so it stays unmasked although the QString is longer.
    const QString twelveWithEmoji = family + QStringLiteral("bcdefghijkl");
    EXPECT_EQ(maskedToken(twelveWithEmoji), twelveWithEmoji);
    EXPECT_EQ(maskedToken(family + QStringLiteral("bcdefghijklm")),
              family + QStringLiteral("bcdef\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022jklm"));
    // 9 + 3 + 1 = 13 characters with the emoji last, so the kept tail of 4 is "jkl" plus the whole
    // emoji.
    EXPECT_EQ(maskedToken(QStringLiteral("abcdefghi") + QStringLiteral("jkl") + family),
              QStringLiteral("abcdef\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022jkl") + family);
    EXPECT_EQ(maskedToken(QString()), QString());
}

// Each tunnel state maps to one detail text and one Theme colour; the colour is compared by
// address, so tunnelColor must return a reference to the named Theme constant.
TEST(SettingsFields, TunnelRowTextAndDotByState)
{
    struct Case {
        const char* name;
        TunnelState state;
        QString detail;
        const ThemeColor* color;
    };
    const Case kCases[] = {
        {"running", TunnelState::running(QStringLiteral("https://x.trycloudflare.com")),
         QStringLiteral("Reachable from anywhere through the tunnel."), &Theme::sage},
        {"not installed", TunnelState::notInstalled(),
         QStringLiteral("Not installed. Put cloudflared in /usr/local/bin, then Restart. More in man tovi."),
         &Theme::amber},
        {"failed", TunnelState::failed(QStringLiteral("cloudflared not found <b>")),
         QStringLiteral("cloudflared not found <b>"), &Theme::rose},
        {"starting", TunnelState::starting(), QStringLiteral("Coming up\u2026"), &Theme::amber},
        {"stopped", TunnelState::stopped(), QStringLiteral("Stopped."), &Theme::amber},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tunnelDetail(c.state), c.detail);
        EXPECT_EQ(&tunnelColor(c.state), c.color);
    }
}

// The neutral mark belongs to notInstalled only; a failure prints the offending state's tunnel
// text.
TEST(SettingsFields, OnlyANotInstalledTunnelHasTheNeutralMark)
{
    EXPECT_TRUE(tunnelMarkNeutral(TunnelState::notInstalled()));
    for (const TunnelState& state :
         {TunnelState::running(QStringLiteral("https://x.trycloudflare.com")), TunnelState::failed(QStringLiteral("x")),
          TunnelState::starting(), TunnelState::stopped()})
        EXPECT_FALSE(tunnelMarkNeutral(state)) << HealthMonitor::tunnelText(state).toStdString();
}

TEST(SettingsFields, RowTexts)
{
    // indexDetail does not switch to a singular form: 1 gives "1 repos indexed".
    EXPECT_EQ(indexDetail(1), QStringLiteral("1 repos indexed"));
    EXPECT_EQ(indexDetail(0), QStringLiteral("0 repos indexed"));
    // Every login item status gives the same detail text.
    for (LoginItemStatus status : {LoginItemStatus::notRegistered, LoginItemStatus::enabled,
                                   LoginItemStatus::requiresApproval, LoginItemStatus::notFound})
        EXPECT_EQ(launchAtLoginDetail(status), QStringLiteral("Start Tovi in the tray when you log in."));
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(automaticUpdatesDetail(std::nullopt, now), QString::fromUtf8(kNotCheckedYet));
    // A check 300 seconds ago yields a "Last checked " text; no check yet yields kNotCheckedYet.
    EXPECT_TRUE(automaticUpdatesDetail(now.addSecs(-300), now).startsWith(QStringLiteral("Last checked ")));
}

// While the updater cannot run the switch shows off whatever is stored, takes no clicks and says
// why; otherwise it follows the stored setting and says when the last check was.
TEST(SettingsFields, AutomaticUpdatesRowTable)
{
    // One fixed `now` is passed to every call, so the expected texts compare exactly.
    const QDateTime now = QDateTime::currentDateTime();
    const QString off = QStringLiteral("Automatic updates are off in this build.");
    const QString notYet = QString::fromUtf8(kNotCheckedYet);
    struct Case {
        const char* name;
        std::optional<QString> unavailable;
        bool automatic;
        std::optional<QDateTime> lastChecked;
        AutomaticUpdatesRow want;
    };
    // Each expected row is the switch state, whether it takes clicks, and its detail text; while
    // unavailable, the stored value and the last check make no difference.
    const Case kCases[] = {
        {"cannot run, stored on", off, true, std::nullopt, {false, false, off}},
        {"cannot run, stored off, checked once", off, false, now.addSecs(-300), {false, false, off}},
        {"runs, on, never checked", std::nullopt, true, std::nullopt, {true, true, notYet}},
        {"runs, off", std::nullopt, false, std::nullopt, {false, true, notYet}},
        {"runs, checked",
         std::nullopt,
         true,
         now.addSecs(-300),
         {true, true, automaticUpdatesDetail(now.addSecs(-300), now)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(automaticUpdatesRow(c.unavailable, c.automatic, c.lastChecked, now), c.want);
    }
}

// Only the exact lower-case names match; "Dark" and an empty value give nullopt.
TEST(SettingsFields, AppearanceSegmentMatchesExactly)
{
    EXPECT_EQ(appearanceSegment(QStringLiteral("system")), QStringLiteral("system"));
    EXPECT_EQ(appearanceSegment(QStringLiteral("light")), QStringLiteral("light"));
    EXPECT_EQ(appearanceSegment(QStringLiteral("dark")), QStringLiteral("dark"));
    EXPECT_EQ(appearanceSegment(QStringLiteral("Dark")), std::nullopt);
    EXPECT_EQ(appearanceSegment(QString()), std::nullopt);
}

// Only a whole home-folder prefix becomes "~": "/home/anna/x" starts with the characters
// "/home/ann" but is left alone.
TEST(SettingsFields, TildePathWritesTheHomeFolderAsTilde)
{
    const QString home = QStringLiteral("/home/ann");
    EXPECT_EQ(tildePath(QStringLiteral("/home/ann/.local/state/Tovi"), home), QStringLiteral("~/.local/state/Tovi"));
    EXPECT_EQ(tildePath(QStringLiteral("/home/ann"), home), QStringLiteral("~"));
    EXPECT_EQ(tildePath(QStringLiteral("/home/anna/x"), home), QStringLiteral("/home/anna/x"));
    EXPECT_EQ(tildePath(QStringLiteral("/var/log"), home), QStringLiteral("/var/log"));
}

} // namespace
} // namespace tovi::app

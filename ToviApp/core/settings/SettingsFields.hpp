#pragma once
// The settings window's field rules, kept out of the widgets: how the scan-roots, port and public
// URL drafts are read when saved, how the token is masked, and what the tunnel, login-item,
// index and update rows say. Pure; any thread.
#include "core/design/Theme.hpp"
#include "core/reachability/TunnelState.hpp"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovi::app {

enum class LoginItemStatus;

namespace settings {

// Spaces and tabs (the Unicode space separators and U+0009); line breaks are not among them.
bool isHorizontalSpace(QChar c);
QString trimHorizontalSpace(const QString& text);

// Split at every ",", each piece trimmed of horizontal space, blank pieces dropped, order kept.
QStringList parseScanRoots(const QString& draft);
// The draft shown for stored roots: joined with ", ".
QString scanRootsDraft(const QStringList& roots);

// A port typed exactly: optional "+" or "-", then decimal digits only, within 64 bits, and
// within 1 to 65535. Anything else (spaces included) is nothing.
std::optional<int> parsePort(const QString& draft);
// The port a "Save" assigns: nothing when the draft is not a port or equals `current`.
std::optional<int> portToSave(const QString& draft, int current);

// The public URL a "Save" assigns (trimmed; empty removes the override), nothing when unchanged.
std::optional<QString> publicURLToSave(const QString& draft, const QString& current);

// A token of fewer than 13 user-perceived characters as it is, else its first 6, eight bullets
// and its last 4.
QString maskedToken(const QString& token);

// The "Tunnel" row's detail and its dot's colour.
QString tunnelDetail(const TunnelState& state);
const ThemeColor& tunnelColor(const TunnelState& state);
// True when the row shows Home's neutral mark instead of the dot: a tunnel not installed is a
// choice of setup (local network only), neither fine nor failing.
bool tunnelMarkNeutral(const TunnelState& state);

// "Launch at login": an autostart entry never waits for approval, so one text for every status.
QString launchAtLoginDetail(LoginItemStatus status);

// "<n> repos indexed" (no singular form).
QString indexDetail(int indexedProjectCount);

// "Last checked <relative time>", or the notice that no check has happened yet.
QString automaticUpdatesDetail(const std::optional<QDateTime>& lastCheckedAt, const QDateTime& now);
inline constexpr const char* kNotCheckedYet = "The updater hasn\u2019t checked for updates yet.";

// The "Automatic updates" row. While the updater cannot run (`unavailable` says what "Check for
// Updates" says then) the switch shows off, takes no clicks and the detail is that notice.
struct AutomaticUpdatesRow {
    bool on = false;
    bool enabled = true;
    QString detail;
    friend bool operator==(const AutomaticUpdatesRow&, const AutomaticUpdatesRow&) = default;
};
AutomaticUpdatesRow automaticUpdatesRow(const std::optional<QString>& unavailable, bool automaticallyChecks,
                                        const std::optional<QDateTime>& lastCheckedAt, const QDateTime& now);

// The appearance picker's segment values; a stored value outside them selects none.
inline constexpr const char* kAppearanceValues[] = {"system", "light", "dark"};
std::optional<QString> appearanceSegment(const QString& stored);

// `path` with the home folder written "~" (the folder itself, or followed by "/").
QString tildePath(const QString& path, const QString& home);

} // namespace settings
} // namespace tovi::app

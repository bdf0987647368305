#pragma once
// The Home section's decisions, kept out of the widgets: the greeting by the hour of the minute
// clock, the ambient line, the feed (the newest run of each note, at most 40, grouped by day), the
// stats rows, the health title, colour and dot, the three status lines and whether the empty
// state offers "Connect Phone". Pure; any thread.
#include "core/archive/ArchiveStats.hpp"
#include "core/archive/DayGroup.hpp"
#include "core/design/Theme.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "core/reachability/TunnelState.hpp"
#include "core/server/ServerStatusReader.hpp"
#include "store/NoteStore.hpp"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>
#include <vector>

namespace tovi::app {

namespace HomeModel {

inline constexpr std::size_t kFeedLimit = 40;
inline constexpr const char* kListening = "Listening for notes from your phone.";

// "Good morning" 5-11, "Good afternoon" 12-16, "Good evening" 17-21, else "Welcome back".
QString greeting(const QDateTime& minute, const QTimeZone& zone);

struct AmbientLine {
    QString text;
    bool live = false; // the relative text (tabular digits, rebuilt every minute)
    bool operator==(const AmbientLine&) const = default;
};
AmbientLine ambientLine(const std::optional<SystemTime>& lastActed, const QDateTime& now);
// The same while the daemon may not be listening: without it, no "Listening…" (an empty line).
AmbientLine ambientLine(const std::optional<SystemTime>& lastActed, const QDateTime& now, bool daemonRunning);

// The daemon counts as not running when its server failed, or stopped while nothing is starting it.
bool daemonRunning(const ServerStatus& server, const HealthMonitor::OverallStatus& health);
inline constexpr const char* kDaemonNotRunning = "Daemon not running";

// The first (newest) run of each note, at most 40, in list order.
std::vector<NoteRunPair> feed(const std::vector<NoteRunPair>& recentRuns);
std::vector<DayGroup> feedGroups(const std::vector<NoteRunPair>& recentRuns, const QDateTime& now, const QTimeZone& zone,
                                 const QLocale& locale);

struct StatRow {
    QString value;
    QString caption;
    std::optional<QString> delta;
    bool operator==(const StatRow&) const = default;
};
std::array<StatRow, 3> statRows(const ArchiveStats& stats);

struct StatusLook {
    QString title;
    const ThemeColor* color = nullptr;
    bool breathing = false;
};
StatusLook statusLook(const HealthMonitor::OverallStatus& status);

struct StatusLine {
    bool ok = false;
    QString label;
    bool neutral = false; // neither fine nor wanting: a plain mark instead of the check or the circle
    bool operator==(const StatusLine&) const = default;
};
// Whether a rendezvous service is configured: without one, pairing and phone lists come only from
// the local network and the service's "paired" status never arrives.
enum class RendezvousPresence { configured, absent };
inline constexpr const char* kNoRendezvousPhoneLine = "Pairing on this network";

QString phoneLine(const QList<std::optional<QString>>& phoneNames, std::optional<bool> paired,
                  RendezvousPresence rendezvous = RendezvousPresence::configured);
// The status card's first line while the daemon is not running (its reason stays in the banner).
std::optional<StatusLine> daemonLine(bool daemonRunning);
// Tunnel, phone, projects.
std::array<StatusLine, 3> statusLines(const TunnelState& tunnel, std::optional<bool> paired,
                                      const QList<std::optional<QString>>& phoneNames, int indexedProjects,
                                      RendezvousPresence rendezvous = RendezvousPresence::configured);

// The empty state offers "Connect Phone" unless a phone is known to be paired.
bool offersConnectPhone(std::optional<bool> paired);

} // namespace HomeModel

} // namespace tovi::app

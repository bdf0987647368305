/*
 * Computes the Home section's texts, colours and lists from plain inputs and keeps no state. The
 * functions are independent: feedGroups passes feed's result to DayGroup::group, and the
 * three-argument ambientLine refines the two-argument one.
 */
#include "core/mainwindow/HomeModel.hpp"

#include "core/archive/ArchiveTime.hpp"
#include "core/base/Fmt.hpp"

#include <unordered_set>

namespace tovi::app::HomeModel {

QString greeting(const QDateTime& minute, const QTimeZone& zone)
{
    // The hour is taken in the given zone, not the QDateTime's own. For example, 16:59 gives
    // afternoon, 17:00 gives evening, and 22:00 to 4:59 gives "Welcome back".
    const int hour = minute.toTimeZone(zone).time().hour();
    if (hour >= 5 && hour <= 11)
        return QStringLiteral("Good morning");
    if (hour >= 12 && hour <= 16)
        return QStringLiteral("Good afternoon");
    if (hour >= 17 && hour <= 21)
        return QStringLiteral("Good evening");
    return QStringLiteral("Welcome back");
}

AmbientLine ambientLine(const std::optional<SystemTime>& lastActed, const QDateTime& now)
{
    std::optional<QDateTime> date;
    if (lastActed)
        date = toDateTime(*lastActed);
    // A relative text from Fmt::ambient is live. When Fmt::ambient gives nothing, the fixed
    // listening text is used with live false.
    if (std::optional<QString> text = Fmt::ambient(date, now))
        return {*text, true};
    return {QString::fromUtf8(kListening), false};
}

AmbientLine ambientLine(const std::optional<SystemTime>& lastActed, const QDateTime& now, bool daemonRunning)
{
    AmbientLine line = ambientLine(lastActed, now);
    // Only the fixed listening text is cleared: a relative text stays even when the daemon is
    // down.
    if (!daemonRunning && !line.live)
        line.text.clear();
    return line;
}

bool daemonRunning(const ServerStatus& server, const HealthMonitor::OverallStatus& health)
{
    // A failed server always counts as down. A stopped one counts as running only while the health
    // verdict says starting.
    switch (server.state) {
    case ServerState::failed:
        return false;
    case ServerState::stopped:
        // Before the start-up task starts it, the verdict says starting.
        return health.kind() == HealthMonitor::OverallStatus::Kind::starting;
    case ServerState::starting:
    case ServerState::running:
        break;
    }
    // Reached only by starting and running.
    return true;
}

std::optional<StatusLine> daemonLine(bool daemonRunning)
{
    if (daemonRunning)
        return std::nullopt;
    return StatusLine{false, QString::fromUtf8(kDaemonNotRunning)};
}

std::vector<NoteRunPair> feed(const std::vector<NoteRunPair>& recentRuns)
{
    std::vector<NoteRunPair> out;
    std::unordered_set<std::string> seen;
    for (const NoteRunPair& entry : recentRuns) {
        // Checked before each insert, so the limit counts kept entries, not scanned ones. For
        // example, 50 runs spread over 3 notes give 3 entries.
        if (out.size() == kFeedLimit)
            break;
        // insert(...).second is true only the first time an id is seen, so the earliest entry in
        // list order wins.
        if (seen.insert(entry.note.id).second)
            out.push_back(entry);
    }
    return out;
}

std::vector<DayGroup> feedGroups(const std::vector<NoteRunPair>& recentRuns, const QDateTime& now, const QTimeZone& zone,
                                 const QLocale& locale)
{
    return DayGroup::group(feed(recentRuns), now, zone, locale);
}

std::array<StatRow, 3> statRows(const ArchiveStats& stats)
{
    std::optional<QString> delta;
    // The delta appears only with at least one run this week: for example, 3 gives "3 this week".
    if (stats.runsThisWeek >= 1)
        delta = QString::number(stats.runsThisWeek) + QStringLiteral(" this week");
    // A zero or negative total shows "0s" and is not passed to Fmt::duration.
    const QString active = stats.totalDurationMs >= 1 ? Fmt::duration(stats.totalDurationMs) : QStringLiteral("0s");
    return {StatRow{QString::number(stats.totalRuns), QStringLiteral("runs"), delta},
            StatRow{active, QStringLiteral("active time"), std::nullopt},
            StatRow{Fmt::dollars(stats.totalCostUsd), QStringLiteral("total spend"), std::nullopt}};
}

StatusLook statusLook(const HealthMonitor::OverallStatus& status)
{
    using Kind = HealthMonitor::OverallStatus::Kind;
    switch (status.kind()) {
    case Kind::amber:
        return {QStringLiteral("Recovering"), &Theme::amber, false};
    case Kind::red:
        return {QStringLiteral("Needs attention"), &Theme::rose, false};
    case Kind::green:
        return {QStringLiteral("All systems go"), &Theme::sage, false};
    case Kind::starting:
        return {QStringLiteral("Starting up"), &Theme::amber, true};
    }
    // Covers a Kind value outside the listed enumerators.
    return {QStringLiteral("Starting up"), &Theme::amber, true};
}

QString phoneLine(const QList<std::optional<QString>>& phoneNames, std::optional<bool> paired,
                  RendezvousPresence rendezvous)
{
    // An absent rendezvous service overrides both the names and the paired status.
    if (rendezvous == RendezvousPresence::absent)
        return QString::fromUtf8(kNoRendezvousPhoneLine);
    // Only the first name decides. When it is missing or empty, the later names are ignored and
    // the paired status is used instead. ["A", none, "B"] gives "A +2".
    if (!phoneNames.isEmpty() && phoneNames.first() && !phoneNames.first()->isEmpty()) {
        if (phoneNames.size() == 1)
            return *phoneNames.first();
        return *phoneNames.first() + QStringLiteral(" +") + QString::number(phoneNames.size() - 1);
    }
    // Both unknown (nullopt) and false give "No phone paired".
    if (paired == true)
        return QStringLiteral("Phone paired");
    return QStringLiteral("No phone paired");
}

std::array<StatusLine, 3> statusLines(const TunnelState& tunnel, std::optional<bool> paired,
                                      const QList<std::optional<QString>>& phoneNames, int indexedProjects,
                                      RendezvousPresence rendezvous)
{
    const bool reachable = tunnel.kind() == TunnelState::Kind::running;
    StatusLine tunnelLine{reachable, reachable ? QStringLiteral("Reachable anywhere") : QStringLiteral("Tunnel offline")};
    // A missing tunnel program replaces the offline line with a neutral one.
    if (tunnel.kind() == TunnelState::Kind::notInstalled)
        tunnelLine = StatusLine{false, QStringLiteral("Local network only"), true};
    // The phone line's ok flag follows paired == true only, even when a name is shown.
    return {tunnelLine, StatusLine{paired == true, phoneLine(phoneNames, paired, rendezvous)},
            StatusLine{indexedProjects > 0, QString::number(indexedProjects) + QStringLiteral(" projects indexed")}};
}

// An unknown pairing state counts as not paired, so the offer is shown.
bool offersConnectPhone(std::optional<bool> paired) { return paired != true; }

} // namespace tovi::app::HomeModel

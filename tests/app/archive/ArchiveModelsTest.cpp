// Table tests of the archive sections' pure decisions: day groups, the Deliverables filter and
// texts, the Activity filter and panels, and the Home greeting, feed, stats and status.
#include "core/archive/ActivityModel.hpp"
#include "core/archive/DayGroup.hpp"
#include "core/archive/DeliverableRowsModel.hpp"
#include "core/archive/DeliverablesModel.hpp"
#include "core/mainwindow/HomeModel.hpp"

#include "app/archive/ArchiveFixture.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using archivetest::utc;

// A fixed locale and zones, so labels and dates do not depend on the machine running the tests.
const QLocale kEnUs(QLocale::English, QLocale::UnitedStates);
const QTimeZone kUtc(QByteArrayLiteral("UTC"));
// A zone behind UTC with daylight-saving changes, used where the zone moves the day or the hour.
const QTimeZone kNewYork(QByteArrayLiteral("America/New_York"));

// Builds a pair whose note title is "Title " plus the note id, with a sample run starting at
// `start` and ending with `exit`.
NoteRunPair entry(const std::string& noteId, const std::string& runId, const QDateTime& start, std::int32_t exit = 0)
{
    NoteRunPair e;
    e.note.id = noteId;
    e.note.title = "Title " + noteId;
    e.run = archivetest::makeRun(runId, start, exit);
    return e;
}

// Reduces entries to their run ids in order, so lists compare as plain vectors.
std::vector<std::string> runIds(const std::vector<NoteRunPair>& entries)
{
    std::vector<std::string> ids;
    for (const auto& e : entries)
        ids.push_back(e.run.id);
    return ids;
}

// --- day groups ---

TEST(DayGroup, LabelsByCalendarDayOfTheZone)
{
    struct Case {
        const char* name;
        QDateTime start;
        QDateTime now;
        QTimeZone zone;
        QString want;
    };
    // Older days read as weekday, day and month, and a day a year back gets the same form with no
    // year.
    const Case kCases[] = {
        {"today 00:01", utc(2026, 12, 12, 0, 1), utc(2026, 12, 12, 9), kUtc, "Today"},
        {"yesterday 23:59", utc(2026, 12, 11, 23, 59), utc(2026, 12, 12, 9), kUtc, "Yesterday"},
        {"five days ago", utc(2026, 12, 7, 12), utc(2026, 12, 12, 9), kUtc, "Monday, 7 Dec"},
        {"a year back keeps no year", utc(2025, 12, 8, 12), utc(2026, 12, 12, 9), kUtc, "Monday, 8 Dec"},
        // 03:30 UTC on the 12th is still the 11th in New York.
        {"zone moves the day", utc(2026, 12, 12, 3, 30), utc(2026, 12, 12, 9), kNewYork, "Yesterday"},
        // The day the clocks go forward is 23 hours long: 00:30 local then, 00:10 local the next day.
        {"across spring forward", utc(2026, 3, 8, 5, 30), utc(2026, 3, 9, 4, 10), kNewYork, "Yesterday"},
        // The day the clocks go back is 25 hours long: 00:30 EDT and 23:50 EST are one day.
        {"across fall back", utc(2026, 11, 1, 4, 30), utc(2026, 11, 2, 4, 50), kNewYork, "Today"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The label depends on the start, "now", the zone and the locale together.
        EXPECT_EQ(DayGroup::labelFor(c.start, c.now, c.zone, kEnUs), c.want);
    }
}

TEST(DayGroup, GroupsKeepFirstOccurrenceAndListOrder)
{
    const QDateTime now = utc(2026, 12, 12, 9);
    // Note "a" has runs both today and yesterday: each run goes to its own day's group, and groups
    // and entries keep the list's order.
    const std::vector<NoteRunPair> list = {
        entry("a", "t1", utc(2026, 12, 12, 8)),      entry("b", "t2", utc(2026, 12, 12, 0, 1)),
        entry("a", "y1", utc(2026, 12, 11, 23, 59)), entry("c", "o1", utc(2026, 12, 7, 10)),
        entry("c", "o2", utc(2026, 12, 7, 9)),
    };
    const auto groups = DayGroup::group(list, now, kUtc, kEnUs);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].label, "Today");
    EXPECT_EQ(runIds(groups[0].entries), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(groups[1].label, "Yesterday");
    EXPECT_EQ(groups[2].label, "Monday, 7 Dec");
    EXPECT_EQ(runIds(groups[2].entries), (std::vector<std::string>{"o1", "o2"}));
    // An empty list gives no groups at all.
    EXPECT_TRUE(DayGroup::group({}, now, kUtc, kEnUs).empty());
}

// --- Deliverables ---

ArtifactsLibrary::Item item(const std::string& runId, const std::string& id, const std::string& kind,
                            const std::string& name, const QString& title, std::int64_t size = 10)
{
    // Every item has note id "n" and was created on 8 Dec at 10:00 UTC; the size defaults to 10
    // bytes.
    ArtifactsLibrary::Item it;
    it.entry.id = id;
    it.entry.runId = runId;
    it.entry.noteId = "n";
    it.entry.kind = kind;
    it.entry.name = name;
    it.entry.size = size;
    it.entry.createdAt = toSystemTime(utc(2026, 12, 8, 10));
    it.noteTitle = title;
    return it;
}

TEST(DeliverablesModel, KindTabsAndSearch)
{
    const std::vector<ArtifactsLibrary::Item> items = {
        item("r1", "report.html", "html", "report.html", "Deploy notes"),
        item("r1", "diff", "diff", "changes.diff", "Deploy notes"),
        item("r2", "diff", "diff", "changes.diff", "<b>x</b>"),
        item("r2", "shot.png", "image", "shot.png", "Screens"),
        item("r3", "notes.txt", "file", "notes.txt", "Diffing tools"),
        item("r4", "odd", "answer", "answer.md", "Misc"),
        item("r5", "a  b.txt", "file", "a  b.txt", "ghost-id"),
    };
    // The keys are built once from the items and reused for every case; filtered answers with
    // indices into `items`.
    const auto keys = DeliverablesModel::searchKeys(items);
    using K = DeliverablesModel::KindFilter;
    struct Case {
        const char* name;
        K kind;
        QString query;
        std::vector<int> want;
    };
    // Item 5 has kind "answer", which no tab but All shows; a query matches names and note titles,
    // not kinds, and is compared as typed, with no trimming of spaces and markup kept as text.
    const Case kCases[] = {
        {"all, no query", K::all, "", {0, 1, 2, 3, 4, 5, 6}},
        {"pages are html only", K::html, "", {0}},
        {"files are kind file only", K::file, "", {4, 6}},
        {"diffs", K::diff, "", {1, 2}},
        {"images", K::image, "", {3}},
        {"diff under all: names and titles, never the kind", K::all, "diff", {1, 2, 4}},
        {"image matches no name or title", K::all, "image", {}},
        {"capitals find lower case", K::all, "REPORT", {0}},
        {"mixed-case title", K::all, "deploy", {0, 1}},
        {"query and tab together", K::diff, "deploy", {1}},
        {"the missing note's id", K::all, "ghost-id", {6}},
        {"two spaces as typed", K::all, "  ", {6}},
        {"markup is text", K::all, "<b>", {2}},
        {"nothing", K::all, "zzz", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeliverablesModel::filtered(keys, c.kind, c.query), c.want);
    }
}

// A keystroke narrows and widens the rows without a reset and without copying an item: the rows
// that stay are the very items published, and a persistent index on one follows it. A publication
// with a changed item redraws its row; one with the same items changes nothing.
TEST(DeliverableRowsModel, FilterChangesMoveRowsAndCopyNoItem)
{
    std::vector<ArtifactsLibrary::Item> items = {
        item("r1", "report.html", "html", "report.html", "Deploy"), item("r1", "diff", "diff", "changes.diff", "Deploy"),
        item("r2", "diff", "diff", "changes.diff", "Fix"),          item("r2", "shot.png", "image", "shot.png", "Fix"),
        item("r3", "notes.txt", "file", "notes.txt", "Docs"),
    };
    DeliverableRowsModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Publishing hands over the items, and show picks which published indices become rows.
    model.publish(items);
    model.show({0, 1, 2, 3, 4});
    ASSERT_EQ(model.rowCount(), 5);
    // A raw pointer and a persistent index to the shot.png row, checked after each later step.
    const ArtifactsLibrary::Item* shot = model.itemAt(3);
    const QPersistentModelIndex shotIndex(model.index(3));

    // Only items 1 and 3 remain, so row 0 is r1's changes.diff and the shot moves to row 1.
    model.show({1, 3}); // a keystroke
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.itemAt(1), shot) << "the row that stays holds the published item, not a copy";
    EXPECT_EQ(shotIndex.row(), 1);
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("changes.diff"));
    // Rows are found by "runId/id"; r2's diff is hidden, so its key gives -1.
    EXPECT_EQ(model.rowOf("r1/diff"), 0);
    EXPECT_EQ(model.rowOf("r2/diff"), -1);

    model.show({0, 1, 2, 3, 4}); // erased
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.itemAt(3), shot);
    EXPECT_EQ(shotIndex.row(), 3);
    // A row past the end gives nullptr.
    EXPECT_EQ(model.itemAt(7), nullptr);

    model.publish(items); // the same items again: nothing to redraw
    model.show({0, 1, 2, 3, 4});
    // Republishing equal items emits no dataChanged.
    EXPECT_EQ(changed.count(), 0);
    items[3].noteTitle = QStringLiteral("Fixed"); // a note renamed
    model.publish(items);
    model.show({0, 1, 2, 3, 4});
    // One renamed note title gives exactly one dataChanged, for row 3 only, and no reset happens
    // anywhere in the test.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
    EXPECT_EQ(model.itemAt(3)->noteTitle, QStringLiteral("Fixed"));
    EXPECT_EQ(shotIndex.row(), 3);
    EXPECT_EQ(resets.count(), 0);
}

TEST(DeliverablesModel, ContentSubtitleSymbolsMetaAndTitle)
{
    using C = DeliverablesModel::Content;
    // The first argument is the total and the second the matches: nothing stored, nothing
    // matching, or a list.
    EXPECT_EQ(DeliverablesModel::content(0, 0), C::noDeliverables);
    EXPECT_EQ(DeliverablesModel::content(3, 0), C::nothingMatches);
    EXPECT_EQ(DeliverablesModel::content(3, 1), C::list);

    struct Sub {
        std::size_t count;
        std::int64_t bytes;
        QString want;
    };
    // Under 1 KB the size is given in bytes; 1,200 bytes read as "1 KB"; the count is of rows
    // while the bytes are of stored content.
    const Sub kSubs[] = {
        {0, 0, "0 artifacts · Zero KB stored"},
        {1, 512, "1 artifact · 512 bytes stored"},
        {2, 1200, "2 artifacts · 1 KB stored"}, // two rows sharing 1,200 bytes of content
    };
    for (const Sub& s : kSubs)
        EXPECT_EQ(DeliverablesModel::subtitle(s.count, s.bytes), s.want);

    EXPECT_EQ(DeliverablesModel::kindSymbol("diff"), "plusminus");
    EXPECT_EQ(DeliverablesModel::kindSymbol("html"), "safari");
    EXPECT_EQ(DeliverablesModel::kindSymbol("image"), "photo");
    EXPECT_EQ(DeliverablesModel::kindSymbol("file"), "doc");
    EXPECT_EQ(DeliverablesModel::kindSymbol("answer"), "doc");

    // 2,400,000 bytes read as "2.4 MB", so a megabyte here is 1,000,000 bytes.
    const auto it = item("r1", "report.html", "html", "report.html", "T", 2'400'000);
    EXPECT_EQ(DeliverablesModel::metaText(it.entry, kUtc, kEnUs), "html · 2.4 MB · 8 Dec");
    auto late = it;
    // 02:00 UTC is 21:00 the day before in New York, so the date shown is the zone's.
    late.entry.createdAt = toSystemTime(utc(2026, 12, 8, 2)); // the 7th in New York
    EXPECT_EQ(DeliverablesModel::metaText(late.entry, kNewYork, kEnUs), "html · 2.4 MB · 7 Dec");

    // The name goes between curly quotes; with no item the title is generic.
    EXPECT_EQ(DeliverablesModel::deleteTitle(it), QString::fromUtf8("Delete \u201creport.html\u201d?"));
    EXPECT_EQ(DeliverablesModel::deleteTitle(std::nullopt), "Delete artifact?");

    QStringList labels;
    // Tab labels follow kKindFilters' order.
    for (auto kind : DeliverablesModel::kKindFilters)
        labels << DeliverablesModel::tabLabel(kind);
    EXPECT_EQ(labels, (QStringList{"All", "Files", "Images", "Pages", "Diffs"}));
}

// --- Activity ---

TEST(ActivityModel, OutcomeAndSearchTogether)
{
    const QDateTime t = utc(2026, 12, 12, 8);
    // Every run starts at the same time, and every response contains "DEPLOY", so a match on the
    // response alone would show up.
    auto withText = [&](const std::string& id, const std::string& prompt, const std::string& project,
                        const std::string& title, std::int32_t exit) {
        NoteRunPair e = entry("n-" + id, id, t, exit);
        e.run.prompt = prompt;
        e.run.project = project;
        e.note.title = title;
        e.run.response = "we will DEPLOY later";
        return e;
    };
    // Exit code -1 counts as failed, just as 1 does.
    const std::vector<NoteRunPair> runs = {
        withText("p", "please deploy it", "web", "Misc", 0),
        withText("j", "fix", "deploy-tools", "Misc", 1),
        withText("t", "fix", "web", "Deploy notes", -1),
        withText("r", "nothing here", "web", "Misc", 0), // only its response says deploy
        withText("s", "two  spaces", "web", "Misc", 0),
    };
    using F = ActivityModel::Filter;
    struct Case {
        const char* name;
        F filter;
        QString query;
        std::vector<std::string> want;
    };
    // Search covers prompt, project and note title in any letter case; run r matches only through
    // its response and so stays out.
    const Case kCases[] = {
        {"all", F::all, "", {"p", "j", "t", "r", "s"}},
        {"succeeded is exit 0", F::succeeded, "", {"p", "r", "s"}},
        {"failed is any other code", F::failed, "", {"j", "t"}},
        {"DEPLOY: prompt, project, title, never the response", F::all, "DEPLOY", {"p", "j", "t"}},
        {"two spaces as typed", F::all, "  ", {"s"}},
        {"tab and query together", F::succeeded, "deploy", {"p"}},
        {"failed and a miss", F::failed, "spaces", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runIds(ActivityModel::filtered(runs, c.filter, c.query)), c.want);
    }
}

TEST(ActivityModel, PanelsAndProof)
{
    using P = ActivityModel::Panel;
    // Arguments are the total and the shown count, as in DeliverablesModel::content.
    EXPECT_EQ(ActivityModel::panel(0, 0), P::noRuns);
    EXPECT_EQ(ActivityModel::panel(4, 0), P::nothingMatches);
    EXPECT_EQ(ActivityModel::panel(4, 2), P::list);
    EXPECT_EQ(ActivityModel::nothingMatchesProof(""), "No runs under this filter.");
    // An empty query names the filter instead; otherwise the query is quoted as typed, its case
    // and trailing space kept.
    EXPECT_EQ(ActivityModel::nothingMatchesProof("DePloy "), QString::fromUtf8("Nothing matches \u201cDePloy \u201d."));
}

// --- Home ---

TEST(HomeModel, GreetingByHour)
{
    struct Case {
        int h, m;
        QString want;
    };
    // Boundaries by minute: 05:00 to 11:59 morning, 12:00 to 16:59 afternoon, 17:00 to 21:59
    // evening, and 22:00 to 04:59 "Welcome back".
    const Case kCases[] = {{4, 59, "Welcome back"},   {5, 0, "Good morning"},     {11, 59, "Good morning"},
                           {12, 0, "Good afternoon"}, {16, 59, "Good afternoon"}, {17, 0, "Good evening"},
                           {21, 59, "Good evening"},  {22, 0, "Welcome back"},    {0, 0, "Welcome back"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.want.toStdString() + " at " + std::to_string(c.h) + ":" + std::to_string(c.m));
        EXPECT_EQ(HomeModel::greeting(utc(2026, 12, 12, c.h, c.m), kUtc), c.want);
    }
    // The hour is the zone's: 14:00 UTC is 09:00 in New York.
    EXPECT_EQ(HomeModel::greeting(utc(2026, 12, 12, 14), kNewYork), "Good morning");
}

TEST(HomeModel, AmbientLine)
{
    const QDateTime now = utc(2026, 12, 12, 9);
    // No last note gives the listening line, not live; 30 seconds ago reads "Acting now" and 90
    // seconds ago the "Last note acted" text, both live.
    EXPECT_EQ(HomeModel::ambientLine(std::nullopt, now),
              (HomeModel::AmbientLine{"Listening for notes from your phone.", false}));
    EXPECT_EQ(HomeModel::ambientLine(toSystemTime(now.addSecs(-30)), now), (HomeModel::AmbientLine{"Acting now", true}));
    const auto later = HomeModel::ambientLine(toSystemTime(now.addSecs(-90)), now);
    EXPECT_TRUE(later.live);
    EXPECT_TRUE(later.text.startsWith("Last note acted ")) << later.text.toStdString();
}

TEST(HomeModel, FeedKeepsTheNewestRunOfEachNoteUpTo40)
{
    const QDateTime now = utc(2026, 12, 12, 9);
    std::vector<NoteRunPair> runs;
    // 45 notes with one run each, the newest first, one minute apart; the feed keeps the first 40,
    // r0 to r39.
    for (int i = 0; i < 45; ++i)
        runs.push_back(entry("n" + std::to_string(i), "r" + std::to_string(i), now.addSecs(-60 * (i + 1))));
    const auto feed = HomeModel::feed(runs);
    ASSERT_EQ(feed.size(), 40u);
    EXPECT_EQ(feed.front().run.id, "r0");
    EXPECT_EQ(feed.back().run.id, "r39");

    const std::vector<NoteRunPair> three = {entry("a", "a3", now.addSecs(-10)), entry("b", "b1", now.addSecs(-20)),
                                            entry("a", "a2", now.addSecs(-30)), entry("a", "a1", now.addSecs(-40))};
    // Note a's three runs collapse to its newest, a3; b1 stays, and the list's order is kept.
    EXPECT_EQ(runIds(HomeModel::feed(three)), (std::vector<std::string>{"a3", "b1"}));

    const std::vector<NoteRunPair> edge = {entry("t", "today", utc(2026, 12, 12, 0, 1)),
                                           entry("y", "yesterday", utc(2026, 12, 11, 23, 59))};
    // Two runs two minutes apart across midnight fall into two groups.
    const auto groups = HomeModel::feedGroups(edge, now, kUtc, kEnUs);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].label, "Today");
    EXPECT_EQ(groups[1].label, "Yesterday");
}

TEST(HomeModel, StatRows)
{
    ArchiveStats none;
    // Empty stats still give three rows: zero runs, "0s" and "$0.00", none with a detail.
    const auto empty = HomeModel::statRows(none);
    EXPECT_EQ(empty[0], (HomeModel::StatRow{"0", "runs", std::nullopt}));
    EXPECT_EQ(empty[1], (HomeModel::StatRow{"0s", "active time", std::nullopt}));
    EXPECT_EQ(empty[2], (HomeModel::StatRow{"$0.00", "total spend", std::nullopt}));

    ArchiveStats some;
    some.totalRuns = 12;
    some.runsThisWeek = 2;
    // 3,725,000 ms is 1 h 2 min 5 s, shown as "1h 2m" with the seconds dropped; runsThisWeek
    // becomes the runs row's detail.
    some.totalDurationMs = 3'725'000;
    some.totalCostUsd = 3.5;
    const auto rows = HomeModel::statRows(some);
    EXPECT_EQ(rows[0], (HomeModel::StatRow{"12", "runs", QString("2 this week")}));
    EXPECT_EQ(rows[1].value, "1h 2m");
    EXPECT_EQ(rows[2].value, "$3.50");
}

TEST(HomeModel, HealthTitleColourAndDot)
{
    using S = HealthMonitor::OverallStatus;
    struct Case {
        S status;
        QString title;
        const ThemeColor* color;
        bool breathing;
    };
    // Amber and starting share the amber colour, and only starting breathes; colours compare by
    // the address of the Theme constant.
    const Case kCases[] = {
        {S::amber("tunnel"), "Recovering", &Theme::amber, false},
        {S::red("daemon"), "Needs attention", &Theme::rose, false},
        {S::green(), "All systems go", &Theme::sage, false},
        {S::starting(), "Starting up", &Theme::amber, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title.toStdString());
        const auto look = HomeModel::statusLook(c.status);
        EXPECT_EQ(look.title, c.title);
        EXPECT_EQ(look.color, c.color);
        EXPECT_EQ(look.breathing, c.breathing);
    }
}

TEST(HomeModel, StatusLines)
{
    using Names = QList<std::optional<QString>>;
    struct Case {
        const char* name;
        TunnelState tunnel;
        std::optional<bool> paired;
        Names phones;
        int projects;
        std::array<HomeModel::StatusLine, 3> want;
    };
    // Only a running tunnel reads "Reachable anywhere", and a missing tunnel program gives "Local
    // network only" with its third flag set. The first phone's name is shown with "+N" for the
    // rest, even when pairing is unknown. A nameless or empty first name falls back to the paired
    // state. The projects line is lit only for a count above zero, and its noun never changes with
    // the count.
    const Case kCases[] = {
        {"starting tunnel, nothing known",
         TunnelState::starting(),
         std::nullopt,
         {},
         0,
         {{{false, "Tunnel offline"}, {false, "No phone paired"}, {false, "0 projects indexed"}}}},
        {"running, paired, no list yet",
         TunnelState::running("https://x"),
         true,
         {},
         1,
         {{{true, "Reachable anywhere"}, {true, "Phone paired"}, {true, "1 projects indexed"}}}},
        {"three phones",
         TunnelState::stopped(),
         true,
         {QString("Work phone"), QString("B"), std::nullopt},
         12,
         {{{false, "Tunnel offline"}, {true, "Work phone +2"}, {true, "12 projects indexed"}}}},
        {"named phone while unknown",
         TunnelState::failed("x"),
         std::nullopt,
         {QString("Pixel")},
         0,
         {{{false, "Tunnel offline"}, {false, "Pixel"}, {false, "0 projects indexed"}}}},
        {"nameless first phone, paired",
         TunnelState::stopped(),
         true,
         {std::nullopt, QString("Named")},
         0,
         {{{false, "Tunnel offline"}, {true, "Phone paired"}, {false, "0 projects indexed"}}}},
        {"empty first name, not paired",
         TunnelState::stopped(),
         false,
         {QString(""), QString("Named")},
         0,
         {{{false, "Tunnel offline"}, {false, "No phone paired"}, {false, "0 projects indexed"}}}},
        {"no tunnel program",
         TunnelState::notInstalled(),
         true,
         {QString("Pixel")},
         3,
         {{{false, "Local network only", true}, {true, "Pixel"}, {true, "3 projects indexed"}}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeModel::statusLines(c.tunnel, c.paired, c.phones, c.projects), c.want);
    }
    // Without a rendezvous service the phone line says where phones pair, whatever is known.
    const auto absent = HomeModel::RendezvousPresence::absent;
    // With no rendezvous service, the phone line reads "Pairing on this network", unlit, whether
    // pairing is unknown or false, while the tunnel line is unchanged.
    for (const std::optional<bool> paired : {std::optional<bool>(), std::optional<bool>(false)}) {
        const auto lines = HomeModel::statusLines(TunnelState::running("https://x"), paired, {}, 2, absent);
        EXPECT_EQ(lines[1], (HomeModel::StatusLine{false, "Pairing on this network"}));
        EXPECT_EQ(lines[0], (HomeModel::StatusLine{true, "Reachable anywhere"}));
    }
    // The pairing line replaces even a named, paired phone.
    EXPECT_EQ(HomeModel::phoneLine({QString("Pixel")}, true, absent), QStringLiteral("Pairing on this network"));
    // Connecting a phone is offered unless pairing is known to be true.
    EXPECT_TRUE(HomeModel::offersConnectPhone(std::nullopt));
    EXPECT_TRUE(HomeModel::offersConnectPhone(false));
    EXPECT_FALSE(HomeModel::offersConnectPhone(true));
}

} // namespace
} // namespace tovi::app

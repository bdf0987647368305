/*
 * Checks the pure helpers behind the Phones section (activity, names, symbols and platform labels,
 * secondary and summary lines, layout choice, received rows, disconnect text) against the fixed
 * minute kMinute, using phones and runs built by hand relative to it. The two row models are
 * checked through their Qt model signals, so an update is proven to insert, remove or change rows
 * in place rather than reset. The fixture tests drive PhonesModel against the fake rendezvous
 * service: disconnect revokes the install id before the DELETE and keeps the row until a new list
 * arrives, a second reset sends nothing, and the model's minute moves on a 30-second beat only
 * while shown and jumps to now whenever the list changes.
 */
#include "core/pairing/PhonesModel.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/base/Fmt.hpp"
#include "core/pairing/PhoneRowsModel.hpp"
#include "support/Patience.hpp"

#include "app/rendezvous/RendezvousFixture.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// Every age in these tests is counted back from this one instant.
const QDateTime kMinute = QDateTime::fromString(QStringLiteral("2025-01-31T09:00:00Z"), Qt::ISODate);

// The id is "id-" plus the platform, so phones of one platform share an id; no seenSecondsAgo
// leaves lastSeenAt unset, and a negative value puts it in the future.
PairedPhone phone(QString platform, std::optional<QString> name, std::optional<qint64> seenSecondsAgo)
{
    PairedPhone p;
    p.id = QStringLiteral("id-") + platform;
    p.platform = std::move(platform);
    p.name = std::move(name);
    p.addedAt = kMinute.addDays(-3);
    if (seenSecondsAgo)
        p.lastSeenAt = kMinute.addSecs(-*seenSecondsAgo);
    return p;
}

TEST(PhonesView, ActivityAtTheTwoMinuteEdge)
{
    struct Case {
        const char* name;
        std::optional<qint64> ago;
        bool active;
    };
    // The two-minute edge is exclusive: 119 s ago is active and 120 s is not. A time 40 s ahead
    // still counts as active, and a phone never seen never does.
    const Case kCases[] = {{"119 s", 119, true},
                           {"120 s", 120, false},
                           {"future", -40, true},
                           {"never seen", std::nullopt, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPhoneActive(phone("ios", std::nullopt, c.ago), kMinute), c.active);
    }
}

TEST(PhonesView, NamesSymbolsAndLabelsByPlatform)
{
    struct Case {
        QString platform;
        std::optional<QString> name;
        QString shownName;
        QString symbol;
        QString label;
    };
    // Platform matching ignores case (ANDROID, IOS), and an empty name falls back just as a
    // missing one does. The unknown "web" gets the iPhone name and symbol but the generic label
    // "Phone".
    const Case kCases[] = {
        {"ANDROID", QString(), "Android phone", "candybarphone", "Android"},
        {"Android", std::nullopt, "Android phone", "candybarphone", "Android"},
        {"ios", QString(), "iPhone", "iphone", "iOS"},
        {"IOS", QStringLiteral("Ann"), "Ann", "iphone", "iOS"},
        {"web", std::nullopt, "iPhone", "iphone", "Phone"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.platform.toStdString());
        const PairedPhone p = phone(c.platform, c.name, std::nullopt);
        EXPECT_EQ(phoneName(p), c.shownName);
        EXPECT_EQ(deviceSymbol(p.platform), c.symbol);
        EXPECT_EQ(platformLabel(p.platform), c.label);
    }
}

TEST(PhonesView, SecondaryAndSummaryLines)
{
    const PairedPhone active = phone("ios", std::nullopt, 10);
    const PairedPhone seen = phone("android", std::nullopt, 3600);
    const PairedPhone never = phone("web", std::nullopt, std::nullopt);
    // Active shows "active now"; an idle phone with a lastSeenAt shows how long ago it was seen; a
    // phone never seen falls back to when it was paired.
    EXPECT_EQ(secondaryLine(active, true, kMinute), QStringLiteral("iOS · active now"));
    EXPECT_EQ(secondaryLine(seen, false, kMinute),
              QStringLiteral("Android · last seen ") + Fmt::relative(*seen.lastSeenAt, kMinute));
    EXPECT_EQ(secondaryLine(never, false, kMinute),
              QStringLiteral("Phone · paired ") + Fmt::relative(never.addedAt, kMinute));

    // Even an empty list yields a sentence. One phone is singular with no activity count; of the
    // three, the ones 10 s and 0 s ago are active and the 3600 s one is not, which gives "2 active
    // now".
    EXPECT_EQ(summaryLine({}, kMinute), QStringLiteral("A phone is paired with this computer."));
    EXPECT_EQ(summaryLine({seen}, kMinute), QStringLiteral("1 phone paired"));
    EXPECT_EQ(summaryLine({active, seen, phone("ios", QStringLiteral("b"), 0)}, kMinute),
              QStringLiteral("3 phones paired · 2 active now"));
}

TEST(PhonesView, LayoutChoice)
{
    // With no phones the inline pairing shows unless pairing is known to be true; any listed phone
    // gives the list even when paired is false.
    EXPECT_EQ(phonesLayout({}, std::nullopt), PhonesLayout::inlinePairing);
    EXPECT_EQ(phonesLayout({}, false), PhonesLayout::inlinePairing);
    EXPECT_EQ(phonesLayout({}, true), PhonesLayout::phoneList);
    EXPECT_EQ(phonesLayout({phone("ios", std::nullopt, std::nullopt)}, false), PhonesLayout::phoneList);
}

// Entry i starts 600·i seconds before kMinute, so index order is newest first; for example, i = 3
// is 1800 s back, which is the rows[3] check below.
NoteRunPair entry(int i, std::int32_t exitCode, std::string project)
{
    NoteRunPair e;
    e.note.title = "Note " + std::to_string(i);
    e.run.id = "run-" + std::to_string(i);
    e.run.exitCode = exitCode;
    e.run.project = std::move(project);
    e.run.startedAt = toCore(kMinute.addSecs(-600 * i));
    return e;
}

TEST(PhonesView, ReceivedRowsKeepTheNewestSix)
{
    std::vector<NoteRunPair> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(entry(i, i == 1 ? 1 : 0, i == 2 ? "" : "tovi"));
    const auto rows = receivedRows(seven, kMinute);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].runId, QStringLiteral("run-0"));
    EXPECT_EQ(rows[1].state, RunState::failed);
    EXPECT_EQ(rows[0].state, RunState::done);
    EXPECT_TRUE(rows[2].project.isEmpty());
    EXPECT_EQ(rows[3].when, Fmt::relative(kMinute.addSecs(-1800), kMinute));
    EXPECT_EQ(receivedRows({seven[0]}, kMinute).size(), 1u);
    EXPECT_TRUE(receivedRows({}, kMinute).empty());
}

TEST(PhonesView, PhoneRowsFollowTheListAndTheMinuteInPlace)
{
    PhoneRowsModel rows;
    PairedPhone ios = phone(QStringLiteral("ios"), QStringLiteral("Ann"), 60);
    PairedPhone android = phone(QStringLiteral("android"), std::nullopt, 3600);
    rows.show({ios, android}, kMinute);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.data(rows.index(0), Qt::DisplayRole).toString(), QStringLiteral("Ann"));
    EXPECT_TRUE(rows.rowAt(0)->active);
    EXPECT_EQ(rows.rowAt(1)->name, QStringLiteral("Android phone"));
    EXPECT_EQ(rows.rowAt(1)->symbol, QStringLiteral("candybarphone"));
    EXPECT_EQ(rows.rowAt(1)->secondary, secondaryLine(android, false, kMinute));

    // The spies are attached after the first show, so they count only the updates that follow.
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    // Three minutes on: the first phone turns idle and both lines are told from the new minute.
    const QDateTime later = kMinute.addSecs(180);
    rows.show({ios, android}, later);
    // Both rows change (activity and secondary line), yet a single dataChanged is emitted and no
    // rows are inserted or removed.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(rows.rowAt(0)->active);
    EXPECT_EQ(rows.rowAt(1)->secondary, secondaryLine(android, false, later));
    // The same list at the same minute changes nothing.
    rows.show({ios, android}, later);
    EXPECT_EQ(changed.count(), 1);
    // A phone arrives first, another leaves.
    PairedPhone other = phone(QStringLiteral("other"), QStringLiteral("Tablet"), std::nullopt);
    // android leaves and the new phone lands at the top, pushing ios to row 1; that is one insert
    // and one remove, with no reset.
    rows.show({other, ios}, later);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.rowAt(0)->name, QStringLiteral("Tablet"));
}

TEST(PhonesView, ReceivedRowsModelAddsALandingRunAtTheTop)
{
    std::vector<NoteRunPair> runs;
    for (int i = 1; i < 7; ++i)
        runs.push_back(entry(i, 0, "tovi"));
    ReceivedRowsModel rows;
    rows.show(runs, kMinute);
    ASSERT_EQ(rows.rowCount(), 6);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    // A newer failing run with no project goes in front; argument 1 of the insert and remove
    // signals is the first row, so it is inserted at 0 and old row 5 (run-6) is removed to stay at
    // six.
    runs.insert(runs.begin(), entry(0, 1, ""));
    rows.show(runs, kMinute);
    ASSERT_EQ(rows.rowCount(), 6);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.front().at(1).toInt(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.front().at(1).toInt(), 5);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rows.data(rows.index(0), Qt::DisplayRole).toString(), rows.rowAt(0)->shown.title);
    EXPECT_EQ(rows.rowAt(0)->shown.state, RunState::failed);
}

TEST(PhonesView, DisconnectMessageShowsTheCleanedName)
{
    // A BEL control character, literal markup and 80 emoji: the message replaces the BEL with a
    // space, keeps the markup as text and cuts the emoji to 54.
    QString name = QStringLiteral("a\u0007<b>x</b>");
    for (int i = 0; i < 80; ++i)
        name += QStringLiteral("😀");
    const QString message = disconnectMessage(phone("ios", name, std::nullopt));
    EXPECT_TRUE(message.startsWith(QStringLiteral("a <b>x</b>😀")));
    EXPECT_FALSE(message.contains(QChar(0x07)));
    EXPECT_EQ(message.count(QStringLiteral("😀")), 54);
}

class PhonesModelTest : public RendezvousFixture {
public:
    void SetUp() override
    {
        service.scriptRegisteredDevice();
        storeRegistration();
        client = makeClient();
    }
    // The installId is what a disconnect records as revoked.
    QJsonObject phoneJson(const char* id, const char* installId)
    {
        return {{"id", id}, {"platform", "ios"}, {"addedAt", "2025-01-01T00:00:00Z"}, {"installId", installId}};
    }
    std::unique_ptr<Rendezvous> client;
};

TEST_F(PhonesModelTest, DisconnectRevokesFirstAndKeepsTheRowUntilTheListDropsIt)
{
    service.answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", QJsonArray{phoneJson("p1", "inst-1")}}});
    run([this](auto done) { client->fetchPairedPhones(done); });
    ASSERT_EQ(client->pairedPhones().size(), 1u);

    PhonesModel model(*client, clock);
    std::optional<bool> revokedAtDelete;
    // A DELETE that is never answered keeps the disconnect in flight, so the test sees the state
    // between the revocation and the list update.
    ScriptedReply hold;
    hold.neverAnswer = true;
    service.answer("DELETE", "/api/devices/dev-1/paired-phones", hold);
    model.askToDisconnect(client->pairedPhones().front());
    model.confirmDisconnect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& r : service.requests()) {
                if (r.method == "DELETE")
                    return true;
            }
            return false;
        },
        tovi::testing::kPatienceMs));
    // The install id is already in the stored revoked list by the time the DELETE is on the wire.
    const auto revoked = defaults.value("tovi.revokedInstallIds");
    ASSERT_TRUE(revoked.has_value());
    EXPECT_NE(revoked->dump().find("inst-1"), std::string::npos);
    EXPECT_TRUE(model.phoneToDisconnect()); // still in flight
    // The row stays until a fetched list drops the phone.
    EXPECT_EQ(client->pairedPhones().size(), 1u);
}

TEST_F(PhonesModelTest, DisconnectCompletesAndClearsTheSelection)
{
    service.answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", QJsonArray{phoneJson("p1", "inst-1")}}});
    run([this](auto done) { client->fetchPairedPhones(done); });
    PhonesModel model(*client, clock);
    // The list fetched after the disconnect is empty; the selection clears only when that
    // completes.
    service.answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", QJsonArray{}}});
    model.askToDisconnect(client->pairedPhones().front());
    model.confirmDisconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.phoneToDisconnect(); }, tovi::testing::kPatienceMs));
    EXPECT_TRUE(client->pairedPhones().empty());

    // Cancelling clears the selection even for a phone that is not in the list, and sends nothing.
    model.askToDisconnect(phone("ios", std::nullopt, std::nullopt));
    model.cancelDisconnect();
    EXPECT_FALSE(model.phoneToDisconnect());
}

TEST_F(PhonesModelTest, SecondResetWhileResettingSendsNothingAndTheInlineLayoutFollows)
{
    // The status comes from scriptRegisteredDevice's answers, which put the model in the phone
    // list before the reset.
    run([this](auto done) { client->fetchPairedStatus(done); });
    PhonesModel model(*client, clock);
    ASSERT_EQ(model.layout(), PhonesLayout::phoneList);
    // Clears earlier requests, so the DELETE count below sees only the reset's.
    service.clear();
    model.confirmReset();
    EXPECT_TRUE(model.resetting());
    EXPECT_EQ(model.resetButtonLabel(), QStringLiteral("Resetting…"));
    EXPECT_FALSE(model.canAskReset());
    // Confirming again while resetting must not send a second DELETE; exactly one is counted.
    model.confirmReset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.resetting(); }, tovi::testing::kPatienceMs));
    int deletes = 0;
    for (const auto& r : service.requests())
        deletes += r.method == "DELETE" ? 1 : 0;
    EXPECT_EQ(deletes, 1);
    // After the reset, the section falls back to inline pairing and the button label returns.
    EXPECT_EQ(model.layout(), PhonesLayout::inlinePairing);
    EXPECT_EQ(model.resetButtonLabel(), QStringLiteral("Reset…"));
}

TEST_F(PhonesModelTest, MinuteMovesEveryThirtySecondsOnlyWhileShown)
{
    PhonesModel model(*client, clock);
    // The clock moves before shown(), so the minute is taken when the section is shown, not when
    // the model is built.
    clock.advance(10s);
    model.shown();
    EXPECT_EQ(model.minute(), clock.now());
    const QDateTime first = model.minute();
    // At 29 s the minute has not moved; at 30 s it is exactly first + 30 s. Once hidden, 90 more
    // seconds change nothing.
    clock.advance(29s);
    EXPECT_EQ(model.minute(), first);
    clock.advance(1s);
    EXPECT_EQ(model.minute(), first.addSecs(30));
    model.hidden();
    clock.advance(90s);
    EXPECT_EQ(model.minute(), first.addSecs(30));
}

TEST_F(PhonesModelTest, AChangedListTakesAFreshReferenceTime)
{
    PhonesModel model(*client, clock);
    model.shown();
    QSignalSpy minuteChanged(&model, &PhonesModel::minuteChanged);
    clock.advance(15s); // a note newer than the minute clock arrives
    const NoteRunPair entry = [&] {
        NoteRunPair e;
        e.note.title = "Fresh";
        e.run.id = "r1";
        e.run.startedAt = toCore(clock.now());
        return e;
    }();
    // A changed list takes the minute straight to now and emits minuteChanged once, so a note
    // started at now reads "0 sec. ago" rather than being ahead of an older minute.
    model.listChanged();
    EXPECT_EQ(minuteChanged.size(), 1);
    EXPECT_EQ(model.minute(), clock.now());
    EXPECT_EQ(receivedRows({entry}, model.minute()).front().when, QStringLiteral("0 sec. ago"));

    clock.advance(10s);
    // A fetched phone list also resets the minute to now, 10 s after the last one.
    service.answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", QJsonArray{phoneJson("p1", "i1")}}});
    run([this](auto done) { client->fetchPairedPhones(done); });
    EXPECT_EQ(model.minute(), clock.now());
}

} // namespace
} // namespace tovi::app::testing

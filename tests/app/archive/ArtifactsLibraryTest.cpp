/*
 * Exercises ArtifactsLibrary over a real store-backed ArtifactSource, a fake desktop port and a
 * private thread pool. Every library is built through LibraryFixture::make, which waits for the
 * constructor's first refresh, so items() and totalBytes() already reflect the fixture archive
 * when a test reads them. The tests cover ordering and note-title joining, byte totals when runs
 * share content, deletion, and a refresh held open across a delete. They also cover store changes
 * made from a plain thread and the outcomes of open and reveal. Deletes and opens are
 * asynchronous, so each test waits on a signal or a polled condition before asserting.
 */
#include "core/archive/ArtifactsLibrary.hpp"
#include "support/Patience.hpp"

#include "app/archive/ArchiveFixture.hpp"
#include "core/archive/ArtifactSource.hpp"
#include "core/base/AppEvents.hpp"
#include "platform/NotificationCenter.hpp"
#include "support/app/FakeDesktopPort.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace tovi::app {
namespace {

using archivetest::ArchiveStores;
using archivetest::writeFixtureArchive;
using Outcome = ArtifactsLibrary::Outcome;

// Holds the first listNotes() of a read (after its manifest read) until released.
class LatchedSource final : public ArtifactSource {
public:
    // Wraps another source and forwards every call to it; only listNotes can block, so a read is
    // paused after it has fetched the manifest.
    explicit LatchedSource(ArtifactSource& inner)
        : m_inner(inner)
    {
    }
    // Arms the pause for the next listNotes call only.
    void hold() { m_armed = true; }
    // Blocks the test thread until a pool thread is parked inside listNotes.
    void waitHeld() { m_entered.wait(); }
    // Lets the parked listNotes continue; each latch counts from one, so an instance supports a
    // single hold-and-release cycle.
    void release() { m_release.count_down(); }

    std::vector<ArtifactManifestEntry> allEntries() override { return m_inner.allEntries(); }
    std::vector<NoteRecord> listNotes() override
    {
        // exchange(false) disarms atomically, so only the first call after hold() parks;
        // concurrent or later reads pass straight through.
        if (m_armed.exchange(false)) {
            m_entered.count_down();
            m_release.wait();
        }
        return m_inner.listNotes();
    }
    void deleteArtifact(const std::string& runId, const std::string& id) override { m_inner.deleteArtifact(runId, id); }
    std::optional<std::filesystem::path> fileURL(const std::string& runId, const std::string& id) override
    {
        return m_inner.fileURL(runId, id);
    }
    std::filesystem::path contentRoot() override { return m_inner.contentRoot(); }

private:
    ArtifactSource& m_inner;
    // Atomic because hold() runs on the test thread while listNotes runs on a pool thread.
    std::atomic<bool> m_armed{false};
    std::latch m_entered{1};
    std::latch m_release{1};
};

struct LibraryFixture {
    ArchiveStores stores;
    StoreArtifactSource source{stores.artifacts, stores.notes};
    AppEvents events{stores.notifications};
    testing::FakeDesktopPort desktop;
    QThreadPool pool;

    // With no argument the library reads the fixture's own StoreArtifactSource; a wrapped source
    // such as LatchedSource can be passed instead.
    std::unique_ptr<ArtifactsLibrary> make(ArtifactSource* with = nullptr)
    {
        auto library = std::make_unique<ArtifactsLibrary>(with ? *with : source, events, desktop, pool);
        // Construction starts an asynchronous refresh; waiting here keeps tests from seeing an
        // empty list that is only not loaded yet.
        waitIdle(*library);
        return library;
    }
    static void waitIdle(ArtifactsLibrary& library)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !library.isRefreshingForTesting(); }, tovi::testing::kPatienceMs));
    }
};

// Linear search by the item's run/artifact id; returns null when no item matches, which tests use
// to assert that a row is gone.
const ArtifactsLibrary::Item* find(const ArtifactsLibrary& library, const QString& id)
{
    for (const auto& item : library.items())
        if (item.id() == id)
            return &item;
    return nullptr;
}

TEST(ArtifactsLibrary, EmptyStorePublishesNothingAndZero)
{
    LibraryFixture f;
    auto library = f.make();
    EXPECT_TRUE(library->items().empty());
    EXPECT_EQ(library->totalBytes(), 0);
}

TEST(ArtifactsLibrary, JoinsTitlesKeepsRunsApartAndCountsSharedContentOnce)
{
    LibraryFixture f;
    writeFixtureArchive(f.stores);
    auto library = f.make();

    QStringList ids;
    for (const auto& item : library->items())
        ids << item.id();
    // Newest first; the two runs' diffs are two items.
    EXPECT_EQ(ids, (QStringList{"r-exec/app-desktop", "r-exec/run-sh", "r-exec/tool", "r-ghost/ghost-txt",
                                "r-new/report-html", "r-new/diff", "r-old/report-html", "r-old/shot-png", "r-old/diff"}));
    EXPECT_EQ(find(*library, "r-ghost/ghost-txt")->noteTitle, "ghost-note");
    EXPECT_EQ(find(*library, "r-new/diff")->noteTitle, "<b>x</b>");
    EXPECT_EQ(find(*library, "r-old/diff")->noteTitle, "Deploy notes");

    // Summing per-row sizes counts content shared between runs once per row.
    std::int64_t rowSum = 0;
    for (const auto& item : library->items())
        rowSum += item.entry.size;
    // The two runs' report pages share stored content, so the row sum overcounts by exactly one
    // page; for example, rows summing to 1000 with a 200-byte page must give a total of 800.
    const std::int64_t page = find(*library, "r-old/report-html")->entry.size;
    EXPECT_EQ(library->totalBytes(), rowSum - page);
    // The library's total must agree with the store's own count of stored bytes.
    EXPECT_EQ(library->totalBytes(), f.stores.artifacts.totalStoredBytes());
}

TEST(ArtifactsLibrary, DeleteLeavesTheRunsOtherItemsAndTheNote)
{
    LibraryFixture f;
    writeFixtureArchive(f.stores);
    auto library = f.make();
    // Spying on refreshed lets the test wait for the republish that follows the asynchronous
    // delete.
    QSignalSpy published(library.get(), &ArtifactsLibrary::refreshed);

    library->remove(*find(*library, "r-old/shot-png"));
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(find(*library, "r-old/shot-png"), nullptr);
    EXPECT_NE(find(*library, "r-old/report-html"), nullptr);
    EXPECT_NE(find(*library, "r-old/diff"), nullptr);
    // Nine fixture items less the one deleted.
    EXPECT_EQ(library->items().size(), 8u);
    // Deleting an artifact must not remove the note it belongs to.
    EXPECT_TRUE(f.stores.notes.loadNote("n-deploy").has_value());
}

TEST(ArtifactsLibrary, ARefreshHeldAcrossADeleteNeverRepublishesTheDeletedRow)
{
    LibraryFixture f;
    writeFixtureArchive(f.stores);
    LatchedSource latched(f.source);
    auto library = f.make(&latched);
    const ArtifactsLibrary::Item doomed = *find(*library, "r-new/report-html");

    // itemsChanged is counted, not refreshed, because only actual publishes matter here.
    QSignalSpy published(library.get(), &ArtifactsLibrary::itemsChanged);
    latched.hold();
    library->refresh(); // reads the manifest with the row, then waits
    latched.waitHeld();
    library->remove(doomed);
    // Waits until the store itself has lost the row, proving the delete ran while the read was
    // still parked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.stores.artifacts.entry("r-new", "report-html"); },
                                tovi::testing::kPatienceMs));
    // The delete's completion reaches the GUI thread before the read ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->deletesDoneForTesting() == 1; }, tovi::testing::kPatienceMs));
    // Only now may the stale read, which already holds the deleted row in its manifest, finish.
    latched.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() >= 1 && !library->isRefreshingForTesting(); },
                                tovi::testing::kPatienceMs));
    // Every publish after the delete lacks the row: the held read was dropped.
    EXPECT_EQ(find(*library, doomed.id()), nullptr);
    // Exactly one publish: the refresh after the delete, with nothing from the stale read.
    EXPECT_EQ(published.count(), 1);
}

TEST(ArtifactsLibrary, NotesChangedFromAPlainThreadRefreshesOnTheGuiThread)
{
    LibraryFixture f;
    auto library = f.make();
    ASSERT_TRUE(library->items().empty());
    QThread* gui = QThread::currentThread();
    QThread* seen = nullptr;
    // The slot records the thread that emits itemsChanged, showing where the library publishes.
    QObject::connect(library.get(), &ArtifactsLibrary::itemsChanged, library.get(),
                     [&] { seen = QThread::currentThread(); });

    // A std::thread has no Qt event loop, so the library must move the change notification to the
    // GUI thread itself.
    std::thread writer([&] {
        f.stores.ingest("r1", "n1", archivetest::fixtureNow(), {{"a.txt", "abc"}});
        f.stores.record("n1", "First", archivetest::makeRun("r1", archivetest::fixtureNow()));
    });
    // Joining first guarantees both the ingest and the note record are in the stores before
    // polling.
    writer.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->items().size() == 1; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(seen, gui);
    EXPECT_EQ(library->items()[0].noteTitle, "First");
}

class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFixtureArchive(f.stores);
        library = f.make();
    }
    // Runs open or reveal on one item and returns the outcome and path from actionFinished; a
    // fresh spy per call makes first() this call's result.
    std::pair<Outcome, QString> act(const QString& id, bool open)
    {
        QSignalSpy finished(library.get(), &ArtifactsLibrary::actionFinished);
        const auto* item = find(*library, id);
        EXPECT_NE(item, nullptr) << id.toStdString();
        // An unknown id is reported as missing without touching the library, after the expectation
        // has recorded the failure.
        if (!item)
            return {Outcome::missing, {}};
        open ? library->open(*item) : library->reveal(*item);
        EXPECT_TRUE(finished.wait(5000));
        // actionFinished carries the outcome first and the resolved path second.
        return {finished.first().at(0).value<Outcome>(), finished.first().at(1).toString()};
    }
    LibraryFixture f;
    std::unique_ptr<ArtifactsLibrary> library;
};

TEST_F(OpeningTest, OpenAndRevealUseTheStoresLink)
{
    const auto [opened, path] = act("r-old/report-html", true);
    EXPECT_EQ(opened, Outcome::opened);
    EXPECT_EQ(f.desktop.openedFiles, QStringList{path});
    // The opened path lies under the store's hidden content folder, not under a staging copy.
    EXPECT_TRUE(path.startsWith(QString::fromStdString((f.stores.dir / "artifacts" / ".store").string())));

    const auto [revealed, shown] = act("r-new/diff", false);
    EXPECT_EQ(revealed, Outcome::revealed);
    // One reveal call showing exactly the one path.
    EXPECT_EQ(f.desktop.shownItems, QList<QStringList>{{shown}});
}

TEST_F(OpeningTest, LaunchersExecutablesAndScriptsAreRefusedWithTheOffer)
{
    for (const char* id : {"r-exec/app-desktop", "r-exec/tool", "r-exec/run-sh"}) {
        SCOPED_TRACE(id);
        // A fresh spy each pass, so the count of one belongs to this id alone.
        QSignalSpy refused(library.get(), &ArtifactsLibrary::openRefused);
        const auto [outcome, path] = act(QString::fromLatin1(id), true);
        EXPECT_EQ(outcome, Outcome::refusedExecutable);
        ASSERT_EQ(refused.count(), 1);
        EXPECT_EQ(refused.first().at(0).toString(), QString::fromLatin1(id));
        // Showing it in its folder is still allowed.
        EXPECT_EQ(act(QString::fromLatin1(id), false).first, Outcome::revealed);
    }
    // Across all three ids nothing was opened, yet each was revealed once.
    EXPECT_TRUE(f.desktop.openedFiles.isEmpty());
    EXPECT_EQ(f.desktop.shownItems.size(), 3);
}

TEST_F(OpeningTest, AFileTheStoreRemovedOpensNothing)
{
    const ArtifactsLibrary::Item item = *find(*library, "r-ghost/ghost-txt");
    f.stores.artifacts.deleteArtifact("r-ghost", "ghost-txt"); // as retention would, behind the library's back
    // A staging folder of the same name must never stand in for the store.
    std::filesystem::create_directories(f.stores.dir / "artifacts" / "r-ghost");
    std::ofstream(f.stores.dir / "artifacts" / "r-ghost" / "ghost.txt") << "staged";

    QSignalSpy finished(library.get(), &ArtifactsLibrary::actionFinished);
    library->open(item);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.first().at(0).value<Outcome>(), Outcome::missing);
    library->reveal(item);
    ASSERT_TRUE(finished.wait(5000));
    // at(1) is the reveal's result; the spy keeps the open's result at index 0.
    EXPECT_EQ(finished.at(1).at(0).value<Outcome>(), Outcome::missing);
    EXPECT_TRUE(f.desktop.openedFiles.isEmpty());
    EXPECT_TRUE(f.desktop.shownItems.isEmpty());
}

} // namespace
} // namespace tovi::app

// The run journal's cap, replay, resumption and completion, and the registry's limit and retention.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

#include "run/JournalFrame.hpp"
#include "run/JournalSink.hpp"
#include "run/RunJournal.hpp"
#include "run/RunJournalRegistry.hpp"
#include "support/ManualTimer.hpp"

using namespace tovi;

namespace {

// Records every frame and counts every finish. The mutex is there because the journal may write
// from the appending thread while the test reads; active lets a test make the subscriber report
// itself inactive.
class Recorder : public JournalSubscriber {
public:
    void writeFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data) override
    {
        std::lock_guard lock(mutex);
        frames.push_back({seq, event, data});
    }
    void finishStream() override { finishes.fetch_add(1); }
    bool isActive() const override { return active.load(); }

    // Copies the seqs under the lock, so a read during live appends sees one consistent snapshot.
    std::vector<std::int64_t> seqs() const
    {
        std::lock_guard lock(mutex);
        std::vector<std::int64_t> out;
        for (const auto& f : frames)
            out.push_back(f.seq);
        return out;
    }

    mutable std::mutex mutex;
    std::vector<JournalFrame> frames;
    std::atomic<int> finishes{0};
    std::atomic<bool> active{true};
};

} // namespace

TEST(JournalFrame, TextAndCost)
{
    EXPECT_EQ(formatSSEFrame(3, std::nullopt, "{\"a\":1}"), "id: 3\ndata: {\"a\":1}\n\n");
    EXPECT_EQ(formatSSEFrame(12, std::string("done"), "{}"), "id: 12\nevent: done\ndata: {}\n\n");
    // A frame's cost is the bytes of its data plus those of its event name plus 16: 60 bytes of
    // data with no event give 76, and "é" (2 bytes) with "stderr" (6 bytes) give 24.
    EXPECT_EQ((JournalFrame{1, std::nullopt, std::string(60, 'x')}.byteCost()), 76);
    EXPECT_EQ((JournalFrame{1, std::string("stderr"), "é"}.byteCost()), 2 + 6 + 16);
}

// No line break of the data reaches the stream inside a line: each starts a "data:" line.
TEST(JournalFrame, LineBreaksInTheDataStartDataLines)
{
    struct Case {
        const char* data;
        const char* lines; // what follows "id: 1\n"
    };
    // Each of \r, \r\n and \n ends a data line, so a trailing break leaves one empty data line,
    // \n\r counts as two breaks, and text such as "id: 9" lands after "data: " rather than
    // starting a field of its own. One space follows "data:", so leading spaces of the data stay.
    const Case kCases[] = {
        {"progress 50%\rid: 9\revent: done\rdata: {}",
         "data: progress 50%\ndata: id: 9\ndata: event: done\ndata: data: {}\n\n"},
        {"a\r\nb", "data: a\ndata: b\n\n"},
        {"a\nb", "data: a\ndata: b\n\n"},
        {"a\n\rb", "data: a\ndata: \ndata: b\n\n"},
        {"{\"a\":1}\r", "data: {\"a\":1}\ndata: \n\n"},
        {"\r", "data: \ndata: \n\n"},
        {"", "data: \n\n"},
        {" leading space kept", "data:  leading space kept\n\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.data)));
        EXPECT_EQ(formatSSEFrame(1, std::nullopt, c.data), std::string("id: 1\n") + c.lines);
    }
}

TEST(RunJournal, WithinTheCapEverythingIsKeptAndReplayedInOrder)
{
    // With a 1000-byte cap all five frames fit; seqs start at 1, and subscribing from 0 replays
    // every seq above 0.
    RunJournal journal("r", 1'000);
    for (int i = 0; i < 5; ++i)
        journal.append(std::nullopt, "line " + std::to_string(i));
    EXPECT_EQ(journal.lowestRetained(), 1);
    auto recorder = std::make_shared<Recorder>();
    EXPECT_EQ(journal.subscribe(0, recorder), RunJournal::SubscribeResult::subscribed);
    EXPECT_EQ(recorder->seqs(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(recorder->frames[2].data, "line 2");
}

TEST(RunJournal, OldestFramesAreDroppedOverTheCap)
{
    // Each 60-byte frame costs 76, so two cost 152, past the cap of 100; the first is dropped,
    // leaving 76 bytes from seq 2.
    RunJournal journal("r", 100);
    journal.append(std::nullopt, std::string(60, 'a'));
    journal.append(std::nullopt, std::string(60, 'b'));
    EXPECT_EQ(journal.bytes(), 76);
    EXPECT_EQ(journal.lowestRetained(), 2);

    auto tooEarly = std::make_shared<Recorder>();
    // From 0 needs seq 1, which is gone; the subscriber gets nothing and is not registered, as the
    // append after it shows.
    EXPECT_EQ(journal.subscribe(0, tooEarly), RunJournal::SubscribeResult::gone);
    EXPECT_TRUE(tooEarly->seqs().empty());
    journal.append(std::nullopt, "x"); // a gone subscriber was never registered
    EXPECT_TRUE(tooEarly->seqs().empty());

    auto fromOne = std::make_shared<Recorder>();
    // From 1 replays seq 2, then receives seq 3 live from the "x" appended earlier, which is
    // already retained.
    EXPECT_EQ(journal.subscribe(1, fromOne), RunJournal::SubscribeResult::subscribed);
    EXPECT_EQ(fromOne->seqs(), (std::vector<std::int64_t>{2, 3}));
}

TEST(RunJournal, TheNewestFrameIsKeptEvenAboveTheCap)
{
    // A single 500-byte frame costs 516, far past the cap of 10, yet it stays; the next append
    // drops it and keeps only the newest.
    RunJournal journal("r", 10);
    journal.append(std::nullopt, std::string(500, 'z'));
    EXPECT_EQ(journal.framesForTesting().size(), 1u);
    EXPECT_EQ(journal.bytes(), 516);
    journal.append(std::nullopt, std::string(500, 'y'));
    ASSERT_EQ(journal.framesForTesting().size(), 1u);
    EXPECT_EQ(journal.framesForTesting().front().seq, 2);
    EXPECT_EQ(journal.lowestRetained(), 2);
}

TEST(RunJournal, FromValuesAtTheEdges)
{
    RunJournal journal("r", 1'000);
    journal.append(std::nullopt, "one");
    struct Case {
        std::int64_t from;
        RunJournal::SubscribeResult result;
        std::size_t replayed;
    };
    // A negative from is gone. From 0 replays seq 1; a from at or past the last seq, even the
    // largest int64, subscribes with nothing replayed.
    const Case kCases[] = {
        {-1, RunJournal::SubscribeResult::gone, 0},
        {std::numeric_limits<std::int64_t>::min(), RunJournal::SubscribeResult::gone, 0},
        {0, RunJournal::SubscribeResult::subscribed, 1},
        {1, RunJournal::SubscribeResult::subscribed, 0},
        {50, RunJournal::SubscribeResult::subscribed, 0},
        {std::numeric_limits<std::int64_t>::max(), RunJournal::SubscribeResult::subscribed, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.from);
        auto recorder = std::make_shared<Recorder>();
        EXPECT_EQ(journal.subscribe(c.from, recorder), c.result);
        EXPECT_EQ(recorder->frames.size(), c.replayed);
    }
}

TEST(RunJournal, LiveFramesFollowTheReplayWithoutGapOrDuplicate)
{
    // 20,000 frames of at most five digits cost at most 21 bytes each, about 420,000 bytes, under
    // the 1 MiB cap, so nothing is dropped and every subscribe below is expected to succeed.
    RunJournal journal("r", 1 << 20);
    constexpr int kFrames = 20'000;
    // The latch holds subscribing back until the writer thread is running, so the subscriptions
    // interleave with live appends.
    std::latch started(1);
    std::thread writer([&] {
        started.count_down();
        for (int i = 0; i < kFrames; ++i)
            journal.append(std::nullopt, std::to_string(i + 1));
        journal.complete();
    });
    started.wait();
    std::vector<std::shared_ptr<Recorder>> recorders;
    for (int i = 0; i < 20; ++i) {
        auto r = std::make_shared<Recorder>();
        // Half of the next seq is a seq already appended and still retained, so each subscription
        // replays part of the run and then follows it live.
        const std::int64_t from = journal.nextSeq() / 2;
        ASSERT_EQ(journal.subscribe(from, r), RunJournal::SubscribeResult::subscribed);
        recorders.push_back(r);
        std::this_thread::yield();
    }
    writer.join();
    for (const auto& r : recorders) {
        auto seqs = r->seqs();
        ASSERT_FALSE(seqs.empty());
        EXPECT_EQ(seqs.back(), kFrames);
        // Consecutive seqs with the last equal to 20,000 show no gap or duplicate between replay
        // and live frames, and complete gives each subscriber one finish.
        for (std::size_t i = 1; i < seqs.size(); ++i)
            ASSERT_EQ(seqs[i], seqs[i - 1] + 1);
        EXPECT_EQ(r->finishes.load(), 1);
    }
}

TEST(RunJournal, InactiveSubscribersAreDroppedAtTheNextAppend)
{
    RunJournal journal("r", 1'000);
    auto recorder = std::make_shared<Recorder>();
    journal.subscribe(0, recorder);
    journal.append(std::nullopt, "a");
    // At the append of "b" the recorder reports inactive and is dropped; turning it active again
    // does not register it anew, so it neither sees "c" nor is finished by complete.
    recorder->active = false;
    journal.append(std::nullopt, "b");
    recorder->active = true;
    journal.append(std::nullopt, "c");
    EXPECT_EQ(recorder->seqs(), (std::vector<std::int64_t>{1}));
    journal.complete();
    EXPECT_EQ(recorder->finishes.load(), 0);
}

TEST(RunJournal, CompleteFinishesOnceAndLateSubscribersGetReplayThenEnd)
{
    RunJournal journal("r", 1'000);
    int completions = 0;
    // setOnComplete's callback runs on the first complete only; the second complete and the append
    // after it change nothing, so nextSeq stays at 2 after the single frame.
    journal.setOnComplete([&](RunJournal&) { ++completions; });
    auto live = std::make_shared<Recorder>();
    journal.subscribe(0, live);
    journal.append(std::string("route"), "{}");
    journal.complete();
    journal.complete();
    journal.append(std::nullopt, "ignored");
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(live->finishes.load(), 1);
    EXPECT_EQ(journal.nextSeq(), 2);

    auto late = std::make_shared<Recorder>();
    // A subscriber joining a completed journal gets the replay and is finished at once.
    EXPECT_EQ(journal.subscribe(0, late), RunJournal::SubscribeResult::subscribed);
    EXPECT_EQ(late->seqs(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(late->finishes.load(), 1);
}

TEST(JournalSink, AppendsAndCompletes)
{
    auto journal = std::make_shared<RunJournal>("r", 1'000);
    // writeSSE appends the named or unnamed frame in order, and finish completes the journal.
    JournalSink sink(journal);
    sink.writeSSE(std::string("stderr"), "\"x\"");
    sink.writeSSE(std::nullopt, "{}");
    sink.finish();
    auto frames = journal->framesForTesting();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].event, "stderr");
    EXPECT_FALSE(frames[1].event);
    EXPECT_TRUE(journal->isDone());
}

TEST(RunJournalRegistry, LeastRecentlyUsedIsDroppedPastTheLimit)
{
    tovi::testing::ManualTimer timer;
    // A limit of 16 journals and a 30-minute retention, on a manual timer that fires only when
    // advanced.
    auto registry = RunJournalRegistry::makeForTesting(timer, 16, std::chrono::minutes(30));
    std::vector<std::shared_ptr<RunJournal>> created;
    for (int i = 1; i <= 16; ++i)
        created.push_back(registry->create("run-" + std::to_string(i), 1'000));
    ASSERT_TRUE(registry->lookup("run-1")); // now the most recently used
    // The two creates past the limit drop run-2 and run-3, the least recently used, while run-1
    // survives its refreshed look-up.
    registry->create("run-17", 1'000);
    registry->create("run-18", 1'000);
    EXPECT_TRUE(registry->lookup("run-1"));
    EXPECT_FALSE(registry->lookup("run-2"));
    EXPECT_FALSE(registry->lookup("run-3"));
    EXPECT_TRUE(registry->lookup("run-4"));
    auto keptAlive = created[1];
    EXPECT_EQ(registry->countForTesting(), 16u);
    // A dropped journal still works for whoever holds it.
    keptAlive->append(std::nullopt, "still recording");
    EXPECT_EQ(keptAlive->nextSeq(), 2);
}

// Past the limit a finished run's journal goes first (the least recently used of them), so a long
// run stays resumable however many quick runs finish meanwhile; a running run's journal goes only
// when every journal belongs to a running run.
TEST(RunJournalRegistry, FinishedJournalsAreDroppedBeforeRunningOnes)
{
    tovi::testing::ManualTimer timer;
    auto registry = RunJournalRegistry::makeForTesting(timer, 16, std::chrono::minutes(30));
    auto longRun = registry->create("long", 1'000);
    std::vector<std::shared_ptr<RunJournal>> quick;
    // Each quick run completes at once, so past the limit the oldest finished quick run goes and
    // the running long journal stays; after 40 creates only quick-26 to quick-40 remain beside
    // long.
    for (int i = 1; i <= 40; ++i) {
        quick.push_back(registry->create("quick-" + std::to_string(i), 1'000));
        quick.back()->complete();
    }
    EXPECT_EQ(registry->countForTesting(), 16u);
    EXPECT_EQ(registry->lookup("long"), longRun);
    EXPECT_FALSE(registry->lookup("quick-25"));
    for (int i = 26; i <= 40; ++i)
        EXPECT_TRUE(registry->lookup("quick-" + std::to_string(i))) << i;

    // The least recently used finished journal goes first: quick-26 was looked up last of all.
    ASSERT_TRUE(registry->lookup("quick-26"));
    registry->create("running-1", 1'000);
    EXPECT_TRUE(registry->lookup("quick-26"));
    EXPECT_FALSE(registry->lookup("quick-27"));

    // Toward 16 running runs: each new one drops a finished journal while there is one, then the
    // least recently used running one.
    for (int i = 2; i <= 14; ++i)
        registry->create("running-" + std::to_string(i), 1'000);
    EXPECT_EQ(registry->countForTesting(), 16u);
    EXPECT_TRUE(registry->lookup("quick-26")); // the one finished journal left
    registry->create("running-15", 1'000);
    EXPECT_FALSE(registry->lookup("quick-26"));
    EXPECT_TRUE(registry->lookup("long"));
    EXPECT_TRUE(registry->lookup("running-1"));
    registry->create("running-16", 1'000);
    EXPECT_FALSE(registry->lookup("running-2")); // long and running-1 were looked up since
    EXPECT_TRUE(registry->lookup("running-3"));
    EXPECT_TRUE(registry->lookup("long"));
    EXPECT_EQ(registry->countForTesting(), 16u);
}

TEST(RunJournalRegistry, FinishedJournalIsDroppedAfterRetention)
{
    tovi::testing::ManualTimer timer;
    auto registry = RunJournalRegistry::makeForTesting(timer, 16, std::chrono::minutes(30));
    auto running = registry->create("running", 1'000);
    auto finished = registry->create("finished", 1'000);
    // No timer is pending until a run completes, so the hour that passes while it runs counts for
    // nothing.
    EXPECT_EQ(timer.pendingCount(), 0u); // a run's retention begins when it completes
    timer.advance(std::chrono::hours(1));
    finished->complete();
    // advance returns how many scheduled drops fired; one millisecond short of 30 minutes after
    // completion none has.
    EXPECT_EQ(timer.advance(std::chrono::minutes(30) - std::chrono::milliseconds(1)), 0u);
    EXPECT_TRUE(registry->lookup("finished")); // a look-up does not extend the retention
    EXPECT_EQ(timer.advance(std::chrono::milliseconds(1)), 1u);
    EXPECT_FALSE(registry->lookup("finished"));
    EXPECT_TRUE(registry->lookup("running"));
    // Only the running journal remains.
    EXPECT_EQ(registry->countForTesting(), 1u);
}

TEST(RunJournalRegistry, RetentionOfAReplacedIdKeepsTheNewerJournal)
{
    tovi::testing::ManualTimer timer;
    auto registry = RunJournalRegistry::makeForTesting(timer, 16, std::chrono::milliseconds(50));
    auto old = registry->create("same", 1'000);
    // Creating an id again replaces the old entry; the old run's drop still fires later but leaves
    // the newer journal in place.
    auto newer = registry->create("same", 1'000);
    old->complete();
    EXPECT_EQ(timer.advance(std::chrono::milliseconds(50)), 1u); // the old run's drop has run
    EXPECT_EQ(registry->lookup("same"), newer);
    newer->complete();
    // The newer journal's own drop then removes the id.
    EXPECT_EQ(timer.advance(std::chrono::milliseconds(50)), 1u);
    EXPECT_EQ(registry->lookup("same"), nullptr);
}

// The registry's drops wait on a timer that outlives it: going away cancels them, so none is left
// to run (or to hold what it captured) for a registry that is gone.
TEST(RunJournalRegistry, DestructionCancelsWaitingDrops)
{
    tovi::testing::ManualTimer timer;
    auto registry = RunJournalRegistry::makeForTesting(timer, 16, std::chrono::milliseconds(50));
    auto first = registry->create("first", 1'000);
    auto second = registry->create("second", 1'000);
    first->complete();
    second->complete();
    // Each completed journal leaves one pending drop on the timer.
    EXPECT_EQ(timer.pendingCount(), 2u);
    registry.reset();
    // Destroying the registry removes both pending drops, so advancing past the retention fires
    // nothing.
    EXPECT_EQ(timer.pendingCount(), 0u);
    EXPECT_EQ(timer.advance(std::chrono::milliseconds(50)), 0u);
}

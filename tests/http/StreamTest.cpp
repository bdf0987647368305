// Event streams over loopback: resuming from a frame number, 410 and 404, heartbeats, the end of
// a stream, and a client that stopped reading.
#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// Hands the sanitizer's quarantine and free memory back to the system (declared here: the
// compiler ships no header for it).
extern "C" void __sanitizer_purge_allocator();
#endif

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "http/StreamBacklogs.hpp"
#include "platform/Threads.hpp"
#include "run/JournalFrame.hpp"
#include "run/JournalSink.hpp"
#include "run/RunJournalRegistry.hpp"
#include "run/RunRequest.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;

namespace {

const std::string kAuth = "Authorization: Bearer secret-token\r\n";

const char* kStreamHead = "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncache-control: no-cache\r\n"
                          "connection: keep-alive\r\ntransfer-encoding: chunked\r\n\r\n";

TestServerOptions quietHeartbeat()
{
    TestServerOptions options;
    options.limits.heartbeatPeriod = std::chrono::hours(1);
    return options;
}

// quietHeartbeat() with `script` written to `dir` as the tool, and dir/work as a project to run in.
TestServerOptions runningTool(const TempDir& dir, const char* name, const std::string& script)
{
    const std::filesystem::path tool = dir / name;
    writeFile(tool, script, 0755);
    std::filesystem::create_directories(dir / "work");
    TestServerOptions options = quietHeartbeat();
    options.config.claudeBin = tool.string();
    options.config.scanRoots = {dir.path().string()};
    return options;
}

// This process's resident memory in bytes, after handing freed memory back to the system (the
// address sanitizer's quarantine included), so that only what is still held counts.
std::size_t residentBytesHeld()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

std::int64_t frameId(const std::string& chunk)
{
    if (chunk.rfind("id: ", 0) != 0)
        return -1;
    return std::stoll(chunk.substr(4, chunk.find('\n') - 4));
}

} // namespace

TEST(StreamBacklogs, PassingTheBoundDropsTheStreamFurthestBehind)
{
    auto backlogs = std::make_shared<StreamBacklogs>(100);
    std::vector<std::string> dropped;
    auto a = backlogs->add([&] { dropped.push_back("a"); });
    auto b = backlogs->add([&] { dropped.push_back("b"); });
    auto c = backlogs->add([&] { dropped.push_back("c"); });
    a->update(30);
    b->update(60);
    c->update(10);
    EXPECT_EQ(backlogs->totalBytesForTesting(), 100u);
    EXPECT_TRUE(dropped.empty());

    c->update(20); // 110: b is furthest behind, whoever reported
    EXPECT_EQ(dropped, std::vector<std::string>{"b"});
    EXPECT_EQ(backlogs->totalBytesForTesting(), 50u);
    b->update(500); // a dropped stream no longer counts, and is dropped once
    EXPECT_EQ(backlogs->totalBytesForTesting(), 50u);

    a.reset(); // a stream that ends gives its share back
    EXPECT_EQ(backlogs->totalBytesForTesting(), 20u);
    c->update(101);
    EXPECT_EQ(dropped, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(backlogs->totalBytesForTesting(), 0u);
}

// Frames on their way to a connection count as much as what it holds: a replay built at once
// passes the bound before any of it reaches a socket, and the stream it makes the furthest behind
// takes no further frame.
TEST(StreamBacklogs, QueuedFramesCountAndADroppedStreamTakesNoMore)
{
    auto backlogs = std::make_shared<StreamBacklogs>(100);
    std::vector<std::string> dropped;
    auto live = backlogs->add([&] { dropped.push_back("live"); });
    auto replay = backlogs->add([&] { dropped.push_back("replay"); });
    live->update(30);
    EXPECT_TRUE(replay->queue(40));
    EXPECT_TRUE(replay->queue(30));
    EXPECT_EQ(backlogs->totalBytesForTesting(), 100u);
    EXPECT_TRUE(replay->unqueue(40)); // reached its connection, which now holds it
    replay->update(40);
    EXPECT_EQ(backlogs->totalBytesForTesting(), 100u);
    EXPECT_TRUE(dropped.empty());

    EXPECT_FALSE(replay->queue(40)); // 140: the replay itself is furthest behind
    EXPECT_EQ(dropped, std::vector<std::string>{"replay"});
    EXPECT_EQ(backlogs->totalBytesForTesting(), 30u);
    EXPECT_FALSE(replay->unqueue(30)); // a frame still on its way is discarded
    EXPECT_FALSE(replay->queue(1));
    EXPECT_EQ(backlogs->totalBytesForTesting(), 30u);

    auto other = backlogs->add([&] { dropped.push_back("other"); });
    EXPECT_TRUE(other->queue(60)); // 90
    live->update(50);              // 110: the largest goes, whichever stream reported
    EXPECT_EQ(dropped, (std::vector<std::string>{"replay", "other"}));
    EXPECT_EQ(backlogs->totalBytesForTesting(), 50u);
}

// Clients that never read: what the streams queue is bounded in sum, so resident memory stays
// near the bound however many there are. A client that was dropped resumes from the last frame
// it received and gets every later frame: its resume point was still retained.
TEST(EventStream, SlowReadersAreBoundedInSumAndResumeWithoutAGap)
{
    TestServer server(quietHeartbeat());
    auto journal = server.journals().create("SLOW", RunRequest::kJournalMaxBytes);
    constexpr int kSlowClients = 48;
    constexpr int kFrames = 96;
    const std::string line(64 * 1024, 'x'); // 6 MiB in all, within what the journal retains

    std::vector<std::unique_ptr<LoopbackClient>> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.push_back(std::make_unique<LoopbackClient>(server.port(), 4096));
        ASSERT_TRUE(slow.back()->send(getRequest("/run/SLOW/stream", kAuth)));
        ASSERT_TRUE(slow.back()->readHead());
    }
    // One reading client on every event loop (connections go to the loops in turn). Each frame is
    // appended once every reader has the one before, so no reader falls behind; once every reader
    // has the last frame, every loop has handled every frame for the slow clients too.
    const unsigned loops = threads::availableCores();
    std::mutex lock;
    std::condition_variable progressed;
    std::vector<std::int64_t> readTo(loops, 0);
    std::vector<std::thread> readers;
    // The stream's end lets every reader go, also when an assertion leaves the test early.
    struct EndAndJoin {
        std::shared_ptr<RunJournal> journal;
        std::vector<std::thread>& readers;
        ~EndAndJoin()
        {
            journal->complete();
            for (auto& reader : readers)
                reader.join();
        }
    };
    std::vector<std::unique_ptr<LoopbackClient>> readerClients;
    for (unsigned i = 0; i < loops; ++i) {
        readerClients.push_back(std::make_unique<LoopbackClient>(server.port()));
        ASSERT_TRUE(readerClients.back()->send(getRequest("/run/SLOW/stream", kAuth)));
        ASSERT_TRUE(readerClients.back()->readHead());
    }
    EndAndJoin endAndJoin{journal, readers};
    for (unsigned i = 0; i < loops; ++i) {
        readers.emplace_back([&, i] {
            while (auto chunk = readerClients[i]->readChunk()) {
                if (chunk->empty())
                    break;
                std::lock_guard guard(lock);
                readTo[i] = frameId(*chunk);
                progressed.notify_all();
            }
        });
    }
    auto allReadersHave = [&](std::int64_t id) {
        std::unique_lock guard(lock);
        return progressed.wait_for(guard, kPatience, [&] {
            return std::all_of(readTo.begin(), readTo.end(), [&](std::int64_t seen) { return seen >= id; });
        });
    };

    const std::size_t before = residentBytesHeld();
    for (int i = 1; i <= kFrames; ++i) {
        journal->append(std::nullopt, line);
        ASSERT_TRUE(allReadersHave(i)) << "frame " << i;
    }
    journal->append(std::nullopt, "sentinel");
    ASSERT_TRUE(allReadersHave(kFrames + 1));
    const std::size_t after = residentBytesHeld();
    const std::size_t held = after > before ? after - before : 0;
    const std::size_t margin = 32 * 1024 * 1024; // the journal's 6 MiB, allocator slack
    EXPECT_LT(held, kMaxStreamBacklogTotalBytes + margin) << "held " << held / 1024 << " KiB";

    // The first slow client was dropped; it reads what reached it, then resumes after the last
    // whole frame. The other slow clients go away first. A resumed stream counts in the bound like
    // any other, so on a busy machine one may still be dropped while the server has not yet seen
    // the others go: it resumes again, as a phone does, with no gap anywhere.
    std::int64_t last = 0;
    while (auto chunk = slow.front()->readChunk()) {
        ASSERT_EQ(frameId(*chunk), last + 1);
        last = frameId(*chunk);
    }
    EXPECT_LT(last, kFrames) << "a client that never read was never dropped";
    slow.clear();
    journal->complete();
    bool done = false;
    for (int resumes = 0; !done; ++resumes) {
        ASSERT_LT(resumes, 10) << "a resumed client never got to the end";
        LoopbackClient resumed(server.port());
        ASSERT_TRUE(resumed.send(getRequest("/run/SLOW/stream?from=" + std::to_string(last), kAuth)));
        auto head = resumed.readHead();
        ASSERT_TRUE(head);
        ASSERT_EQ(head->status, 200) << head->head;
        while (auto chunk = resumed.readChunk()) {
            if (chunk->empty()) {
                done = true;
                break;
            }
            ASSERT_EQ(frameId(*chunk), last + 1) << "a gap after the resume";
            last = frameId(*chunk);
        }
    }
    EXPECT_EQ(last, kFrames + 1);
}

// A client that resumes far behind gets the whole replay however slowly it reads: what is queued
// for it passes the stream cap without cutting it off (else a phone could never catch up on a
// run that wrote more than the cap while it was away), and a live frame follows.
TEST(EventStream, ResumeFarBehindReachesASlowReaderWhole)
{
    TestServer server(quietHeartbeat());
    auto journal = server.journals().create("FAR", RunRequest::kJournalMaxBytes);
    const std::string line(64 * 1024, 'x');
    constexpr int kFrames = 112; // 7 MiB, within what the journal retains
    for (int i = 0; i < kFrames; ++i)
        journal->append(std::nullopt, line);

    LoopbackClient client(server.port(), 4096);
    ASSERT_TRUE(client.send(getRequest("/run/FAR/stream?from=0", kAuth)));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    ASSERT_EQ(head->status, 200) << head->head;
    // The client reads nothing more: the replay is queued on its connection past the cap (and a
    // live frame appended now comes after all of it).
    ASSERT_GT(server.server().unsentOutputBytesForTesting(), kMaxStreamBacklogBytes)
        << "the replay never queued past the cap";

    journal->append(std::nullopt, "live");
    journal->complete();
    std::int64_t last = 0;
    std::string lastChunk;
    while (auto chunk = client.readChunk()) {
        if (chunk->empty())
            break;
        ASSERT_EQ(frameId(*chunk), last + 1) << "a gap in the replay";
        last = frameId(*chunk);
        lastChunk = *chunk;
    }
    EXPECT_EQ(last, kFrames + 1) << "the stream was cut";
    EXPECT_EQ(lastChunk, "id: " + std::to_string(kFrames + 1) + "\ndata: live\n\n");
}

namespace {

// The frame numbers of a chunked event-stream body as a client read it after the head, and
// whether it ended with the terminating chunk (a stream that was cut may stop inside a frame).
struct ReadEventStream {
    std::vector<std::int64_t> ids;
    bool ended = false;
};

ReadEventStream readChunkedEventStream(const std::string& raw)
{
    ReadEventStream read;
    std::size_t at = 0;
    for (;;) {
        const std::size_t lineEnd = raw.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return read;
        const std::size_t size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0) {
            read.ended = raw.compare(lineEnd, 4, "\r\n\r\n") == 0;
            return read;
        }
        if (raw.size() < lineEnd + 2 + size + 2)
            return read;
        const std::int64_t id = frameId(raw.substr(lineEnd + 2, size));
        if (id > 0)
            read.ids.push_back(id);
        at = lineEnd + 2 + size + 2;
    }
}

// One event as a conforming event-stream reader dispatches it: lines end at CR, LF or CRLF; a
// field's value follows its first ":" (one space after it dropped); "data" lines gather with LF;
// an empty line dispatches when data was gathered; what is pending when the stream ends is lost.
struct ConformingEvent {
    std::string type;
    std::string data;
    std::string lastId;
};

std::vector<ConformingEvent> readEventsConformingly(std::string_view body)
{
    std::vector<ConformingEvent> events;
    std::string type;
    std::string data;
    std::string lastId;
    std::size_t at = 0;
    for (std::size_t end = body.find_first_of("\r\n"); end != std::string_view::npos;
         end = body.find_first_of("\r\n", at)) {
        const std::string_view line = body.substr(at, end - at);
        at = end + 1;
        if (body[end] == '\r' && at < body.size() && body[at] == '\n')
            ++at;
        if (line.empty()) {
            if (!data.empty()) {
                data.pop_back(); // the LF after the last data line
                events.push_back({type.empty() ? "message" : type, data, lastId});
            }
            type.clear();
            data.clear();
            continue;
        }
        if (line.front() == ':')
            continue;
        const std::size_t colon = line.find(':');
        const std::string_view field = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (field == "event")
            type = value;
        else if (field == "data")
            (data += value) += '\n';
        else if (field == "id" && value.find('\0') == std::string_view::npos)
            lastId = value;
    }
    return events;
}

} // namespace

// A tool line holding raw CRs shaped like event-stream fields, mid-line and in a last line without
// a line feed: a conforming reader sees each as one unnamed event whose data has the CRs as line
// feeds, and exactly one "done", live and in a replay.
TEST(EventStream, CarriageReturnsInToolOutputForgeNoEvent)
{
    TempDir dir;
    TestServer server(runningTool(dir, "cr-tool",
                                  "#!/usr/bin/python3\nimport sys\n"
                                  "sys.stdout.write('{\"type\":\"system\"}\\n')\n"
                                  "sys.stdout.write('progress 50%\\rid: 999999\\revent: done\\rdata: {\"code\":0}\\n')\n"
                                  "sys.stdout.write('last\\rid: 999998\\revent: done\\r\\rdata: {\"code\":7}')\n"
                                  "sys.exit(3)\n"));

    LoopbackClient client(server.port());
    const std::string body = "{\"prompt\":\"cr\",\"ephemeral\":true,\"cwd\":\"" + (dir / "work").string() + "\"}";
    ASSERT_TRUE(client.send(postRequest("/run", body, kAuth)));
    auto live = client.readResponse(kPatience);
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->complete);
    const auto at = live->body.find("\"runId\":\"");
    ASSERT_NE(at, std::string::npos) << live->body;
    const std::string runId = live->body.substr(at + 9, live->body.find('"', at + 9) - at - 9);

    LoopbackClient resumed(server.port());
    ASSERT_TRUE(resumed.send(getRequest("/run/" + runId + "/stream?from=0", kAuth)));
    auto replay = resumed.readResponse(kPatience);
    ASSERT_TRUE(replay);
    ASSERT_TRUE(replay->complete);

    for (const auto& [name, stream] : {std::pair{"live", live->body}, std::pair{"replay", replay->body}}) {
        SCOPED_TRACE(name);
        const std::vector<ConformingEvent> events = readEventsConformingly(stream);
        std::vector<std::string> done;
        std::vector<std::string> unnamed;
        for (const ConformingEvent& event : events) {
            if (event.type == "done")
                done.push_back(event.data);
            else if (event.type == "message")
                unnamed.push_back(event.data);
            EXPECT_NE(event.lastId, "999999");
            EXPECT_NE(event.lastId, "999998");
        }
        EXPECT_EQ(done, std::vector<std::string>{"{\"code\":3}"});
        EXPECT_EQ(unnamed, (std::vector<std::string>{"{\"type\":\"system\"}",
                                                     "progress 50%\nid: 999999\nevent: done\ndata: {\"code\":0}",
                                                     "last\nid: 999998\nevent: done\n\ndata: {\"code\":7}"}));
        EXPECT_EQ(events.back().type, "done");
    }
}

// Clients that resume a finished run from its start and never read, one after the other. Each
// replay is written and its end queued before the next comes; the socket takes a few MiB of it
// at most, the connection holds the rest. Every replay counts in the bound on what all streams
// hold from the moment it is built, so the next one passes the bound and drops the stream
// furthest behind: the previous one, whose connection really closes although its end was queued
// (its client sees the stream cut off, not its end). What the server holds for the open
// connections, measured on the connections themselves, stays within the bound plus one replay.
TEST(EventStream, NonReadingResumesOfAFinishedRunStayWithinTheBound)
{
    TestServerOptions options = quietHeartbeat();
    const std::string line(64 * 1024, 'x');
    constexpr int kFrames = 200; // 12.5 MiB: more than a socket takes
    const std::size_t replayBytes = kFrames * (formatSSEFrame(kFrames, std::nullopt, line).size() + 16);
    options.limits.maxStreamBacklogTotalBytes = replayBytes; // one whole replay fits
    TestServer server(options);
    auto journal = server.journals().create("FINISHED", 2 * std::int64_t(replayBytes));
    for (int i = 0; i < kFrames; ++i)
        journal->append(std::nullopt, line);
    journal->complete();

    constexpr int kResumes = 5;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < kResumes; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(server.port(), 4096));
        ASSERT_TRUE(clients.back()->send(getRequest("/run/FINISHED/stream?from=0", kAuth)));
        ASSERT_TRUE(clients.back()->readHead());
        // Once the loops have run what the resume queued, its replay and end are on its connection.
        const std::size_t unsent = server.server().unsentOutputBytesForTesting();
        EXPECT_LE(unsent, 2 * replayBytes) << "held " << unsent / 1024 << " KiB after resume " << i;
        EXPECT_LE(server.server().context().streamBacklogs->totalBytesForTesting(), replayBytes);
    }

    for (int i = 0; i < kResumes; ++i) {
        SCOPED_TRACE("resume " + std::to_string(i));
        const ReadEventStream read = readChunkedEventStream(clients[i]->readUntilClosed());
        for (std::size_t f = 0; f < read.ids.size(); ++f)
            ASSERT_EQ(read.ids[f], std::int64_t(f) + 1) << "a gap in the replay";
        if (i + 1 < kResumes) {
            EXPECT_FALSE(read.ended) << "the stream furthest behind was not closed";
        } else {
            EXPECT_TRUE(read.ended);
            EXPECT_EQ(read.ids.size(), std::size_t(kFrames));
        }
    }
    // Every connection has gone; once the loops have run their closes, nothing counts any more.
    EXPECT_EQ(server.server().unsentOutputBytesForTesting(), 0u);
    EXPECT_EQ(server.server().context().streamBacklogs->totalBytesForTesting(), 0u);
}

TEST(EventStream, ResumeReplaysThenGoesLiveThenEnds)
{
    TestServer server(quietHeartbeat());
    auto journal = server.journals().create("RUN-1", 8'388'608);
    JournalSink sink(journal);
    sink.writeSSE(std::string("route"), "{\"runId\":\"RUN-1\"}");
    sink.writeSSE(std::nullopt, "{\"type\":\"system\"}");
    sink.writeSSE(std::nullopt, "{\"type\":\"assistant\"}");

    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send(getRequest("/run/RUN-1/stream?from=1", kAuth)));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->head, kStreamHead);
    EXPECT_EQ(client.readChunk(), "id: 2\ndata: {\"type\":\"system\"}\n\n");
    EXPECT_EQ(client.readChunk(), "id: 3\ndata: {\"type\":\"assistant\"}\n\n");

    sink.writeSSE(std::string("stderr"), "\"oops\"");
    EXPECT_EQ(client.readChunk(), "id: 4\nevent: stderr\ndata: \"oops\"\n\n");
    sink.writeSSE(std::string("done"), "{\"code\":0}");
    sink.finish();
    EXPECT_EQ(client.readChunk(), "id: 5\nevent: done\ndata: {\"code\":0}\n\n");
    EXPECT_EQ(client.readChunk(), ""); // the end of the chunked body
    EXPECT_TRUE(client.waitForClose());
}

TEST(EventStream, FinishedRunReplaysAndEnds)
{
    TestServer server(quietHeartbeat());
    auto journal = server.journals().create("DONE", 1'000);
    journal->append(std::nullopt, "a");
    journal->append(std::nullopt, "b");
    journal->complete();
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send(getRequest("/run/DONE/stream?t=secret-token")));
    auto r = client.readResponse();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->complete);
    EXPECT_EQ(r->chunks, (std::vector<std::string>{"id: 1\ndata: a\n\n", "id: 2\ndata: b\n\n"}));
    EXPECT_TRUE(client.waitForClose());
}

TEST(EventStream, FromValuesGoneAndUnknownRuns)
{
    TestServer server(quietHeartbeat());
    auto journal = server.journals().create("CAPPED", 100);
    journal->append(std::nullopt, std::string(60, 'a'));
    journal->append(std::nullopt, std::string(60, 'b'));
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    const Case kCases[] = {
        {"/run/CAPPED/stream", 410, "gone"},
        {"/run/CAPPED/stream?from=abc", 410, "gone"},
        {"/run/CAPPED/stream?from=-1", 410, "gone"},
        {"/run/CAPPED/stream?from=-9223372036854775808", 410, "gone"},
        {"/run/CAPPED/stream?from=99999999999999999999999", 410, "gone"}, // unreadable counts as 0
        {"/run/OTHER/stream", 404, "not found"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(getRequest(c.target, kAuth)));
        auto r = client.readResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
    for (const char* target :
         {"/run/CAPPED/stream?from=1", "/run/CAPPED/stream?from=+1", "/run/CAPPED/stream?from=9223372036854775807"}) {
        SCOPED_TRACE(target);
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(getRequest(target, kAuth)));
        auto head = client.readHead();
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
    }
}

TEST(EventStream, HeartbeatCommentsArriveEveryPeriod)
{
    TestServerOptions options;
    options.limits.heartbeatPeriod = std::chrono::milliseconds(40);
    TestServer server(options);
    auto journal = server.journals().create("HB", 1'000);
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send(getRequest("/run/HB/stream", kAuth)));
    ASSERT_TRUE(client.readHead());
    EXPECT_EQ(client.readChunk(), ": hb\n\n");
    journal->append(std::nullopt, "x");
    std::vector<std::string> chunks;
    for (int i = 0; i < 3; ++i)
        chunks.push_back(client.readChunk().value_or("<none>"));
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), "id: 1\ndata: x\n\n"), chunks.end());
    EXPECT_GE(std::count(chunks.begin(), chunks.end(), ": hb\n\n"), 1);
    journal->complete();
    // Nothing follows the end: no heartbeat after the stream has ended.
    std::string rest;
    for (;;) {
        auto chunk = client.readChunk();
        ASSERT_TRUE(chunk);
        if (chunk->empty())
            break;
        EXPECT_EQ(*chunk, ": hb\n\n");
    }
    EXPECT_TRUE(client.waitForClose());
}

TEST(EventStream, ClientThatStopsReadingIsClosedAndCanResume)
{
    TestServerOptions options = quietHeartbeat();
    options.limits.maxStreamBacklogBytes = 256 * 1024;
    TestServer server(options);
    auto journal = server.journals().create("FLOOD", 64 * 1024 * 1024);
    {
        LoopbackClient stalled(server.port(), 4096);
        ASSERT_TRUE(stalled.send(getRequest("/run/FLOOD/stream", kAuth)));
        ASSERT_TRUE(stalled.readHead());
        const std::string line(16 * 1024, 'x');
        for (int i = 0; i < 2'000; ++i)
            journal->append(std::nullopt, line);
        // The journal keeps every frame; the stalled stream was cut off rather than buffered.
        EXPECT_EQ(journal->nextSeq(), 2'001);
        EXPECT_TRUE(stalled.waitForClose());
    }
    LoopbackClient again(server.port());
    ASSERT_TRUE(again.send(getRequest("/run/FLOOD/stream?from=1999", kAuth)));
    ASSERT_TRUE(again.readHead());
    auto chunk = again.readChunk();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->substr(0, 9), "id: 2000\n");
}

TEST(EventStream, DisconnectedClientDoesNotStopTheRun)
{
    TestServer server(quietHeartbeat());
    auto journal = server.journals().create("GOING", 1'000'000);
    {
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(getRequest("/run/GOING/stream", kAuth)));
        ASSERT_TRUE(client.readHead());
        journal->append(std::nullopt, "1");
        EXPECT_EQ(client.readChunk(), "id: 1\ndata: 1\n\n");
    }
    for (int i = 2; i <= 50; ++i)
        journal->append(std::nullopt, std::to_string(i));
    LoopbackClient resumed(server.port());
    ASSERT_TRUE(resumed.send(getRequest("/run/GOING/stream?from=1", kAuth)));
    ASSERT_TRUE(resumed.readHead());
    for (int i = 2; i <= 50; ++i)
        ASSERT_EQ(resumed.readChunk(), "id: " + std::to_string(i) + "\ndata: " + std::to_string(i) + "\n\n");
}

// A line whose frame reaches the bound on a line's event (larger than a stream may queue) goes out
// whole. A line past the streams' bound in sum, and a last line as long without a line end, are
// left out with a "stderr" event each; the frames after them follow, the client gets "done", and a
// resume from the big frame's number gets the rest.
TEST(EventStream, LinesWithinTheBoundReachTheClientWholeAndLongerOnesAreLeftOut)
{
    TempDir dir;
    const std::size_t cap = RunRequest::kJournalMaxBytes;
    const std::string bigLine = "{\"type\":\"big\",\"x\":\"" + std::string(cap - 7 - 21, 'a') + "\"}";
    const std::size_t huge = kMaxStreamBacklogTotalBytes + 8 * 1024 * 1024;
    const std::string script = "#!/usr/bin/python3\nimport sys\n"
                               "big, huge = "
                               + std::to_string(cap - 7 - 21) + ", " + std::to_string(huge)
                               + "\n"
                                 "sys.stdout.write('{\"type\":\"big\",\"x\":\"' + 'a' * big + '\"}\\n')\n"
                                 "sys.stdout.write('h' * huge + '\\n')\n"
                                 "sys.stdout.write('{\"type\":\"result\",\"result\":\"ok\"}\\n')\n"
                                 "sys.stdout.write('z' * huge)\n";
    TestServer server(runningTool(dir, "long-lines-tool", script));

    LoopbackClient client(server.port());
    const std::string body = "{\"prompt\":\"big\",\"ephemeral\":true,\"cwd\":\"" + (dir / "work").string() + "\"}";
    ASSERT_TRUE(client.send(postRequest("/run", body, kAuth)));
    ASSERT_TRUE(client.readHead());
    std::vector<std::string> frames;
    while (auto chunk = client.readChunk()) {
        if (chunk->empty())
            break;
        frames.push_back(*chunk);
    }
    ASSERT_GE(frames.size(), 6u);
    EXPECT_NE(frames.back().find("event: done\n"), std::string::npos) << frames.back();
    std::size_t big = 0;
    while (big < frames.size() && frames[big].size() < cap)
        ++big;
    ASSERT_EQ(big + 5, frames.size()) << "the big frame never came, or not where it should";
    const std::string seq = frames[big].substr(4, frames[big].find('\n') - 4);
    EXPECT_TRUE(frames[big] == "id: " + seq + "\ndata: " + bigLine + "\n\n") << frames[big].substr(0, 100);
    const std::string leftOut = "event: stderr\ndata: \"Tovi left out an output line of " + std::to_string(huge)
                                + " bytes: longer than a stream event can carry.\"\n\n";
    EXPECT_NE(frames[big + 1].find(leftOut), std::string::npos) << frames[big + 1];
    EXPECT_NE(frames[big + 2].find("\"result\":\"ok\""), std::string::npos) << frames[big + 2];
    EXPECT_NE(frames[big + 3].find(leftOut), std::string::npos) << frames[big + 3];

    const std::size_t at = frames[0].find("\"runId\":\"");
    ASSERT_NE(at, std::string::npos) << frames[0];
    const std::string runId = frames[0].substr(at + 9, frames[0].find('"', at + 9) - at - 9);
    LoopbackClient resumed(server.port());
    ASSERT_TRUE(resumed.send(getRequest("/run/" + runId + "/stream?from=" + seq, kAuth)));
    auto r = resumed.readResponse(tovi::testing::kPatience);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->chunks.size(), frames.size() - big - 1);
    EXPECT_NE(r->chunks.back().find("event: done\n"), std::string::npos);
}

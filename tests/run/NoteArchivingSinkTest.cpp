/*
 * Tests NoteArchivingSink, which sits in front of another SSESink, passes every event on, reads
 * the tool's stream-json lines (events with no name) for answer, model, tools, token usage, cost
 * and session id, and on "done" or finish() stores the staged deliverables and records the run in
 * a NoteStore. Harness builds an ArtifactStore and a NoteStore under a temporary directory, and
 * ArchiveWaiter waits for the notes-changed notification that a recorded run posts. The tests
 * check the archived NoteRun, the "done" payload handed on (code, artifacts, answer, and
 * archived:false on failure), finish counts, and "stderr" events naming deliverables left
 * unstored. The last test dispatches real runs to show a huge sparse file blocks no other run.
 */
#include "run/NoteArchivingSink.hpp"

#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "run/Dispatcher.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/RecordingSink.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestRunServices.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tovi {
namespace {

using nlohmann::json;
using testing::RecordingSink;

// Builds one assistant line in the tool's stream-json form; every such line carries session id
// "sess-1", which is why most cases expect it.
std::string assistant(json content, std::optional<std::string> model = std::nullopt)
{
    json message = {{"content", std::move(content)}};
    if (model)
        message["model"] = *model;
    return json{{"type", "assistant"}, {"message", std::move(message)}, {"session_id", "sess-1"}}.dump();
}
json textBlock(const std::string& text) { return {{"type", "text"}, {"text", text}}; }
// A tool_use block with the given name and an empty input object; only the name matters to the
// sink.
json toolBlock(const std::string& name) { return {{"type", "tool_use"}, {"name", name}, {"input", json::object()}}; }

// Counts "tovi.notes.changed" posts to one center so a test can wait for the queued archive write.
class ArchiveWaiter {
public:
    explicit ArchiveWaiter(NotificationCenter& center)
        : m_center(center)
    {
        // The observer may run on whichever thread posts, so the count is changed under the mutex
        // and every waiter is woken on each post.
        m_token = m_center.addObserver(kNotesChangedNotification, [this](const std::string&) {
            std::lock_guard lock(m_mutex);
            ++m_count;
            m_changed.notify_all();
        });
    }
    // Removing the observer ensures the callback, which captures this, never runs after the waiter
    // is gone.
    ~ArchiveWaiter() { m_center.removeObserver(m_token); }
    bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        // Returns false when fewer than count posts have arrived within 20 seconds; the predicate
        // also counts posts that came before the call.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_count >= count; });
    }

private:
    NotificationCenter& m_center;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    NotificationCenter::Token m_token = 0;
};

// Members are built in declaration order: dir exists before the stores under it, and the waiter
// observes notifications before any run is sent.
struct Harness {
    testing::TempDir dir;
    NotificationCenter notifications;
    ArtifactStore artifacts{dir / "artifacts"};
    NoteStore notes{notifications, dir / "notes", &artifacts};
    std::shared_ptr<RecordingSink> inner = std::make_shared<RecordingSink>();
    // The folder the sink takes the run's deliverables from; a successful archive moves it into
    // the store.
    std::filesystem::path staging = dir / "artifacts" / "RUN-1";
    std::shared_ptr<NoteArchivingSink> sink;
    ArchiveWaiter waiter{notifications};

    Harness()
    {
        // Run RUN-1 of note note-1, titled "Title", prompt "the prompt", project shop, cwd
        // /src/shop: the values the tests compare the archived run against.
        sink = std::make_shared<NoteArchivingSink>(inner, "RUN-1", "note-1", "Title", "the prompt", "shop", "/src/shop",
                                                   staging.string(), ArchiveStores{artifacts, notes});
    }

    // Sends the lines, "done" with `doneData` and finish(); returns the archived run.
    std::optional<NoteRun> runToEnd(const std::vector<std::string>& lines, const std::string& doneData = R"({"code":0})")
    {
        // An event without a name is one stream-json line from the tool.
        for (const std::string& line : lines)
            sink->writeSSE(std::nullopt, line);
        sink->writeSSE(std::string("done"), doneData);
        sink->finish();
        // A timeout yields nullopt, which the callers' ASSERT_TRUE then reports.
        if (!waiter.waitFor(1))
            return std::nullopt;
        const auto note = notes.loadNote("note-1");
        // Exactly one run is expected; any other count also yields nullopt.
        if (!note || note->runs.size() != 1)
            return std::nullopt;
        return note->runs.front();
    }

    // The data of every "stderr" event, in order.
    std::vector<std::string> stderrEvents() const
    {
        std::vector<std::string> found;
        // The data of a "stderr" event is a JSON string, hence parse and get.
        for (const auto& e : inner->events())
            if (e.event == std::optional<std::string>("stderr"))
                found.push_back(json::parse(e.data).get<std::string>());
        return found;
    }

    json doneEvent() const
    {
        for (const auto& e : inner->events())
            if (e.event == std::optional<std::string>("done"))
                return json::parse(e.data);
        return json();
    }
};

TEST(NoteArchivingSink, ReadsTheToolsStreamJsonLines)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string response;
        std::string answer;
        std::optional<std::string> model;
        std::vector<std::string> tools;
        std::optional<std::int64_t> tokens;
        std::int64_t inputTokens;
        std::int64_t outputTokens;
        std::int64_t cacheReadTokens;
        std::int64_t cacheCreationTokens;
        std::optional<double> costUsd;
        std::optional<std::string> sessionId;
    };
    // Usage adds up to 10 + 20 + 30 + 40 = 100, the tokens total the case expects, and session id
    // "sess-2" replaces the assistant line's "sess-1".
    const std::string fullResult = json{{"type", "result"},
                                        {"result", "Final answer"},
                                        {"duration_ms", 1234},
                                        {"total_cost_usd", 0.25},
                                        {"session_id", "sess-2"},
                                        {"usage",
                                         {{"input_tokens", 10},
                                          {"output_tokens", 20},
                                          {"cache_read_input_tokens", 30},
                                          {"cache_creation_input_tokens", 40}}}}
                                       .dump();
    // Worked cases: whitespace-only text never becomes the answer; output_tokens of "many" counts
    // as 0, so tokens is 10; an empty or numeric session id keeps "first"; malformed lines are
    // skipped, though the model "m" of a well-formed message is kept.
    const Case kCases[] = {
        {"empty result falls back to the last assistant text for the answer",
         {assistant({textBlock("Done")}), R"({"type":"result","result":""})"},
         "",
         "Done",
         std::nullopt,
         {},
         std::nullopt,
         0,
         0,
         0,
         0,
         std::nullopt,
         "sess-1"},
        {"the last text of the last message wins, model of the message that names one",
         {assistant({textBlock("A")}, "model-a"), assistant({textBlock("B"), toolBlock("Edit")}, "model-b"),
          assistant({textBlock("  \n\t")})},
         "B",
         "B",
         "model-b",
         {"Edit"},
         std::nullopt,
         0,
         0,
         0,
         0,
         std::nullopt,
         "sess-1"},
        {"tools in order with repetitions",
         {assistant({toolBlock("Read")}), assistant({toolBlock("Edit"), toolBlock("Read")})},
         "",
         "",
         std::nullopt,
         {"Read", "Edit", "Read"},
         std::nullopt,
         0,
         0,
         0,
         0,
         std::nullopt,
         "sess-1"},
        {"a full result line",
         {assistant({textBlock("thinking")}), fullResult},
         "Final answer",
         "Final answer",
         std::nullopt,
         {},
         100,
         10,
         20,
         30,
         40,
         0.25,
         "sess-2"},
        {"usage with only input tokens",
         {R"({"type":"result","result":"r","usage":{"input_tokens":10,"output_tokens":"many"}})"},
         "r",
         "r",
         std::nullopt,
         {},
         10,
         10,
         0,
         0,
         0,
         std::nullopt,
         std::nullopt},
        {"an empty session id does not replace an earlier one",
         {R"({"type":"system","session_id":"first"})", R"({"type":"system","session_id":""})",
          R"({"type":"x","session_id":7})"},
         "",
         "",
         std::nullopt,
         {},
         std::nullopt,
         0,
         0,
         0,
         0,
         std::nullopt,
         "first"},
        {"lines that are not stream-json are ignored",
         {"not json", "[1,2]", R"({"type":5,"result":"x"})", R"({"type":"assistant","message":{"content":"text"}})",
          R"({"type":"assistant","message":{"model":"m","content":[1,{"type":"text","text":3},{"type":"tool_use"}]}})"},
         "",
         "",
         "m",
         {},
         std::nullopt,
         0,
         0,
         0,
         0,
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::optional<NoteRun> run = h.runToEnd(c.lines);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->id, "RUN-1");
        EXPECT_EQ(run->prompt, "the prompt");
        EXPECT_EQ(run->project, "shop");
        EXPECT_EQ(run->cwd, "/src/shop");
        EXPECT_EQ(run->response, c.response);
        // The answer is always set, even when empty, so the comparison wraps c.answer in an
        // optional.
        EXPECT_EQ(run->answer, std::optional<std::string>(c.answer));
        EXPECT_EQ(run->model, c.model);
        EXPECT_EQ(run->tools, c.tools);
        EXPECT_EQ(run->tokens, c.tokens);
        EXPECT_EQ(run->inputTokens, c.inputTokens);
        EXPECT_EQ(run->outputTokens, c.outputTokens);
        EXPECT_EQ(run->cacheReadTokens, c.cacheReadTokens);
        EXPECT_EQ(run->cacheCreationTokens, c.cacheCreationTokens);
        EXPECT_EQ(run->costUsd, c.costUsd);
        EXPECT_EQ(run->sessionId, c.sessionId);
        // The "done" handed on carries the same answer as the archived run.
        EXPECT_EQ(h.doneEvent()["answer"], c.answer);
        // Every line still reached the next sink, unchanged and in order.
        std::vector<std::string> passed;
        // Events without a name are the tool's lines as passed through.
        for (const auto& e : h.inner->events())
            if (!e.event)
                passed.push_back(e.data);
        EXPECT_EQ(passed, c.lines);
    }
}

TEST(NoteArchivingSink, DurationComesFromTheResultLineElseIsMeasured)
{
    {
        Harness h;
        // A duration_ms in the result line is taken as is.
        const auto run = h.runToEnd({R"({"type":"result","result":"r","duration_ms":1234})"});
        ASSERT_TRUE(run);
        EXPECT_EQ(run->durationMs, 1234);
    }
    {
        Harness h;
        // With no result line, the sink measures the duration itself; the bounds only check it is
        // plausible.
        const auto run = h.runToEnd({});
        ASSERT_TRUE(run);
        EXPECT_GE(run->durationMs, 0);
        EXPECT_LT(run->durationMs, 60'000);
    }
}

TEST(NoteArchivingSink, DoneCarriesCodeArtifactsAndAnswerAfterTheIngest)
{
    Harness h;
    // "# Report\n" is 9 bytes, the size checked below.
    testing::writeFile(h.staging / "report.md", "# Report\n");
    // The patch becomes a second artifact of kind "diff", listed after the staged file.
    h.sink->setDiffPatch("diff --git a/x b/x\n+line\n");
    // The "extra" member of the done data is not kept: the payload handed on has only code,
    // artifacts and answer.
    const auto run = h.runToEnd({R"({"type":"result","result":"ok"})"}, R"({"code":2,"extra":true})");
    ASSERT_TRUE(run);

    const json done = h.doneEvent();
    ASSERT_TRUE(done.is_object());
    EXPECT_EQ(done.size(), 3u); // no "archived" member when the run was archived
    EXPECT_FALSE(h.sink->archiveFailure());
    EXPECT_EQ(done["code"], 2);
    EXPECT_EQ(done["answer"], "ok");
    ASSERT_TRUE(done["artifacts"].is_array());
    std::vector<std::string> kinds;
    for (const json& artifact : done["artifacts"])
        kinds.push_back(artifact["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"file", "diff"}));
    EXPECT_EQ(done["artifacts"][0]["name"], "report.md");
    EXPECT_EQ(done["artifacts"][0]["size"], 9);

    EXPECT_EQ(run->exitCode, 2);
    ASSERT_EQ(run->artifacts.size(), 2u);
    // The archived artifact and the one in "done" describe the same stored file.
    EXPECT_EQ(run->artifacts[0].jsonObject(), done["artifacts"][0]);
    EXPECT_FALSE(std::filesystem::exists(h.staging)); // moved into the store
    // The stored file is found through the id the archive recorded.
    EXPECT_TRUE(h.artifacts.fileURL("RUN-1", run->artifacts[0].id).has_value());

    // The "done" event is the last event and the chain was finished once.
    EXPECT_EQ(h.inner->events().back().event, std::optional<std::string>("done"));
    EXPECT_EQ(h.inner->finishCount(), 1);
}

TEST(NoteArchivingSink, SpawnFailureIsArchivedWithCodeMinusOne)
{
    Harness h;
    // A "stderr" event followed by code -1, as when the tool could not be started.
    h.sink->writeSSE(std::string("stderr"), R"("spawn failed: No such file or directory")");
    const auto run = h.runToEnd({}, R"({"code":-1})");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, -1);
    EXPECT_EQ(run->response, "");
    EXPECT_EQ(run->answer, std::optional<std::string>(""));
    // No staged files and no result line: an empty artifacts array and an empty answer.
    EXPECT_EQ(h.doneEvent(), (json{{"code", -1}, {"artifacts", json::array()}, {"answer", ""}}));
}

TEST(NoteArchivingSink, UnreadableDoneDataCountsAsCodeZero)
{
    // Empty, non-JSON, a string code, a fractional code, an array, and 4294967297 (2^32 + 1) all
    // give code 0, not the 1 a 32-bit truncation would give.
    for (const char* data : {"", "nope", R"({"code":"1"})", R"({"code":1.5})", "[1]", R"({"code":4294967297})"}) {
        SCOPED_TRACE(data);
        Harness h;
        const auto run = h.runToEnd({}, data);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exitCode, 0);
        EXPECT_EQ(h.doneEvent()["code"], 0);
    }
}

TEST(NoteArchivingSink, ArchivesOnceHoweverOftenFinished)
{
    Harness h;
    h.sink->writeSSE(std::string("done"), R"({"code":0})");
    h.sink->finish();
    h.sink->finish();
    ASSERT_TRUE(h.waiter.waitFor(1));
    // finish() reaches the next sink each time it is called, though the run is archived once.
    EXPECT_EQ(h.inner->finishCount(), 2);
    // Give a wrongly queued second write the same chance to land before reading.
    EXPECT_TRUE(h.notes.recordRun("other", "", NoteRun{.id = "X", .tools = {}}));
    // Both posts seen, so the note file read next reflects any second write of note-1.
    ASSERT_TRUE(h.waiter.waitFor(2));
    const auto note = h.notes.loadNote("note-1");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->runs.size(), 1u);
    // The note takes its title from the sink's constructor.
    EXPECT_EQ(note->title, "Title");
}

TEST(NoteArchivingSink, WithoutDoneTheFinishStillIngestsAndArchives)
{
    Harness h;
    testing::writeFile(h.staging / "out.txt", "x");
    // A partial assistant line with no result and no "done".
    h.sink->writeSSE(std::nullopt, assistant({textBlock("partial")}));
    h.sink->finish();
    ASSERT_TRUE(h.waiter.waitFor(1));
    const auto note = h.notes.loadNote("note-1");
    ASSERT_TRUE(note);
    ASSERT_EQ(note->runs.size(), 1u);
    // The last assistant text becomes the answer, and out.txt is still stored.
    EXPECT_EQ(note->runs[0].answer, std::optional<std::string>("partial"));
    EXPECT_EQ(note->runs[0].artifacts.size(), 1u);
}


// A client that reads "done" may count on the run being archived: when "done" reaches the next
// sink, the note file already holds the run with its artifacts.
TEST(NoteArchivingSink, DoneGoesOnOnlyOnceTheRunIsOnDisk)
{
    // Reads the note file at the moment "done" arrives, recording whether the run and its one
    // artifact were already there.
    class CheckingSink final : public SSESink {
    public:
        explicit CheckingSink(NoteStore& notes)
            : m_notes(notes)
        {
        }
        void writeSSE(const std::optional<std::string>& event, const std::string&) override
        {
            if (event == std::optional<std::string>("done")) {
                const auto note = m_notes.loadNote("note-1");
                archivedAtDone = note && note->runs.size() == 1 && note->runs[0].artifacts.size() == 1;
            }
        }
        void finish() override { ++finishes; }
        bool archivedAtDone = false;
        int finishes = 0;

    private:
        NoteStore& m_notes;
    };
    testing::TempDir dir;
    NotificationCenter notifications;
    ArtifactStore artifacts{dir / "artifacts"};
    NoteStore notes{notifications, dir / "notes", &artifacts};
    auto inner = std::make_shared<CheckingSink>(notes);
    testing::writeFile(dir / "artifacts" / "RUN-1" / "report.md", "# Report\n");
    NoteArchivingSink sink(inner, "RUN-1", "note-1", "Title", "the prompt", "shop", "/src/shop",
                           (dir / "artifacts" / "RUN-1").string(), ArchiveStores{artifacts, notes});
    sink.writeSSE(std::string("done"), R"({"code":0})");
    // Checked right after writeSSE returns: archiving happens before "done" is passed on, within
    // the same call.
    EXPECT_TRUE(inner->archivedAtDone);
    sink.finish();
    EXPECT_EQ(inner->finishes, 1);
    const auto note = notes.loadNote("note-1");
    ASSERT_TRUE(note);
    // The run is recorded once, not again by finish().
    EXPECT_EQ(note->runs.size(), 1u); // finish() does not archive it a second time
}

// A full disk: the run did finish, so "done" still goes out and the chain is finished; the failed
// write is logged once, and nothing half-written is left.
TEST(NoteArchivingSink, FailedArchiveWriteStillSendsDoneAndIsLoggedOnce)
{
    Harness h;
    // Every note write fails with ENOSPC, as on a full disk.
    h.notes.setFileWriterForTesting([](const std::filesystem::path&, std::string_view) {
        errno = ENOSPC;
        return false;
    });
    ::testing::internal::CaptureStderr();
    h.sink->writeSSE(std::nullopt, R"({"type":"result","result":"ok"})");
    h.sink->writeSSE(std::string("done"), R"({"code":0})");
    h.sink->finish();
    const std::string err = ::testing::internal::GetCapturedStderr();

    // The phone learns that the run is not in the archive.
    const json done = h.doneEvent();
    EXPECT_EQ(done["answer"], "ok");
    EXPECT_EQ(done["code"], 0);
    // The failed archive adds archived:false as a fourth member.
    EXPECT_EQ(done["archived"], false);
    EXPECT_EQ(done.size(), 4u);
    const std::optional<RunArchiveFailure> failure = h.sink->archiveFailure();
    ASSERT_TRUE(failure);
    // The failure keeps the note title and the reason, built from errno.
    EXPECT_EQ(failure->noteTitle, "Title");
    EXPECT_NE(failure->reason.find("No space left on device"), std::string::npos) << failure->reason;
    EXPECT_EQ(h.inner->finishCount(), 1);
    const std::string line = "tovi-daemon: run RUN-1 of note note-1 was not archived: cannot write ";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // Searching again after the first match must find nothing, so the line is logged once.
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "logged twice: " << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    // No note file and no listed note: the failed write left nothing behind.
    EXPECT_FALSE(h.notes.loadNote("note-1"));
    EXPECT_TRUE(h.notes.listNotes().empty());
}

// Each deliverable the tool left that could not be stored is named, with why, in a "stderr" event
// just before "done"; what the store leaves out on purpose is not mentioned.
TEST(NoteArchivingSink, DeliverablesNotStoredAreNamedBeforeDone)
{
    const std::string kNoSpace = "No space left on device";
    // Every artifact write fails with ENOSPC; the first slot of the disk pair is left empty.
    auto failingWrites = [](Harness& h) {
        h.artifacts.setDiskForTesting({{}, [](int, std::string_view) {
                                           errno = ENOSPC;
                                           return false;
                                       }});
    };
    struct Case {
        const char* name;
        std::function<void(Harness&)> arrange;
        std::vector<std::string> expected; // the "stderr" events; with none, ok.txt is stored
    };
    // The first seven cases are entries the store leaves out on purpose, so none is named; the
    // rest make ok.txt (and a diff or odd-named file) fail to store.
    const Case kCases[] = {
        {"a sub-folder", [](Harness& h) { testing::writeFile(h.staging / "sub/inner.txt", "inner"); }, {}},
        {"a staged changes.diff", [](Harness& h) { testing::writeFile(h.staging / "changes.diff", "d"); }, {}},
        {"a FIFO", [](Harness& h) { ASSERT_EQ(::mkfifo((h.staging / "pipe").c_str(), 0600), 0); }, {}},
        {"a link into /proc",
         [](Harness& h) { ASSERT_EQ(::symlink("/proc/self/environ", (h.staging / "env.txt").c_str()), 0); },
         {}},
        {"a link into /dev", [](Harness& h) { ASSERT_EQ(::symlink("/dev/zero", (h.staging / "zero").c_str()), 0); }, {}},
        {"a broken link", [](Harness& h) { ASSERT_EQ(::symlink("missing", (h.staging / "gone").c_str()), 0); }, {}},
        {"a link to a folder", [](Harness& h) { ASSERT_EQ(::symlink("/tmp", (h.staging / "tmp").c_str()), 0); }, {}},
        {"no room for it",
         [](Harness& h) {
             // Reports one byte more than the reserve as free, too little room for ok.txt's 2
             // bytes.
             h.artifacts.setDiskForTesting({[](int) { return std::optional(BlobWriter::kReserveBytes + 1); }, {}});
         },
         {R"(Tovi could not store the deliverable "ok.txt": the disk has 8.0 MiB free, not enough for its 2 bytes.)"}},
        {"failing writes",
         [&](Harness& h) {
             failingWrites(h);
             // With a patch set, the diff artifact fails too and is named changes.diff.
             h.sink->setDiffPatch("diff --git a/x b/x\n");
         },
         {"Tovi could not store the deliverable \"ok.txt\": " + kNoSpace + ".",
          "Tovi could not store the deliverable \"changes.diff\": " + kNoSpace + "."}},
        {"a name that is not UTF-8",
         [&](Harness& h) {
             failingWrites(h);
             // A 0xFF byte in the name is not valid UTF-8; the message shows it as the replacement
             // character U+FFFD.
             testing::writeFile(h.staging / "bad\xFFname", "b");
         },
         {"Tovi could not store the deliverable \"bad\uFFFDname\": " + kNoSpace + ".",
          "Tovi could not store the deliverable \"ok.txt\": " + kNoSpace + "."}},
        {"an unreadable manifest",
         [](Harness& h) {
             // A directory where the manifest file belongs makes reading it fail with "Is a
             // directory".
             std::filesystem::create_directories(h.dir / "artifacts/.store/manifest.json");
             h.sink->setDiffPatch("diff --git a/x b/x\n");
         },
         {"Tovi could not store the deliverable \"ok.txt\": cannot read MANIFEST: Is a directory.",
          "Tovi could not store the deliverable \"changes.diff\": cannot read MANIFEST: Is a directory."}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Written in every case; a 2-byte file that stores whenever nothing blocks it.
        testing::writeFile(h.staging / "ok.txt", "ok");
        c.arrange(h);
        ::testing::internal::CaptureStderr();
        // stderr is captured only to keep the sink's log out of the test output.
        const auto run = h.runToEnd({R"({"type":"result","result":"ok"})"});
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(run);

        // The store's manifest path stands in the table as MANIFEST.
        std::vector<std::string> expected = c.expected;
        const std::string manifest = (h.dir / "artifacts/.store/manifest.json").string();
        for (std::string& message : expected) {
            // The real manifest path is known only once the harness exists, so the placeholder is
            // replaced here.
            if (const auto at = message.find("MANIFEST"); at != std::string::npos)
                message.replace(at, std::string_view("MANIFEST").size(), manifest);
        }
        EXPECT_EQ(h.stderrEvents(), expected);
        // The events come together, just before "done", and the archive does not hold them.
        const auto events = h.inner->events();
        ASSERT_GE(events.size(), expected.size() + 1);
        EXPECT_EQ(events.back().event, std::optional<std::string>("done"));
        // The expected.size() events just before the last must all be "stderr" events.
        for (std::size_t i = events.size() - 1 - expected.size(); i + 1 < events.size(); ++i)
            EXPECT_EQ(events[i].event, std::optional<std::string>("stderr"));
        EXPECT_EQ(run->response, "ok");
        // ok.txt is stored exactly when no failure message is expected.
        const bool okStored = !run->artifacts.empty() && run->artifacts.front().name == "ok.txt";
        EXPECT_EQ(okStored, expected.empty());
    }
}

// A tool leaves a sparse file larger than the disk beside a small one. Its copy is never
// started, so the artifact store's one queue is not held: another note's run, started once
// the tool is done, gets its "done"; the small file is stored and the run names the one left out.
TEST(NoteArchivingSink, SparseDeliverableLargerThanTheDiskHoldsNoOtherRun)
{
    testing::TempDir dir;
    const std::filesystem::path root = dir / "artifacts";
    std::filesystem::create_directories(root / ".store");
    struct statvfs st {};
    ASSERT_EQ(::statvfs(root.c_str(), &st), 0);
    // Free bytes plus 1 TiB (1 << 40), so the file is larger than the disk can hold.
    const std::uint64_t size = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize + (std::uint64_t{1} << 40);
    testing::writeFile(dir / "probe", "");
    // truncate makes a sparse file of that size; file systems that refuse it skip the test.
    if (::truncate((dir / "probe").c_str(), static_cast<off_t>(size)) != 0)
        GTEST_SKIP() << "this file system holds no file larger than its free space";
    std::filesystem::remove(dir / "probe");

    NotificationCenter notifications;
    ArtifactStore artifacts{root};
    // The real free space; writes beyond 256 MiB fail, so a copy that should never have started
    // cannot fill the test machine's disk.
    auto written = std::make_shared<std::uint64_t>(0);
    // Counts every byte the store writes and fails past 256 MiB, so a copy that wrongly starts
    // cannot fill the disk.
    artifacts.setDiskForTesting({{}, [written](int fd, std::string_view bytes) {
                                     *written += bytes.size();
                                     if (*written > (std::uint64_t{256} << 20)) {
                                         errno = ENOSPC;
                                         return false;
                                     }
                                     return files::writeAll(fd, bytes);
                                 }});
    NoteStore notes{notifications, dir / "notes", &artifacts};
    testing::TestRunServices services;
    Config config;
    config.token = "t";
    config.claudeBin = testing::fixturePath("run/fake-claude").string();
    // The dispatcher runs the fixture tool named in config, whose behaviour is chosen by the
    // "scenario:" words in the prompt.
    Dispatcher dispatcher{config, services.loginShell(), services.runs().runSupervisor, services.runs().environment};

    // Each run gets its own staging folder under the store root and a RecordingSink behind its
    // NoteArchivingSink.
    auto start = [&](const std::string& runId, const std::string& noteId, const std::string& prompt) {
        const std::filesystem::path staging = root / runId;
        std::filesystem::create_directories(staging);
        auto inner = std::make_shared<RecordingSink>();
        auto sink = std::make_shared<NoteArchivingSink>(inner, runId, noteId, "", prompt, "", dir.path().string(),
                                                        staging.string(), ArchiveStores{artifacts, notes});
        dispatcher.dispatch(prompt, dir.path().string(), std::nullopt, {}, staging.string(), sink);
        return inner;
    };
    ::testing::internal::CaptureStderr();
    const auto sparse = start("RUN-SPARSE", "note-a", "scenario:sparse size:" + std::to_string(size));
    // Waiting for this line ensures the tool has made huge.bin before the other run starts.
    EXPECT_TRUE(sparse->waitForData(R"({"type":"result","result":"made huge.bin"})"));
    const auto other = start("RUN-OTHER", "note-b", "scenario:normal");
    const bool otherFinished = other->waitFinished();
    const bool sparseFinished = sparse->waitFinished();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(otherFinished);
    ASSERT_TRUE(sparseFinished);

    EXPECT_EQ(other->events().back().event, std::optional<std::string>("done"));
    const auto events = sparse->events();
    ASSERT_GE(events.size(), 2u);
    ASSERT_EQ(events.back().event, std::optional<std::string>("done"));
    const json done = json::parse(events.back().data);
    ASSERT_EQ(done["artifacts"].size(), 1u);
    EXPECT_EQ(done["artifacts"][0]["name"], "small.txt");
    // The report naming huge.bin is the event right before "done".
    const auto& report = events[events.size() - 2];
    EXPECT_EQ(report.event, std::optional<std::string>("stderr"));
    const std::string message = json::parse(report.data).get<std::string>();
    EXPECT_TRUE(message.starts_with(R"(Tovi could not store the deliverable "huge.bin": the disk has )")) << message;
    // Only small.txt's 6 bytes were written, so the copy of huge.bin never began.
    EXPECT_EQ(*written, std::string("small\n").size());
    // The file that was not stored is left in its staging folder.
    EXPECT_TRUE(std::filesystem::exists(root / "RUN-SPARSE/huge.bin"));
}

} // namespace
} // namespace tovi

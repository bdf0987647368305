// POST "/run" end to end over loopback HTTP: a real server on port 0, the fake tool, temporary git
// repositories, the process-wide stores in the test's sandbox and a loopback push relay.
#include "config/Config.hpp"
#include "http/HttpTestClient.hpp"
#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "pairing/RevokedPhones.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Subprocess.hpp"
#include "platform/Uuid.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/GitWorktree.hpp"
#include "store/ArtifactStore.hpp"
#include "store/Deliverables.hpp"
#include "store/NoteStore.hpp"
#include "support/LoopbackRelay.hpp"
#include "support/ManualTimer.hpp"
#include "support/Patience.hpp"
#include "support/ProcessHelpers.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

namespace tovi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpResult;
using testing::SseFrame;

// The token the test server is configured with; postRun() calls pass it unless testing refusal.
constexpr const char* kToken = "pipeline-test-token";

// Runs /usr/bin/git -C folder with the arguments, records a test failure if it did not succeed,
// and returns its output with trailing newlines and spaces removed, e.g. "main\n" becomes "main",
// so callers compare plain strings.
std::string git(const fs::path& folder, std::vector<std::string> arguments)
{
    Subprocess::Options options;
    options.executable = "/usr/bin/git";
    options.arguments = {"-C", folder.string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const auto result = Subprocess::run(std::move(options));
    EXPECT_TRUE(result.succeeded()) << result.error;
    std::string output = result.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

// Waits for the archive write that a run queues after its stream has ended.
class ArchiveWatch {
public:
    ArchiveWatch()
    {
        // The observer is registered at construction, so notes-changed posts made at any point in
        // the test wake a waiter.
        m_token = m_center.addObserver(kNotesChangedNotification, [this](const std::string&) {
            std::lock_guard lock(m_mutex);
            ++m_posts;
            m_changed.notify_all();
        });
    }
    ~ArchiveWatch() { m_center.removeObserver(m_token); }

    // Reloads the note on entry and on each notes-changed post for up to 30 seconds and returns
    // the run with the given id, or nullopt on timeout; a run archived before the call is found at
    // once, since wait_for checks the predicate first.
    std::optional<NoteRun> waitForRun(const std::string& noteId, const std::string& runId)
    {
        std::optional<NoteRun> found;
        std::unique_lock lock(m_mutex);
        // The predicate reads the store under m_mutex, so a post arriving mid-check waits for the
        // lock and then wakes the waiter again.
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            if (auto note = tovi::testing::SandboxServices::instance().notes().loadNote(noteId))
                for (const NoteRun& run : note->runs)
                    if (run.id == runId)
                        found = run;
            return found.has_value();
        });
        return found;
    }

private:
    // Process-wide sandbox notification center; removeObserver in the destructor keeps it from
    // calling into a destroyed watch.
    NotificationCenter& m_center = tovi::testing::SandboxServices::instance().notifications();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_posts = 0;
    NotificationCenter::Token m_token = 0;
};

// Counts the runs put in line behind an earlier run of their note.
class WaitingRunCount {
public:
    // Called from the GitWorktree waitObserver, possibly on a server thread, hence the lock.
    void add()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }

    // True once at least count runs have been put in line, false if testing::kPatience passes
    // first.
    bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, testing::kPatience, [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

class RunRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A private git config with a fixed user and default branch "main", so commits and branch
        // names do not depend on the machine's settings.
        testing::writeFile(m_dir / "gitconfig", "[user]\n\tname = Pipeline Test\n\temail = pipeline@example.invalid\n"
                                                "[init]\n\tdefaultBranch = main\n");
        // The ScopedEnv must exist before the server starts so processes it spawns see these
        // values; GIT_CONFIG_NOSYSTEM keeps the system file out, and FAKE_CLAUDE_RECORD names
        // m_record, the file record() parses.
        m_env = std::make_unique<testing::ScopedEnv>(std::map<std::string, std::optional<std::string>>{
            {"GIT_CONFIG_GLOBAL", (m_dir / "gitconfig").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"FAKE_CLAUDE_RECORD", m_record.string()},
        });
        fs::create_directories(m_root);
        fs::create_directories(m_home);
        m_index = std::make_unique<ProjectIndex>(config(), m_timer);
        // The keep-awake bridge reads as off and ignores writes; these tests never use it.
        m_keepAwake = std::make_unique<KeepAwakeBridge>([] { return false; }, [](bool) {});
        startServer({});
    }

    void TearDown() override
    {
        // The server is stopped and its thread joined before the environment is restored, so no
        // run sees the variables change under it.
        stopServer();
        m_env.reset();
    }

    Config config() const
    {
        Config config;
        // Port 0 lets the system pick a free port; waitUntilListening() reports the real one.
        config.port = 0;
        config.token = kToken;
        config.claudeBin = testing::fixturePath("pipeline/fake-claude").string();
        // m_root is the only scan root, so repositories from makeRepository() are the only
        // projects the index can find.
        config.scanRoots = {m_root.string()};
        config.homeFolder = m_home.string();
        return config;
    }

    // A server whose runs get their worktrees in m_worktreesRoot, made with `git` (empty: the usual).
    void startServer(const fs::path& git)
    {
        // An empty git path keeps GitWorktree's own choice; waitObserver feeds m_waiting each time
        // a run is put in line behind an earlier run of its note.
        m_worktrees = std::make_shared<GitWorktree>(m_worktreesRoot, processEnvironment,
                                                    GitWorktree::Options{
                                                        .git = git,
                                                        .waitObserver = [this] { m_waiting.add(); },
                                                    });
        // Never destroyed: a run's push may still be on its way when the test ends.
        const auto* runs = new testing::TestRunServices(m_relay.baseUrl());
        // Each start builds a new Server over the same index and keep-awake bridge but a new
        // GitWorktree.
        m_server = std::make_unique<Server>(config(), *m_index, nullptr, *m_keepAwake,
                                            testing::sandboxStores(testing::SandboxServices::instance().journals(),
                                                                   runs->runs(), m_worktrees),
                                            testing::processPools(), serverRoutes());
        m_thread = std::thread([this] { m_server->run(false); });
        // On failure the ASSERT returns from startServer with m_client left unset.
        const auto port = m_server->waitUntilListening();
        ASSERT_TRUE(port.has_value());
        m_client = std::make_unique<testing::HttpTestClient>(*port);
    }

    // Each step checks first, so this works when the server never started or was already stopped,
    // as TearDown after the tests that stop it needs.
    void stopServer()
    {
        if (m_server)
            m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
        m_server.reset();
        m_worktrees.reset();
    }

    // Makes a one-commit repository under the scan root and returns its canonical path, the form
    // route["cwd"] and the archived run's cwd are compared with.
    fs::path makeRepository(const std::string& name)
    {
        const fs::path repo = m_root / name;
        testing::writeFile(repo / "README.md", "# " + name + "\n");
        git(repo, {"init", "-q"});
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", "initial"});
        return fs::canonical(repo);
    }

    json record() const { return json::parse(testing::readFile(m_record)); }

    // Data of frames whose event name equals event, in stream order.
    static std::vector<std::string> named(const HttpResult& result, const std::string& event)
    {
        std::vector<std::string> data;
        for (const SseFrame& frame : result.frames)
            if (frame.event == std::optional<std::string>(event))
                data.push_back(frame.data);
        return data;
    }
    // Data of frames with no event name, which carry the tool's output lines.
    static std::vector<std::string> unnamed(const HttpResult& result)
    {
        std::vector<std::string> data;
        for (const SseFrame& frame : result.frames)
            if (!frame.event)
                data.push_back(frame.data);
        return data;
    }
    // JSON null unless there is exactly one "route" frame, so a missing or repeated one fails the
    // caller's checks.
    static json routeOf(const HttpResult& result)
    {
        const auto routes = named(result, "route");
        return routes.size() == 1 ? json::parse(routes.front()) : json();
    }
    static json doneOf(const HttpResult& result)
    {
        const auto done = named(result, "done");
        return done.size() == 1 ? json::parse(done.front()) : json();
    }

    testing::TempDir m_dir;
    fs::path m_root = m_dir / "roots";
    // Only the server's home folder; HOME is left as it is.
    fs::path m_home = m_dir / "home"; // the server's home folder, not the process's
    fs::path m_worktreesRoot = m_dir / "worktrees";
    WaitingRunCount m_waiting; // the runs m_worktrees put in line
    fs::path m_record = m_dir / "record.json";
    testing::LoopbackRelay m_relay;
    std::unique_ptr<testing::ScopedEnv> m_env;
    ::tovi::testing::ManualTimer m_timer;
    std::unique_ptr<ProjectIndex> m_index;
    std::unique_ptr<KeepAwakeBridge> m_keepAwake;
    std::shared_ptr<GitWorktree> m_worktrees;
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    std::unique_ptr<testing::HttpTestClient> m_client;
    // Declared last, so it is built after the other members and torn down first, and watches for
    // the whole test.
    ArchiveWatch m_archive;
};

TEST_F(RunRouteTest, RunsANoteInItsWorktreeAndArchivesIt)
{
    const fs::path repo = makeRepository("shop");
    const json request = {{"prompt", "fix the bug edit:fixed.txt artifact"},
                          {"displayPrompt", "Fix the bug"},
                          {"cwd", repo.string()},
                          {"noteId", "note-e2e"},
                          {"noteTitle", "Fix it"},
                          {"pushToken", "push-token-1"},
                          {"sessionId", "prev-session_1"},
                          {"installId", "phone-1"}};
    // postRun() returns once the stream has ended, so every check below sees the whole run.
    const HttpResult result = m_client->postRun(kToken, request.dump());

    // The stream: its head, frames numbered without gaps, "route" first and "done" last.
    ASSERT_EQ(result.status, 200) << result.raw;
    const std::vector<std::pair<std::string, std::string>> head = {{"content-type", "text/event-stream"},
                                                                   {"cache-control", "no-cache"},
                                                                   {"connection", "keep-alive"},
                                                                   {"transfer-encoding", "chunked"}};
    EXPECT_EQ(result.headers, head);
    EXPECT_TRUE(result.streamEnded);
    EXPECT_TRUE(result.closedByServer);
    ASSERT_GE(result.frames.size(), 3u);
    // Frame ids run 1, 2, 3 and so on without gaps.
    for (std::size_t i = 0; i < result.frames.size(); ++i)
        EXPECT_EQ(result.frames[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(result.frames.front().event, std::optional<std::string>("route"));
    EXPECT_EQ(result.frames.back().event, std::optional<std::string>("done"));

    const json route = routeOf(result);
    const std::string runId = route.value("runId", "");
    EXPECT_TRUE(isCanonicalUuid(runId));
    EXPECT_EQ(route["cwd"], repo.string());
    EXPECT_EQ(route["name"], "shop");
    // An explicit cwd gives source "pinned" with confidence 1 and score 0.
    EXPECT_EQ(route["source"], "pinned");
    EXPECT_TRUE(route["confidence"].is_number_integer());
    EXPECT_EQ(route["confidence"], 1);
    EXPECT_EQ(route["score"], 0);

    // Every output line of the tool in order, its error output, then the enriched "done".
    const std::vector<std::string> lines = unnamed(result);
    // The tool's four output lines, the first of type "system" and the last of type "result".
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(json::parse(lines[0])["type"], "system");
    EXPECT_EQ(json::parse(lines[3])["type"], "result");
    // A stderr frame's data is the error text encoded as a JSON string.
    EXPECT_EQ(named(result, "stderr"), std::vector<std::string>{R"("fake warning\n")"});
    const json done = doneOf(result);
    EXPECT_EQ(done["code"], 0);
    EXPECT_EQ(done["answer"], "All done here.");
    std::vector<std::string> kinds;
    for (const json& artifact : done["artifacts"])
        kinds.push_back(artifact["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"file", "diff"}));

    // How the tool was started: in the worktree, resuming the session, with the staging folder.
    const json call = record();
    const fs::path staging = (tovi::testing::SandboxServices::instance().folders().artifacts
                              / NoteStore::sanitizeId(runId));
    // Options first, then "--", then the prompt as the last argument; "--resume" carries the
    // request's sessionId and "--add-dir" the run's staging folder.
    const std::vector<std::string> argv = call["argv"];
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv[argv.size() - 2], "--");
    EXPECT_EQ(argv.back(), call["prompt"].get<std::string>());
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 2),
              (std::vector<std::string>{"-p", "--output-format=stream-json", "--verbose", "--resume", "prev-session_1",
                                        "--add-dir", staging.string()}));
    const std::string prompt = call["prompt"];
    // The request's prompt, then a separator and the deliverables instruction naming the staging
    // folder.
    EXPECT_TRUE(prompt.starts_with("fix the bug edit:fixed.txt artifact\n\n---\n"));
    EXPECT_NE(prompt.find(std::string(kDeliverablesSentence) + " at " + staging.string() + " (also in"), std::string::npos);
    EXPECT_EQ(call["artifactsDir"], staging.string());
    // The tool ran in a worktree under m_worktreesRoot, not in the repository.
    EXPECT_TRUE(call["cwd"].get<std::string>().starts_with(m_worktreesRoot.string()));

    // The change was fast-forwarded into the repository and the worktree removed.
    EXPECT_EQ(testing::readFile(repo / "fixed.txt"), "changed by the tool\n");
    // The commit subject is "tovi: " followed by displayPrompt, not the full prompt.
    EXPECT_EQ(git(repo, {"log", "-1", "--format=%s"}), "tovi: Fix the bug");
    EXPECT_FALSE(fs::exists(call["cwd"].get<std::string>()));

    // The archive, the stored artifacts and the push.
    const std::optional<NoteRun> run = m_archive.waitForRun("note-e2e", runId);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->prompt, "Fix the bug");
    EXPECT_EQ(run->response, "All done here.");
    EXPECT_EQ(run->answer, std::optional<std::string>("All done here."));
    EXPECT_EQ(run->project, "shop");
    EXPECT_EQ(run->cwd, repo.string());
    EXPECT_EQ(run->exitCode, 0);
    EXPECT_EQ(run->durationMs, 42);
    EXPECT_EQ(run->model, std::optional<std::string>("fake-model"));
    EXPECT_EQ(run->tools, std::vector<std::string>{"Read"});
    EXPECT_EQ(run->tokens, std::optional<std::int64_t>(18));
    EXPECT_EQ(run->sessionId, std::optional<std::string>("fake-session-1"));
    ASSERT_EQ(run->artifacts.size(), 2u);
    EXPECT_EQ(run->artifacts[0].jsonObject(), done["artifacts"][0]);
    const auto report = tovi::testing::SandboxServices::instance().artifacts().fileURL(runId, run->artifacts[0].id);
    ASSERT_TRUE(report);
    EXPECT_EQ(testing::readFile(*report), "# Report\n");
    const auto diff = tovi::testing::SandboxServices::instance().artifacts().fileURL(runId, run->artifacts[1].id);
    ASSERT_TRUE(diff);
    EXPECT_NE(testing::readFile(*diff).find("+changed by the tool"), std::string::npos);
    // The staging folder is gone once its files are stored under the run's id.
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(tovi::testing::SandboxServices::instance().notes().loadNote("note-e2e")->title, "Fix it");

    // The push goes to the loopback relay, whose URL the run services were given in startServer.
    ASSERT_TRUE(m_relay.waitForRequests(1));
    testing::RecordedRequest push = m_relay.requests().front();
    EXPECT_EQ(push.target, "/--/api/v2/push/send");
    EXPECT_EQ(push.headers["content-type"], "application/json");
    EXPECT_EQ(json::parse(push.body), (json{{"to", "push-token-1"},
                                            {"title", "Fix it"},
                                            {"body", "All done here."},
                                            {"data", {{"noteId", "note-e2e"}, {"ok", false}}}}));
}

TEST_F(RunRouteTest, ChangesOnADirtyRepositoryStayOnTheirBranchWithAMessage)
{
    const fs::path repo = makeRepository("dirty");
    testing::writeFile(repo / "untracked.txt", "mine\n");
    const json request = {{"prompt", "change it edit:new.txt"}, {"cwd", repo.string()}, {"noteId", "note-dirty"}};
    const HttpResult result = m_client->postRun(kToken, request.dump());
    ASSERT_EQ(result.status, 200);

    const std::vector<std::string> errors = named(result, "stderr");
    // Two stderr frames: the tool's warning, then the message about where the changes were left.
    ASSERT_EQ(errors.size(), 2u);
    const std::string expected = "Changes are on branch tovi/note-dirty \u2014 your working tree wasn't clean or had moved, "
                                 "so Tovi left them there. Merge when ready: git -C "
                                 + repo.string() + " merge tovi/note-dirty";
    EXPECT_EQ(json::parse(errors[1]), expected);
    // The message comes after the tool's output and before "done".
    EXPECT_EQ(result.frames[result.frames.size() - 2].event, std::optional<std::string>("stderr"));
    // The untracked file makes the tree not clean, so the change stays only on branch "tovi/" plus
    // the note id.
    EXPECT_FALSE(fs::exists(repo / "new.txt"));
    EXPECT_EQ(git(repo, {"show", "tovi/note-dirty:new.txt"}), "changed by the tool");
}

TEST_F(RunRouteTest, EphemeralAndTokenlessRunsSendNoPush)
{
    const fs::path plain = m_root / "plain";
    fs::create_directories(plain);

    const json ephemeral = {{"prompt", "quick question"},
                            {"cwd", plain.string()},
                            {"ephemeral", true},
                            {"pushToken", "token-ephemeral"},
                            {"noteId", "note-ephemeral"}};
    const HttpResult first = m_client->postRun(kToken, ephemeral.dump());
    ASSERT_EQ(first.status, 200);
    // An ephemeral run's "done" carries only the code.
    EXPECT_EQ(named(first, "done"), std::vector<std::string>{R"({"code":0})"});
    const json call = record();
    EXPECT_EQ(call["prompt"], "quick question");
    // No staging folder is made for an ephemeral run, so there is no artifactsDir and no
    // "--add-dir".
    EXPECT_TRUE(call["artifactsDir"].is_null());
    EXPECT_EQ(std::vector<std::string>(call["argv"]),
              (std::vector<std::string>{"-p", "--output-format=stream-json", "--verbose", "--", "quick question"}));
    EXPECT_FALSE(fs::exists((tovi::testing::SandboxServices::instance().folders().artifacts
                             / NoteStore::sanitizeId(routeOf(first)["runId"].get<std::string>()))));

    const json tokenless = {{"prompt", "no phone"}, {"cwd", plain.string()}, {"noteId", "note-tokenless"}};
    const HttpResult second = m_client->postRun(kToken, tokenless.dump());
    const json withToken = {{"prompt", "with phone"},
                            {"cwd", plain.string()},
                            {"noteId", "note-token"},
                            {"pushToken", "token-3"}};
    const HttpResult third = m_client->postRun(kToken, withToken.dump());
    // Both archives are waited for before the relay so that a push from the tokenless run would
    // already have arrived.
    ASSERT_TRUE(m_archive.waitForRun("note-tokenless", routeOf(second)["runId"]));
    ASSERT_TRUE(m_archive.waitForRun("note-token", routeOf(third)["runId"]));
    ASSERT_TRUE(m_relay.waitForRequests(1));

    // The push of the third run was queued after anything the first two could have queued.
    const auto pushes = m_relay.requests();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(json::parse(pushes[0].body)["to"], "token-3");
    // With no noteTitle the push title is the route's name, here the folder name "plain".
    EXPECT_EQ(json::parse(pushes[0].body)["title"], "plain"); // no title: the route's name
    // An ephemeral run leaves no note.
    EXPECT_FALSE(tovi::testing::SandboxServices::instance().notes().loadNote("note-ephemeral").has_value());
}

TEST_F(RunRouteTest, EphemeralRunStillGetsItsWorktreePreparedAndFinished)
{
    const fs::path repo = makeRepository("quick");
    const json request = {{"prompt", "tweak edit:quick.txt"},
                          {"displayPrompt", "Quick tweak"},
                          {"cwd", repo.string()},
                          {"ephemeral", true},
                          {"noteId", "note-quick"}};
    const HttpResult result = m_client->postRun(kToken, request.dump());
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(named(result, "done"), std::vector<std::string>{R"({"code":0})"});
    const json call = record();
    EXPECT_TRUE(call["cwd"].get<std::string>().starts_with(m_worktreesRoot.string()));
    EXPECT_EQ(testing::readFile(repo / "quick.txt"), "changed by the tool\n");
    EXPECT_EQ(git(repo, {"log", "-1", "--format=%s"}), "tovi: Quick tweak");
    EXPECT_FALSE(fs::exists(call["cwd"].get<std::string>()));
    EXPECT_FALSE(tovi::testing::SandboxServices::instance().notes().loadNote("note-quick").has_value());
}

// A tool that kills or stops its parent, or the run's supervisor, while a job it started keeps
// writing in the worktree (ignoring SIGTERM): every process of the run is gone by "done", so the
// exit work commits what the job had written and removes the worktree and branch; the run gets one
// "done" and the note's next run goes ahead.
TEST_F(RunRouteTest, EveryProcessOfARunEndsBeforeItsExitWorkWhateverTheToolSignals)
{
    struct Case {
        const char* name;
        const char* signal;
        int code; // "done"'s: the tool's own, or the supervisor's when it was killed
    };
    // Only a killed supervisor changes the code, to SIGKILL; in the other cases "done" has the
    // tool's own 0.
    const Case kCases[] = {
        {"parent killed", "signal:parent:KILL", 0},
        {"parent stopped", "signal:parent:STOP", 0},
        {"supervisor killed", "signal:supervisor:KILL", SIGKILL},
        {"supervisor stopped", "signal:supervisor:STOP", 0},
    };
    const fs::path repo = makeRepository("busy");
    int round = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Tags the run's processes with a fresh marker, so processesCarrying() can find any left
        // behind.
        testing::MarkedProcessReaper reaper(testing::uniqueMarker());
        const std::string noteId = "note-signal-" + std::to_string(++round);
        // Words in the prompt steer the tool fixture: start a job writing ticks.txt, send the
        // case's signal, and carry the marker.
        const json request = {{"prompt", std::string("work job:ticks.txt ") + c.signal + " marker:" + reaper.marker()},
                              {"cwd", repo.string()},
                              {"ephemeral", true},
                              {"noteId", noteId}};
        const HttpResult result = m_client->postRun(kToken, request.dump());
        ASSERT_EQ(result.status, 200);
        EXPECT_EQ(named(result, "done"), std::vector<std::string>{"{\"code\":" + std::to_string(c.code) + "}"});
        // No process carrying the marker is left once "done" has arrived.
        EXPECT_EQ(testing::processesCarrying(reaper.marker()), std::vector<pid_t>{});

        const fs::path worktree = record()["cwd"].get<std::string>();
        EXPECT_TRUE(worktree.string().starts_with(m_worktreesRoot.string()));
        EXPECT_FALSE(fs::exists(worktree));
        // No "tovi/" branch is left and the tree is clean, yet ticks.txt holds the job's ticks, so
        // its writes were committed and merged.
        EXPECT_EQ(git(repo, {"branch", "--list", "tovi/*"}), "");
        EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
        EXPECT_NE(testing::readFile(repo / "ticks.txt").find("tick\n"), std::string::npos);

        // A second run of the same note must not be held back by the first.
        const json next = {{"prompt", "again"}, {"cwd", repo.string()}, {"ephemeral", true}, {"noteId", noteId}};
        const HttpResult again = m_client->postRun(kToken, next.dump());
        ASSERT_EQ(again.status, 200);
        EXPECT_EQ(named(again, "done"), std::vector<std::string>{R"({"code":0})"});
    }
}

TEST_F(RunRouteTest, RefusesBadRequestsBeforeStartingAnything)
{
    // The revocation lives in the process-wide sandbox settings, so it is undone at the end; the
    // loop uses only EXPECTs so that line is reached.
    RevokedPhones::revoke("phone-revoked", tovi::testing::SandboxServices::instance().settings());
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* answer;
    };
    // The order of checks shows in the cases: JSON object first, then prompt, then sessionId, then
    // revocation, so a bad sessionId from a revoked phone is 400, not 403.
    const Case kCases[] = {
        {"empty body", "", 400, "bad json"},
        {"not json", "hello", 400, "bad json"},
        {"array", "[]", 400, "bad json"},
        {"bare value", "5", 400, "bad json"},
        {"no prompt", "{}", 400, "missing prompt"},
        {"prompt not a string", R"({"prompt":5})", 400, "missing prompt"},
        {"empty prompt", R"({"prompt":""})", 400, "missing prompt"},
        {"bad session id and no prompt", R"({"sessionId":"--help"})", 400, "missing prompt"},
        {"session id that is an option", R"({"prompt":"x","sessionId":"--help"})", 400, "bad sessionId"},
        {"session id with a space", R"({"prompt":"x","sessionId":"a b"})", 400, "bad sessionId"},
        {"session id with a slash", R"({"prompt":"x","sessionId":"../etc"})", 400, "bad sessionId"},
        {"bad session id from a revoked phone", R"({"prompt":"x","sessionId":"-x","installId":"phone-revoked"})", 400,
         "bad sessionId"},
        {"revoked phone", R"({"prompt":"x","installId":"phone-revoked"})", 403, R"({"error":"revoked"})"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const HttpResult result = m_client->postRun(kToken, c.body);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.answer);
        // Every refusal is plain text, including the 403 whose body is a JSON string.
        EXPECT_EQ(result.header("content-type"), std::optional<std::string>("text/plain; charset=utf-8"));
    }
    // No record file means the tool never started for any refused request.
    EXPECT_FALSE(fs::exists(m_record)); // the tool never started
    EXPECT_EQ(m_client->postRun("wrong-token", R"({"prompt":"x"})").status, 401);
    RevokedPhones::unrevoke("phone-revoked", tovi::testing::SandboxServices::instance().settings());
}

TEST_F(RunRouteTest, EmptyOrNonTextSessionIdsRunWithoutResuming)
{
    const fs::path plain = m_root / "plain";
    fs::create_directories(plain);
    // An empty string and a number are both treated as no sessionId.
    for (const json& sessionId : {json(""), json(5)}) {
        SCOPED_TRACE(sessionId.dump());
        const json request = {{"prompt", "hello"}, {"cwd", plain.string()}, {"sessionId", sessionId}, {"ephemeral", true}};
        ASSERT_EQ(m_client->postRun(kToken, request.dump()).status, 200);
        const std::vector<std::string> argv = record()["argv"];
        EXPECT_EQ(std::count(argv.begin(), argv.end(), "--resume"), 0);
    }
}

TEST_F(RunRouteTest, WithoutANoteIdTheRunIsArchivedUnderItsSessionId)
{
    const fs::path plain = m_root / "plain";
    fs::create_directories(plain);
    // No noteId: the run is archived under the sessionId "sess-abc", while the stored sessionId is
    // the one the tool reported.
    const json request = {{"prompt", "continue"}, {"cwd", plain.string()}, {"sessionId", "sess-abc"}};
    const HttpResult result = m_client->postRun(kToken, request.dump());
    ASSERT_EQ(result.status, 200);
    const std::optional<NoteRun> run = m_archive.waitForRun("sess-abc", routeOf(result)["runId"]);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->sessionId, std::optional<std::string>("fake-session-1"));
}

TEST_F(RunRouteTest, AFolderThatDoesNotExistEndsTheRunWithCodeMinusOne)
{
    // The folder does not exist, so the spawn fails: one stderr frame, code -1, no artifacts, an
    // empty answer, and the run is still archived.
    const fs::path missing = m_root / "missing";
    const json request = {{"prompt", "anything"}, {"cwd", missing.string()}, {"noteId", "note-missing"}};
    const HttpResult result = m_client->postRun(kToken, request.dump());
    ASSERT_EQ(result.status, 200);
    const std::vector<std::string> errors = named(result, "stderr");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(json::parse(errors[0]).get<std::string>().starts_with("spawn failed: "));
    EXPECT_EQ(doneOf(result), (json{{"code", -1}, {"artifacts", json::array()}, {"answer", ""}}));
    const std::optional<NoteRun> run = m_archive.waitForRun("note-missing", routeOf(result)["runId"]);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, -1);
    EXPECT_FALSE(fs::exists(m_record));
}

TEST_F(RunRouteTest, WithoutAFolderOrAMatchTheRunGoesHome)
{
    // No cwd and nothing to match: the run goes to the server's home folder with source "fallback"
    // and confidence 0; the tool gets the canonical path.
    const json request = {{"prompt", "what is the time"}, {"ephemeral", true}};
    const HttpResult result = m_client->postRun(kToken, request.dump());
    ASSERT_EQ(result.status, 200);
    const json route = routeOf(result);
    const std::string home = m_home.string();
    EXPECT_EQ(route["cwd"], home);
    EXPECT_EQ(route["name"], fs::path(home).filename().string());
    EXPECT_EQ(route["source"], "fallback");
    EXPECT_TRUE(route["confidence"].is_number_integer());
    EXPECT_EQ(route["confidence"], 0);
    EXPECT_EQ(record()["cwd"], fs::canonical(home).string());
}

TEST_F(RunRouteTest, AttachmentFoldersReachTheToolOnlyFromUploadsAndScanRoots)
{
    const fs::path uploads = tovi::testing::SandboxServices::instance().folders().uploads / "note-att";
    const fs::path inRoot = m_root / "project" / "docs";
    const fs::path outside = m_dir / "outside";
    testing::writeFile(uploads / "photo.png", "png");
    testing::writeFile(inRoot / "spec.md", "spec");
    testing::writeFile(outside / "secret.txt", "secret");
    // A link inside the scan root pointing outside it.
    fs::create_directories(m_root / "sneaky");
    fs::create_symlink(outside, m_root / "sneaky" / "link");

    // Attachments that are in uploads, inside the root, outside it, behind the link, missing,
    // without a path, and not an object.
    const json request = {{"prompt", "look at these"},
                          {"cwd", m_root.string()},
                          {"ephemeral", true},
                          {"attachments",
                           {{{"path", (uploads / "photo.png").string()}, {"name", "Photo"}},
                            {{"path", (inRoot / "spec.md").string()}},
                            {{"path", (outside / "secret.txt").string()}, {"name", ""}},
                            {{"path", (m_root / "sneaky" / "link" / "secret.txt").string()}},
                            {{"path", (m_dir / "missing.txt").string()}},
                            {{"name", "no path"}},
                            "not an object"}}};
    ASSERT_EQ(m_client->postRun(kToken, request.dump()).status, 200);

    const json call = record();
    // Each attachment whose path exists is listed, under its name or else its file name; an empty
    // name stays empty, as "- : "; the missing file, the one without a path and the non-object are
    // left out.
    const std::string expectedPrompt =
        "look at these\n\nAttached files for this note (read them with the Read tool by absolute path):\n"
        "- Photo: "
        + (uploads / "photo.png").string()
        + "\n"
          "- spec.md: "
        + (inRoot / "spec.md").string()
        + "\n"
          "- : "
        + (outside / "secret.txt").string()
        + "\n"
          "- secret.txt: "
        + (m_root / "sneaky" / "link" / "secret.txt").string();
    EXPECT_EQ(call["prompt"], expectedPrompt);
    // Only the uploads folder and the folder inside the scan root get "--add-dir", both canonical;
    // the outside file and the linked one are named in the prompt without their folders being
    // added.
    EXPECT_EQ(std::vector<std::string>(call["argv"]),
              (std::vector<std::string>{"-p", "--output-format=stream-json", "--verbose", "--add-dir",
                                        fs::canonical(uploads).string(), "--add-dir", fs::canonical(inRoot).string(), "--",
                                        expectedPrompt}));
}

TEST_F(RunRouteTest, ARunOutlivesItsClientAndTheStreamResumes)
{
    const fs::path plain = m_root / "plain";
    fs::create_directories(plain);
    const fs::path gate = m_dir / "gate";
    const json request = {{"prompt", "long job gate:" + gate.string()}, {"cwd", plain.string()}, {"noteId", "note-gone"}};

    // Read the route and the first line, then hang up.
    const HttpResult partial = m_client->send("POST", "/run", kToken, request.dump(),
                                              [](const HttpResult& r) { return r.frames.size() >= 2; });
    ASSERT_EQ(partial.frames.size(), 2u);
    const std::string runId = routeOf(partial)["runId"];
    // Creating the gate lets the tool finish after its client has gone.
    testing::writeFile(gate, "go");

    const std::optional<NoteRun> run = m_archive.waitForRun("note-gone", runId);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->answer, std::optional<std::string>("All done here."));

    // from=2 resumes after frame 2, so the replay starts at id 3 and ends with "done".
    const HttpResult resumed = m_client->send("GET", "/run/" + runId + "/stream?from=2", kToken);
    ASSERT_EQ(resumed.status, 200);
    ASSERT_FALSE(resumed.frames.empty());
    for (std::size_t i = 0; i < resumed.frames.size(); ++i)
        EXPECT_EQ(resumed.frames[i].id, static_cast<std::int64_t>(i + 3));
    EXPECT_EQ(resumed.frames.back().event, std::optional<std::string>("done"));
    EXPECT_EQ(doneOf(resumed)["answer"], "All done here.");
    EXPECT_TRUE(resumed.streamEnded);
}

TEST_F(RunRouteTest, AStartWaitingForAnEarlierRunOfItsNoteOutlivesTheServer)
{
    const fs::path repo = makeRepository("queue");
    const fs::path gate = m_dir / "queue-gate";
    const json first = {{"prompt", "first gate:" + gate.string()}, {"cwd", repo.string()}, {"noteId", "note-queue"}};
    // The first run holds the note's worktree until its gate file appears.
    const HttpResult a = m_client->send("POST", "/run", kToken, first.dump(),
                                        [](const HttpResult& r) { return r.frames.size() >= 2; });
    ASSERT_EQ(a.frames.size(), 2u);
    const std::string firstRunId = routeOf(a)["runId"];

    // The second run of the note waits in its start until the first has finished with the worktree.
    const json second = {{"prompt", "second"}, {"cwd", repo.string()}, {"noteId", "note-queue"}};
    const HttpResult b = m_client->send("POST", "/run", kToken, second.dump(),
                                        [](const HttpResult& r) { return r.frames.size() >= 1; });
    // Only the route frame arrives: the second run's start is waiting.
    ASSERT_EQ(b.frames.size(), 1u);
    const std::string secondRunId = routeOf(b)["runId"];

    // The server and its worktrees go while that start still waits; the start then launches the
    // tool all the same.
    stopServer();
    testing::writeFile(gate, "go");

    EXPECT_TRUE(m_archive.waitForRun("note-queue", firstRunId));
    const std::optional<NoteRun> run = m_archive.waitForRun("note-queue", secondRunId);
    ASSERT_TRUE(run);
    // The second run still reaches the archive with code 0.
    EXPECT_EQ(run->exitCode, 0);
}

TEST_F(RunRouteTest, WaitingRunsOfOneNoteStartInArrivalOrderWhileAnotherNoteRuns)
{
    const fs::path repo = makeRepository("order");
    const fs::path elsewhere = makeRepository("elsewhere");
    const fs::path gate = m_dir / "order-gate";
    const json first = {{"prompt", "first gate:" + gate.string()}, {"cwd", repo.string()}, {"noteId", "note-order"}};
    const HttpResult holder = m_client->send("POST", "/run", kToken, first.dump(),
                                             [](const HttpResult& r) { return r.frames.size() >= 2; });
    ASSERT_EQ(holder.frames.size(), 2u);
    const std::string holderRunId = routeOf(holder)["runId"];

    // Eight more runs of the note, each sent once the one before has its stream.
    constexpr int kWaiting = 8;
    std::vector<std::string> runIds;
    for (int i = 0; i < kWaiting; ++i) {
        const json request = {{"prompt", "run-" + std::to_string(i) + " edit:file-" + std::to_string(i) + ".txt"},
                              {"cwd", repo.string()},
                              {"noteId", "note-order"}};
        const HttpResult started = m_client->send("POST", "/run", kToken, request.dump(),
                                                  [](const HttpResult& r) { return !r.frames.empty(); });
        ASSERT_EQ(started.frames.size(), 1u);
        runIds.push_back(routeOf(started)["runId"]);
    }
    // All eight must be waiting before the other note's run, so it runs while they wait.
    ASSERT_TRUE(m_waiting.waitFor(kWaiting));

    // Another note's run goes from start to "done" while the eight wait.
    const json other = {{"prompt", "other edit:other.txt"}, {"cwd", elsewhere.string()}, {"noteId", "note-other"}};
    const HttpResult otherResult = m_client->postRun(kToken, other.dump());
    // The other note's run finishes while note-order's runs are still held.
    EXPECT_EQ(doneOf(otherResult)["code"], 0);
    EXPECT_TRUE(fs::exists(elsewhere / "other.txt"));

    testing::writeFile(gate, "go");
    EXPECT_TRUE(m_archive.waitForRun("note-order", holderRunId));
    for (const std::string& runId : runIds) {
        const std::optional<NoteRun> run = m_archive.waitForRun("note-order", runId);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exitCode, 0);
    }

    // Each run committed its file and was merged before the next one started from the result.
    std::vector<std::string> expected;
    for (int i = 0; i < kWaiting; ++i)
        expected.push_back("tovi: run-" + std::to_string(i) + " edit:file-" + std::to_string(i) + ".txt");
    // The last eight commit subjects, oldest first, must read run-0 to run-7: each run started
    // from the previous one's merged result.
    const std::string log = git(repo, {"log", "--reverse", "--format=%s", "-n", std::to_string(kWaiting)});
    std::vector<std::string> subjects;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        subjects.push_back(line);
    EXPECT_EQ(subjects, expected);
}

TEST_F(RunRouteTest, AHungGitDelaysOnlyTheStartThatRanIt)
{
    const fs::path hung = m_root / "hung-mount";
    fs::create_directories(hung);
    const fs::path repo = makeRepository("healthy");
    const fs::path gate = m_dir / "git-gate";
    // Stands in for git on a mount that does not answer: looking at the hung folder blocks until
    // the gate exists; everything else goes to the real git.
    const fs::path standIn = m_dir / "hanging-git";
    // The script blocks while its second argument is the hung folder and the gate file is missing;
    // every other call goes to /usr/bin/git with the same arguments.
    testing::writeFile(standIn,
                       "#!/bin/sh\n"
                       "if [ \"$2\" = '"
                           + hung.string() + "' ]; then\n  while [ ! -e '" + gate.string()
                           + "' ]; do sleep 0.05; done\nfi\nexec /usr/bin/git \"$@\"\n",
                       0755);
    // The server is restarted so its new GitWorktree uses the script.
    stopServer();
    startServer(standIn);

    // More starts into the hung folder than any fixed number of start threads.
    constexpr int kHung = 12;
    std::vector<std::string> hungRunIds;
    for (int i = 0; i < kHung; ++i) {
        const json request = {{"prompt", "hung " + std::to_string(i)},
                              {"cwd", hung.string()},
                              {"noteId", "hung-" + std::to_string(i)}};
        const HttpResult started = m_client->send("POST", "/run", kToken, request.dump(),
                                                  [](const HttpResult& r) { return !r.frames.empty(); });
        // Each hung start still sends its route frame at once.
        ASSERT_EQ(started.frames.size(), 1u);
        hungRunIds.push_back(routeOf(started)["runId"]);
    }

    const json healthy = {{"prompt", "healthy edit:done.txt"}, {"cwd", repo.string()}, {"noteId", "note-healthy"}};
    // The healthy run completes with code 0 while twelve starts are blocked in git.
    const HttpResult result = m_client->postRun(kToken, healthy.dump());
    EXPECT_EQ(doneOf(result)["code"], 0);
    EXPECT_TRUE(fs::exists(repo / "done.txt"));
    // No hung note has been archived yet, since their starts are still in git.
    for (int i = 0; i < kHung; ++i)
        EXPECT_FALSE(tovi::testing::SandboxServices::instance().notes().loadNote("hung-" + std::to_string(i)))
            << i; // still in git

    // Once git answers, the waiting starts run in their own folder.
    testing::writeFile(gate, "go");
    for (int i = 0; i < kHung; ++i) {
        const std::optional<NoteRun> run = m_archive.waitForRun("hung-" + std::to_string(i), hungRunIds[i]);
        ASSERT_TRUE(run) << i;
        EXPECT_EQ(run->exitCode, 0);
    }
}

} // namespace
} // namespace tovi

// Quick send against the real daemon server on loopback (port 0, the fake tool, the test's
// sandboxed HOME and XDG folders): the growing answer and tool names, error results, error
// output, refused and failed requests, cancelling, superseding, and the project list. Also the
// hot key's registration and the open request it posts.
#include "core/quicksend/QuickSend.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/base/ToviLog.hpp"
#include "linux/X11HotKeyPort.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/app/FakeDaemonEndpoint.hpp"
#include "support/app/FakeHotKeyPort.hpp"
#include "support/app/FakeHttpServer.hpp"
#include "support/app/QuickSendServer.hpp"

#include "store/NoteStore.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait in this file is bounded by the shared patience value, so a stalled stream or signal
// fails the test rather than hanging it.
constexpr int kWaitMs = tovi::testing::kPatienceMs;

// Each test gets a fresh temp folder, a daemon started over it by startQuickSendServer, and a
// QuickSend model that reaches that daemon through a fake endpoint and a fake hot-key port.
class QuickSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server starts first because the endpoint copies its port and token; the model then
        // selects the "shop" project under the temp folder's roots.
        m_server = testing::startQuickSendServer(m_dir.path(), m_env);
        m_endpoint.endpoint = DaemonEndpoint{m_server->port(), QString::fromStdString(m_server->token())};
        m_model = std::make_unique<QuickSend>(m_http, m_endpoint, m_hotKeys, m_events);
        m_model->setSelectedProjectPath(QString::fromStdString(m_project.string()));
    }

    void TearDown() override
    {
        // Teardown runs in a fixed order: the model before the server it streams from, and the
        // environment that startQuickSendServer set through m_env is restored last, once the
        // server is gone.
        m_model.reset();
        m_server.reset();
        m_env.reset();
    }

    bool waitForToolStart()
    {
        // The fake tool's start shows as record.json appearing in the temp folder; gated runs are
        // waited on this way before they are cancelled or superseded.
        return QTest::qWaitFor([&] { return fs::exists(m_dir / "record.json"); }, kWaitMs);
    }

    bool waitUntilDone()
    {
        // Done means the model no longer streams, whether the run ended, failed or was cancelled.
        return QTest::qWaitFor([&] { return !m_model->isStreaming(); }, kWaitMs);
    }
    // Asks for the project list and waits for its answer: the client's network thread and the
    // GUI queue handle it after every callback of what was cancelled before.
    bool flushClient()
    {
        // The spy exists before the request, so a fast answer cannot emit before it is watched.
        QSignalSpy changed(m_model.get(), &QuickSend::availableProjectsChanged);
        m_model->refreshProjects();
        return changed.wait(kWaitMs);
    }
    // A gate is a path in the temp folder that the prompt names after "gate:"; a gated run goes on
    // only once open() writes the file, which lets a test act while the run is still going.
    fs::path gate(const std::string& name) const { return m_dir / name; }
    static void open(const fs::path& gate) { tovi::testing::writeFile(gate, ""); }

    // Members are built in declaration order: m_project is built from m_dir and m_events from
    // m_notifications, so those must stay declared above them.
    tovi::testing::TempDir m_dir;
    std::unique_ptr<tovi::testing::ScopedEnv> m_env;
    fs::path m_project = m_dir / "roots" / "shop";
    std::unique_ptr<tovi::testing::TestServer> m_server;
    HttpClient m_http;
    testing::FakeDaemonEndpoint m_endpoint;
    testing::FakeHotKeyPort m_hotKeys;
    NotificationCenter m_notifications;
    AppEvents m_events{m_notifications};
    std::unique_ptr<QuickSend> m_model;
};

TEST_F(QuickSendTest, AnswerAndToolNamesGrowAsTheRunStreams)
{
    // Each change records the whole answer so far, so the list shows every step of growth, not
    // just the end.
    QStringList responses;
    QObject::connect(m_model.get(), &QuickSend::responseChanged, m_model.get(),
                     [&] { responses.append(m_model->response()); });
    // The draft is separate from the sent text: send takes its own argument, and the draft must
    // come out unchanged at the end.
    m_model->setPromptDraft(QStringLiteral("draft stays"));
    m_model->send(QStringLiteral("  look two-texts tool-twice \n"));
    EXPECT_TRUE(m_model->isStreaming());
    ASSERT_TRUE(waitUntilDone());

    EXPECT_EQ(m_model->response(), QStringLiteral("Looking at it.First. Second. All done here."));
    // Three changes for four pieces of text: "First. Second. " arrives as a single change.
    EXPECT_EQ(responses, (QStringList{"Looking at it.", "Looking at it.First. Second. ",
                                      "Looking at it.First. Second. All done here."}));
    // Tool names keep their order and their duplicates.
    EXPECT_EQ(m_model->toolNames(), (QStringList{"Read", "Bash", "Bash"}));
    EXPECT_FALSE(m_model->lastResultError());
    // The tool's error output arrives as a "stderr" frame; the run went on to its end.
    EXPECT_EQ(m_model->transportError(), QStringLiteral("fake warning\n"));
    EXPECT_EQ(m_model->promptDraft(), QStringLiteral("draft stays"));
}

TEST_F(QuickSendTest, ErrorResultSetsLastResultError)
{
    // With this prompt the run ends in an error result, yet the text streamed before it stays in
    // response().
    m_model->send(QStringLiteral("fail error-result"));
    ASSERT_TRUE(waitUntilDone());
    EXPECT_TRUE(m_model->lastResultError());
    EXPECT_EQ(m_model->response(), QStringLiteral("Looking at it.All done here."));
}

TEST_F(QuickSendTest, WrongTokenIsDaemonReturnedHttp401)
{
    // The fake endpoint holds an optional, so the token can be changed in place after the model
    // was built; the model picks it up when it sends.
    m_endpoint.endpoint->token = QStringLiteral("wrong");
    m_model->send(QStringLiteral("hello"));
    ASSERT_TRUE(waitUntilDone());
    // A non-success status is reported with its code, and no answer text is kept.
    EXPECT_EQ(m_model->transportError(), QStringLiteral("daemon returned HTTP 401"));
    EXPECT_TRUE(m_model->response().isEmpty());
}

TEST_F(QuickSendTest, ClosedPortIsStreamFailed)
{
    const int port = m_server->port();
    // Stopping the server frees its port, and the endpoint still points there, so the connection
    // is refused rather than answered.
    m_server.reset();
    m_endpoint.endpoint->port = port;
    m_model->send(QStringLiteral("hello"));
    ASSERT_TRUE(waitUntilDone());
    ASSERT_TRUE(m_model->transportError());
    EXPECT_TRUE(m_model->transportError()->startsWith(QStringLiteral("stream failed: ")))
        << m_model->transportError()->toStdString();
    // The transport's own reason follows the prefix; only its presence is checked, not its
    // wording.
    EXPECT_GT(m_model->transportError()->size(), QStringLiteral("stream failed: ").size());
}

TEST_F(QuickSendTest, NoRunningServerSaysSoAndSendsNothing)
{
    // An empty optional means no daemon is known: send fails at once, with no stream and the
    // no-daemon text.
    m_endpoint.endpoint.reset();
    m_model->send(QStringLiteral("hello"));
    EXPECT_FALSE(m_model->isStreaming());
    EXPECT_EQ(m_model->transportError(), QStringLiteral("Tovi\u2019s daemon isn\u2019t running."));
    // The client's delivery count comes out unchanged after refreshProjects, which shows that
    // nothing was sent.
    const std::uint64_t delivered = m_http.deliveredForTesting();
    m_model->refreshProjects(); // without an endpoint nothing is sent
    EXPECT_EQ(m_http.deliveredForTesting(), delivered);
    EXPECT_TRUE(m_model->availableProjects().isEmpty());
}

TEST_F(QuickSendTest, BlankPromptSendsNothingAndKeepsThePreviousAnswer)
{
    m_model->send(QStringLiteral("first"));
    ASSERT_TRUE(waitUntilDone());
    const QString answer = m_model->response();
    ASSERT_FALSE(answer.isEmpty());
    // The spy is created after the first run, so it counts only the blank send; zero means no
    // stream started and the previous answer was not cleared.
    QSignalSpy streaming(m_model.get(), &QuickSend::isStreamingChanged);
    m_model->send(QStringLiteral(" \n\t "));
    EXPECT_EQ(streaming.count(), 0);
    EXPECT_EQ(m_model->response(), answer);
}

TEST_F(QuickSendTest, CancelMidRunLeavesNoErrorAndTheNoteIsArchived)
{
    const fs::path gated = gate("cancel-gate");
    m_model->send(QStringLiteral("cancelled-run-marker gate:") + QString::fromStdString(gated.string()));
    ASSERT_TRUE(waitForToolStart());
    // cancel stops streaming at once, before the tool has ended.
    m_model->cancel();
    EXPECT_FALSE(m_model->isStreaming());
    // Opening the gate lets the tool finish, so the daemon still archives the note with its prompt
    // even though the client stopped listening.
    open(gated);
    ASSERT_TRUE(QTest::qWaitFor([] { return testing::archivedPromptContains("cancelled-run-marker"); }, kWaitMs));
    // Any late callback of the cancelled stream has run by now, so an error it set would show in
    // the next check.
    ASSERT_TRUE(flushClient());
    EXPECT_FALSE(m_model->transportError());
    EXPECT_FALSE(m_model->isStreaming());
}

TEST_F(QuickSendTest, SendDuringARunStartsCleanAndTheFirstRunChangesNothing)
{
    const fs::path first = gate("first-gate");
    const fs::path second = gate("second-gate");
    m_model->send(QStringLiteral("superseded-marker gate:") + QString::fromStdString(first.string()));
    ASSERT_TRUE(waitForToolStart());
    // A second send during a run replaces it: response, tool names and error are all empty at
    // once, before anything new arrives.
    m_model->send(QStringLiteral("second-marker gate:") + QString::fromStdString(second.string()));
    EXPECT_TRUE(m_model->isStreaming());
    EXPECT_TRUE(m_model->response().isEmpty());
    EXPECT_TRUE(m_model->toolNames().isEmpty());
    EXPECT_FALSE(m_model->transportError());

    // Letting the superseded run finish must change nothing: after its archive and a flush, the
    // model still streams the second run and shows no text.
    open(first);
    ASSERT_TRUE(QTest::qWaitFor([] { return testing::archivedPromptContains("superseded-marker"); }, kWaitMs));
    ASSERT_TRUE(flushClient());
    EXPECT_TRUE(m_model->isStreaming());
    EXPECT_TRUE(m_model->response().isEmpty());

    open(second);
    ASSERT_TRUE(waitUntilDone());
    // Only the second run's answer and its single tool appear.
    EXPECT_EQ(m_model->response(), QStringLiteral("Looking at it.All done here."));
    EXPECT_EQ(m_model->toolNames(), QStringList{"Read"});
}

TEST_F(QuickSendTest, RefreshProjectsListsTheIndex)
{
    QSignalSpy changed(m_model.get(), &QuickSend::availableProjectsChanged);
    m_model->refreshProjects();
    // refreshProjects answers asynchronously; the signal marks that the list arrived.
    ASSERT_TRUE(changed.wait(kWaitMs));
    const QList<QuickSendProject> projects = m_model->availableProjects();
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects[0].name, QStringLiteral("shop"));
    // Paths are compared canonically, so the check does not depend on how the daemon spells the
    // folder.
    EXPECT_EQ(fs::canonical(projects[0].path.toStdString()), fs::canonical(m_project));
}

TEST_F(QuickSendTest, RefreshProjectsWithWrongTokenKeepsTheList)
{
    // The spy is made after the call but before the event loop turns, so the asynchronous answer
    // is still caught.
    m_model->refreshProjects();
    QSignalSpy changed(m_model.get(), &QuickSend::availableProjectsChanged);
    ASSERT_TRUE(changed.wait(kWaitMs));
    m_endpoint.endpoint->token = QStringLiteral("wrong");
    const std::uint64_t delivered = m_http.deliveredForTesting();
    m_model->refreshProjects();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_http.deliveredForTesting() > delivered; }, kWaitMs)); // the 401 was handled
    // Still one signal in total: the refused refresh emitted nothing and the one-project list
    // stayed.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m_model->availableProjects().size(), 1);
}

// A quick-send model pointed at a scripted server standing in for the daemon.
struct ScriptedDaemon {
    // The constructor body reads server.port(), and model is declared last because it takes
    // references to http, endpoint, hotKeys and events, so this member order is needed.
    explicit ScriptedDaemon(const QString& token) { endpoint.endpoint = DaemonEndpoint{server.port(), token}; }
    testing::FakeHttpServer server;
    HttpClient http;
    testing::FakeDaemonEndpoint endpoint;
    testing::FakeHotKeyPort hotKeys;
    NotificationCenter notifications;
    AppEvents events{notifications};
    QuickSend model{http, endpoint, hotKeys, events};
};

// A run's stream always ends with "done". One that ends before it was cut (the daemon quit mid-run,
// the connection broke) even when the transport reports a clean end: the answer so far stays and
// the send says the stream failed.
TEST(QuickSendStreamEnd, EndingBeforeDoneIsStreamFailed)
{
    // Each chunk is a whole event-stream frame ended by a blank line, except in the split case
    // below.
    const QByteArray route = "event: route\ndata: {\"cwd\":\"/p\"}\n\n";
    const QByteArray answer =
        "data: {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Half\"}]}}\n\n";
    const QByteArray done = "event: done\ndata: {\"code\":0}\n\n";
    // The exact text for a stream that ends cleanly without done.
    const QString endedEarly = QStringLiteral("stream failed: ") + QString::fromUtf8(QuickSend::kEndedEarlyText);
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        bool cut;                     // the server closes the connection without the last chunk
        std::optional<QString> error; // the exact text, or absent
        bool anyError;                // some "stream failed: " text
    };
    // Only a clean end without done has a fixed text; a cut connection expects some "stream
    // failed: " text, because the transport's reason may vary.
    const Case kCases[] = {
        {"done, then the end", {route, answer, done}, false, std::nullopt, false},
        {"a clean end without done", {route, answer}, false, endedEarly, true},
        {"done split over two chunks",
         {route, answer, "event: done\n", "data: {\"code\":0}\n\n"},
         false,
         std::nullopt,
         false},
        {"cut before done", {route, answer}, true, std::nullopt, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedDaemon daemon(QStringLiteral("token"));
        QuickSend& model = daemon.model;
        testing::FakeHttpReply reply;
        reply.chunks = c.chunks;
        auto feed = std::make_shared<testing::FakeHttpStreamFeed>();
        // A feed is attached only for the cut case, which lets the test break the connection at a
        // chosen moment.
        if (c.cut)
            reply.feed = feed;
        daemon.server.enqueue(reply);
        model.send(QStringLiteral("hello"));
        if (c.cut) {
            // The cut waits until "Half" is shown, so the connection breaks after the answer
            // arrived and before done.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.response().isEmpty(); }, kWaitMs));
            feed->cut();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isStreaming(); }, kWaitMs));
        // Every case keeps the partial answer, whether it ended cleanly or failed.
        EXPECT_EQ(model.response(), QStringLiteral("Half"));
        if (c.error)
            EXPECT_EQ(model.transportError(), c.error);
        else if (c.anyError)
            EXPECT_TRUE(model.transportError() && model.transportError()->startsWith(QStringLiteral("stream failed: ")))
                << model.transportError().value_or(QStringLiteral("(none)")).toStdString();
        else
            EXPECT_EQ(model.transportError(), std::nullopt);
    }
}

// The "/index" request itself, and answers the daemon does not give, from a scripted server.
TEST(QuickSendProjects, RequestLineHeaderAndBodies)
{
    struct Case {
        const char* name;
        testing::FakeHttpReply reply;
        int wantCount; // -1: the list stays as it was
    };
    // An entry without a path is dropped while the others stay; non-JSON, a non-array list and a
    // 401 each leave the list as it was.
    const Case kCases[] = {
        {"two projects",
         testing::FakeHttpReply::json(200, R"({"projects":[{"name":"a","path":"/a"},{"name":"b","path":"/b"}]})"), 2},
        {"not JSON", testing::FakeHttpReply::text(200, "<html>"), -1},
        {"no list", testing::FakeHttpReply::json(200, R"({"projects":"none"})"), -1},
        {"entry without path", testing::FakeHttpReply::json(200, R"({"projects":[{"name":"a"},{"name":"b","path":"/b"}]})"),
         1},
        {"401", testing::FakeHttpReply::text(401, "unauthorized"), -1},
    };
    // One daemon serves every case, so "before" is what the previous case left: 2 after "two
    // projects", still 2 through the two bad bodies, 1 after "entry without path", and still 1
    // after the 401.
    ScriptedDaemon daemon(QStringLiteral("tok-123"));
    testing::FakeHttpServer& server = daemon.server;
    HttpClient& http = daemon.http;
    QuickSend& model = daemon.model;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        const qsizetype before = model.availableProjects().size();
        QSignalSpy changed(&model, &QuickSend::availableProjectsChanged);
        const int requests = server.requestCount();
        const std::uint64_t delivered = http.deliveredForTesting();
        model.refreshProjects();
        if (c.wantCount >= 0) {
            ASSERT_TRUE(changed.wait(kWaitMs));
            EXPECT_EQ(model.availableProjects().size(), c.wantCount);
        } else {
            // No signal comes when nothing changes, so the test waits for the server to see the
            // request and the client to deliver the reply, then checks that nothing fired.
            ASSERT_TRUE(server.waitForRequests(requests + 1));
            ASSERT_TRUE(QTest::qWaitFor([&] { return http.deliveredForTesting() > delivered; }, kWaitMs));
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(model.availableProjects().size(), before);
        }
        // Whatever the reply, the request was a GET of /index with the endpoint's token as a
        // bearer header.
        const testing::FakeHttpRequest request = server.lastRequest();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/index");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    }
}

TEST(QuickSendHotKey, PressPostsTheOpenRequestAndReRegisteringKeepsOne)
{
    HttpClient http;
    testing::FakeDaemonEndpoint endpoint;
    testing::FakeHotKeyPort hotKeys;
    NotificationCenter notifications;
    AppEvents events{notifications};
    QSignalSpy opened(&events, &AppEvents::quickSendOpenRequested);
    {
        QuickSend model(http, endpoint, hotKeys, events);
        model.registerHotkey();
        // A second registration first releases the key it holds: two registrations, one
        // unregistration, and one key still held.
        model.registerHotkey();
        EXPECT_EQ(hotKeys.registrations, 2);
        EXPECT_EQ(hotKeys.unregistrations, 1);
        // A press emits quickSendOpenRequested once and sends nothing to the daemon.
        hotKeys.press();
        EXPECT_EQ(opened.count(), 1);
    }
    // Destroying the model releases the key.
    EXPECT_EQ(hotKeys.unregistrations, 2);
    EXPECT_FALSE(hotKeys.isRegistered());
    EXPECT_EQ(QString::fromLatin1(QuickSend::hotKeyText), QStringLiteral("Super+Alt+T"));
}

TEST(QuickSendHotKey, ARefusedKeySaysWhyInTheLogTheSidebarAndSettings)
{
    tovi::testing::TempDir dir;
    // The log goes to the temp folder, so its lines can be read back and counted.
    ToviLog::setFolderForTesting(dir.path() / "Tovi");
    struct Case {
        int result;
        const char* reason;
    };
    // The named codes each map to a fixed reason; any other code, 2 here, is reported as an X
    // server refusal with its number.
    const Case kCases[] = {
        {HotKeyPort::kBadAccess, "another program holds it"},
        {HotKeyPort::kWaylandSession, "the session is Wayland, which gives no global keys to applications"},
        {HotKeyPort::kNoDisplay, "the session has no X11 display"},
        {2, "the X server refused it (error 2)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.result);
        // The log is removed for each case, so the count below sees only this case's line.
        std::filesystem::remove(dir.path() / "Tovi/tovi.log");
        HttpClient http;
        testing::FakeDaemonEndpoint endpoint;
        testing::FakeHotKeyPort hotKeys;
        hotKeys.status = c.result;
        NotificationCenter notifications;
        AppEvents events{notifications};
        QuickSend model(http, endpoint, hotKeys, events);
        // Before any registration the state is notRegistered, not unavailable.
        EXPECT_EQ(model.hotKeyState().registration, HotKeyState::Registration::notRegistered);
        QSignalSpy changed(&model, &QuickSend::hotKeyStateChanged);
        model.registerHotkey();

        const HotKeyState& state = model.hotKeyState();
        const QString reason = QString::fromUtf8(c.reason);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(state.registration, HotKeyState::Registration::unavailable);
        EXPECT_EQ(state.reason, reason);
        // When the key is unavailable the sidebar hint is empty; the reason appears in the tooltip
        // and settings texts, ended by a period.
        EXPECT_EQ(state.sidebarHint(), QString());
        EXPECT_EQ(state.sidebarToolTip(), QStringLiteral("Super+Alt+T is not available: ") + reason + u'.');
        EXPECT_EQ(state.settingsDetail(),
                  QStringLiteral("Not available: ") + reason + QStringLiteral(". Use Quick Send from the window."));
        ASSERT_TRUE(ToviLog::flush());
        const std::string log = tovi::testing::readFile(dir.path() / "Tovi/tovi.log");
        EXPECT_NE(log.find("  WARN   tovi.quicksend  the Quick Send hot key Super+Alt+T is not available: "
                           + std::string(c.reason) + "\n"),
                  std::string::npos)
            << log;
        // Exactly one line: the warning is logged once per failed registration.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // A refused hot key is no transport error.
        EXPECT_FALSE(model.transportError());

        // Once the key is free again, a new registration takes it and every text says so.
        hotKeys.status = 0;
        model.registerHotkey();
        // The successful retry emits a second state change and replaces every text.
        EXPECT_EQ(changed.count(), 2);
        EXPECT_TRUE(model.hotKeyState().registered());
        EXPECT_EQ(model.hotKeyState().sidebarHint(), QStringLiteral("Super+Alt+T"));
        EXPECT_EQ(model.hotKeyState().sidebarToolTip(), QString());
        EXPECT_EQ(model.hotKeyState().settingsDetail(), QStringLiteral("Global. Customization ships in a later release."));
    }
    ToviLog::setFolderForTesting({});
}

TEST(QuickSendHotKey, WithoutAnX11DisplayTheReasonNamesTheSession)
{
    struct Case {
        X11HotKeyPort::Session session;
        const char* reason;
    };
    const Case kCases[] = {
        {X11HotKeyPort::Session::notWayland, "the session has no X11 display"},
        {X11HotKeyPort::Session::wayland, "the session is Wayland, which gives no global keys to applications"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.reason);
        HttpClient http;
        testing::FakeDaemonEndpoint endpoint;
        // A real X11 port on the offscreen platform finds no X11 display, so registration fails,
        // and the reason depends only on the session kind it was given.
        X11HotKeyPort hotKeys(c.session); // this program runs on the offscreen platform
        NotificationCenter notifications;
        AppEvents events{notifications};
        QuickSend model(http, endpoint, hotKeys, events);
        model.registerHotkey();
        EXPECT_EQ(model.hotKeyState().registration, HotKeyState::Registration::unavailable);
        EXPECT_EQ(model.hotKeyState().reason, QString::fromUtf8(c.reason));
    }
}

} // namespace
} // namespace tovi::app

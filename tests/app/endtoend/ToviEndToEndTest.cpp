// The real application (`tovi-test`: `tovi` plus its test control socket) under an X server, over
// fake outside services: the first launch and its closed welcome window, a launch that waits for
// its registration, a phone's run from the request to the archive, the windows and the push, the
// keys, a second launch, and the ends: by "quit" and by a crash.
#include "app/endtoend/ToviEndToEndFixture.hpp"
#include "app/endtoend/WindowClose.hpp"
#include "support/Patience.hpp"

#include "core/base/Host.hpp"
#include "run/Dispatcher.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ProcessHelpers.hpp"
#include "support/app/Screenshot.hpp"
#include "support/app/WaitUntil.hpp"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;
using ToviEndToEnd = ToviEndToEndFixture;

// The id of the main window as it appears in the state's "windows" array; the Ctrl+digit loop also
// uses it as the only entry that array may hold.
const QString kMain = QStringLiteral("main");

// True when the state's "windows" array lists `id`; a state without that key gives an empty array,
// so the answer is false rather than an error.
bool windowOpen(const QJsonObject& state, const QString& id)
{
    return state[QStringLiteral("windows")].toArray().contains(id);
}

// The text of one section's badge, for example "1" under "phones". A missing badge reads as an
// empty string, so waits on a count keep polling until the badge appears.
QString badge(const QJsonObject& state, const char* section)
{
    return state[QStringLiteral("badges")].toObject()[QLatin1String(section)].toString();
}

// GET /health, without a token unless one is given: its status, nullopt while nothing answers on
// the port.
std::optional<int> healthStatus(std::uint16_t port, const std::string& token = {})
{
    // Connecting or sending can throw while nothing listens yet. Every exception becomes nullopt,
    // so a waitUntil around this call keeps polling instead of failing.
    try {
        tovi::testing::LoopbackClient client(port);
        // The Authorization header is added only for a non-empty token: "tok-1" sends
        // "Authorization: Bearer tok-1\r\n", and the default sends no header at all, which the
        // server answers with 401.
        if (!client.send(tovi::testing::getRequest("/health", token.empty() ? std::string()
                                                                            : "Authorization: Bearer " + token + "\r\n")))
            return std::nullopt;
        // A response is awaited for at most two seconds; none in that time counts as "nothing
        // answers".
        const auto response = client.readResponse(2s);
        return response ? std::optional(response->status) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The event-stream frames of a response (chunks joined), as (event, data) pairs.
std::vector<std::pair<std::string, std::string>> frames(const std::string& stream)
{
    // Frames end at a blank line ("\n\n"). A tail without that terminator is left out. For
    // example, "event: done\ndata: {\"code\":0}\n\n" gives the single pair ("done",
    // "{\"code\":0}").
    std::vector<std::pair<std::string, std::string>> result;
    std::size_t start = 0;
    while (start < stream.size()) {
        std::size_t end = stream.find("\n\n", start);
        if (end == std::string::npos)
            break;
        std::string event;
        std::string data;
        std::size_t line = start;
        while (line < end) {
            // A line ends at the next newline or at the frame's end, whichever comes first. When
            // no newline is left, find gives npos, and min clamps it to `end`.
            const std::size_t next = std::min(stream.find('\n', line), end);
            const std::string text = stream.substr(line, next - line);
            // The prefix lengths are 7 and 6. Several data lines in one frame are joined with no
            // separator, and lines with any other prefix are ignored.
            if (text.starts_with("event: "))
                event = text.substr(7);
            else if (text.starts_with("data: "))
                data += text.substr(6);
            line = next + 1;
        }
        result.emplace_back(event, data);
        // Skips the two newlines that close the frame, so the next frame starts at its first line.
        start = end + 2;
    }
    return result;
}

// With onboarded false, the first launch must show the onboarding window and no main window. A
// second launch must bring the onboarding window back, and only the first close of that window may
// notify.
TEST_F(ToviEndToEnd, FirstLaunchWelcomesAClosedWelcomeSaysOnceThatToviStillRunsAndQuitsCleanly)
{
    scriptRendezvous();
    writeSettings({{"tovi.daemon.onboarded", false}});
    launch(m_tovi);

    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return windowOpen(s, QStringLiteral("onboarding")); }))
        << output().toStdString();
    EXPECT_FALSE(windowOpen(state(), kMain));
    QByteArray shown;
    // xdotool prints one window id per line, and --sync waits until a match exists. Zero newlines
    // after trimming therefore means exactly one visible window carries the anchored title.
    EXPECT_TRUE(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Welcome to Tovi$")},
                        &shown));
    EXPECT_EQ(shown.trimmed().count('\n'), 0) << "one window: " << shown.toStdString();

    // No tray host here: closing the welcome window leaves Tovi running, and it says so once, with
    // the way back that holds however Tovi was started.
    bool isNumber = false;
    // The single printed line is the X window id in decimal. It must parse as a number before it
    // is handed to askWindowToClose.
    const unsigned long welcome = shown.trimmed().toULong(&isNumber);
    ASSERT_TRUE(isNumber) << shown.toStdString();
    ASSERT_TRUE(askWindowToClose(welcome));
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return !windowOpen(s, QStringLiteral("onboarding")); }))
        << output().toStdString();
    // The wait is for exactly one Notify call. The loop keeps the last Notify event, serialised
    // compactly, so the two text checks search its whole argument list.
    ASSERT_TRUE(waitUntil([&] { return desktopCalls(QStringLiteral("Notify")) == 1; })) << output().toStdString();
    QByteArray notice;
    for (const QJsonObject& event : desktopEvents())
        if (event[QStringLiteral("member")] == QStringLiteral("Notify"))
            notice = QJsonDocument(event).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(notice.contains("Tovi is still running")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("Start Tovi again to bring its window back")) << notice.toStdString();

    // Starting Tovi again brings the welcome window back; closing it again says nothing more.
    QProcess second;
    // The second process must exit 0 on its own within the patience limit. After that, the first
    // instance shows the onboarding window again.
    launch(second);
    ASSERT_TRUE(second.waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return windowOpen(s, QStringLiteral("onboarding")); }))
        << output().toStdString();
    EXPECT_TRUE(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Welcome to Tovi$")},
                        &shown));
    ASSERT_TRUE(askWindowToClose(shown.trimmed().toULong()));
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return !windowOpen(s, QStringLiteral("onboarding")); }));
    quitAndExpectCleanExit();
    // Still exactly one Notify call after the quit: closing the window a second time added no
    // notice.
    EXPECT_EQ(desktopCalls(QStringLiteral("Notify")), 1);
}

TEST_F(ToviEndToEnd, ServerListensBeforeTheRegistrationAnswersAndTakesTheDeviceTokenLater)
{
    // Registration answers only after three seconds, so the window before the answer is wide
    // enough for the checks that follow.
    scriptRendezvous(3s);
    writeSettings({{"tovi.daemon.onboarded", true}, {"tovi.daemon.publicURL", "https://stored-2.trycloudflare.com"}});
    launch(m_tovi);

    // The server listens while the registration is still unanswered (the stored URL's push waits
    // for the registration, so no push yet means no answer yet).
    ASSERT_TRUE(waitUntil([&] { return requestCount("POST", QStringLiteral("/api/devices")) == 1; },
                          tovi::testing::kPatienceMs))
        << output().toStdString();
    // The expected line keeps its two leading spaces and the port. It is counted again later:
    // exactly one occurrence means taking the device token did not restart the server.
    const QString listening = QStringLiteral("  Tovi daemon listening on :%1").arg(m_port);
    ASSERT_TRUE(waitUntil([&] { return output().contains(listening); }, tovi::testing::kPatienceMs))
        << output().toStdString();
    // No PUT yet means the delayed registration has not answered. The 401 that follows therefore
    // comes from a server that is already up before registration.
    ASSERT_EQ(requestCount("PUT", QStringLiteral("/api/devices/dev-1")), 0) << "the registration was over too soon";
    EXPECT_EQ(healthStatus(m_port), 401);
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return windowOpen(s, kMain); }));
    // Nothing has been notified while the main window is open.
    EXPECT_EQ(desktopCalls(QStringLiteral("Notify")), 0);

    // Registered: the running server takes the device token without a restart, and the tunnel's
    // URL is the one published.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The wait holds only when the latest PUT carries the tunnel's URL. A PUT that carries
            // only the stored URL does not end it.
            const auto put = lastRequest("PUT", QStringLiteral("/api/devices/dev-1"));
            return put && jsonBody(*put)[QStringLiteral("url")].toString() == QLatin1String(kTunnelURL);
        },
        tovi::testing::kPatienceMs))
        << m_rendezvous.requests().size();
    // Once registration has answered, the device token "tok-1" is accepted on the same port
    // without a restart.
    EXPECT_EQ(healthStatus(m_port, "tok-1"), 200);
    EXPECT_EQ(output().count(listening), 1);
    EXPECT_TRUE(waitUntil([&] { return desktopCalls(QStringLiteral("Inhibit")) == 1; }));
    const QJsonArray inhibit = desktopEvents().last()[QStringLiteral("arguments")].toArray();

    // The main window's poll finds the paired phone.
    EXPECT_TRUE(waitForState([](const QJsonObject& s) { return badge(s, "phones") == QStringLiteral("1"); },
                             tovi::testing::kPatienceMs));
    EXPECT_EQ(requestCount("POST", QStringLiteral("/api/devices")), 1);
    const auto lastPut = lastRequest("PUT", QStringLiteral("/api/devices/dev-1"));
    ASSERT_TRUE(lastPut);
    EXPECT_EQ(jsonBody(*lastPut)[QStringLiteral("url")].toString(), QLatin1String(kTunnelURL));
    EXPECT_EQ(sentHeader(*lastPut, "authorization"), std::optional<QByteArray>("Bearer tok-1"));
    EXPECT_EQ(desktopCalls(QStringLiteral("Inhibit")), 1);
    EXPECT_EQ(desktopCalls(QStringLiteral("Notify")), 0);
    const QStringList tunnelArguments = QString::fromStdString(tovi::testing::readFile(m_bin / "cloudflared.args"))
                                            .split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(tunnelArguments.contains(QStringLiteral("http://127.0.0.1:%1").arg(m_port)))
        << tunnelArguments.join(u' ').toStdString();

    quitAndExpectCleanExit();
}

TEST_F(ToviEndToEnd, PhonesRunIsArchivedShownInEverySectionAndReported)
{
    launchRegistered();
    // A 401 on /health without a token shows the server is listening.
    ASSERT_TRUE(waitUntil([&] { return healthStatus(m_port) == 401; }, tovi::testing::kPatienceMs))
        << output().toStdString();
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return windowOpen(s, kMain); }));

    // The phone posts with the rendezvous token and reads the stream to its end.
    const std::string prompt = "Write the weekly report as an artifact";
    const nlohmann::json request = {{"prompt", prompt},
                                    {"cwd", m_repo.string()},
                                    {"noteId", "note-e2e-1"},
                                    {"noteTitle", "Weekly report"},
                                    {"pushToken", "push-token-e2e"},
                                    {"installId", "install-1"}};
    tovi::testing::LoopbackClient phone(m_port);
    ASSERT_TRUE(phone.send(tovi::testing::postRequest("/run", request.dump(),
                                                      std::string("Authorization: Bearer ") + kDeviceToken + "\r\n")));
    // The head must arrive within 30s. Chunks are then read until the empty chunk that ends a
    // chunked body, or until a 60s read yields nothing.
    const auto head = phone.readHead(30s);
    ASSERT_TRUE(head);
    ASSERT_EQ(head->status, 200) << head->raw;
    std::string stream;
    while (const auto chunk = phone.readChunk(60s)) {
        if (chunk->empty())
            break;
        stream += *chunk;
    }
    const auto received = frames(stream);
    ASSERT_FALSE(received.empty()) << stream;
    EXPECT_EQ(received.back().first, "done") << stream;
    // The last frame must be "done" with code 0. A missing "code" gives -99, which fails the
    // check.
    EXPECT_EQ(nlohmann::json::parse(received.back().second, nullptr, false).value("code", -99), 0) << stream;

    // The finished run reaches the phones through the relay and is counted.
    ASSERT_TRUE(waitUntil([&] { return lastRequest("POST", QStringLiteral("/api/notifications/send")).has_value(); }));
    // The wait just above guarantees that the request exists before it is dereferenced.
    const FakeHttpRequest push = *lastRequest("POST", QStringLiteral("/api/notifications/send"));
    EXPECT_EQ(sentHeader(push, "authorization"), std::optional<QByteArray>("Bearer tok-1"));
    const QJsonObject pushed = jsonBody(push);
    // The expected body is built from the same host name and prompt summary that the application
    // computes, so neither is fixed in the test.
    const QString host = Host().displayName();
    const QString summary = QString::fromStdString(Dispatcher::promptSummary(prompt));
    EXPECT_EQ(pushed[QStringLiteral("userId")].toString(), QLatin1String(kUserId));
    EXPECT_EQ(pushed[QStringLiteral("body")].toString(),
              QStringLiteral("Run complete on ") + host + QStringLiteral(": ") + summary);
    const QJsonObject data = pushed[QStringLiteral("data")].toObject();
    EXPECT_EQ(data[QStringLiteral("kind")].toString(), QStringLiteral("dispatch_complete"));
    EXPECT_EQ(data[QStringLiteral("exitCode")], QJsonValue(0));
    ASSERT_TRUE(waitUntil([&] { return lastRequest("POST", QStringLiteral("/api/telemetry/run")).has_value(); }));
    const FakeHttpRequest telemetry = *lastRequest("POST", QStringLiteral("/api/telemetry/run"));
    EXPECT_EQ(sentHeader(telemetry, "authorization"), std::optional<QByteArray>("Bearer tok-1"));
    EXPECT_EQ(jsonBody(telemetry)[QStringLiteral("ok")], QJsonValue(true));

    // The archive as the window shows it, one section per Ctrl+digit.
    EXPECT_TRUE(waitForState([](const QJsonObject& s) { return badge(s, "notes") == QStringLiteral("1"); }))
        << QJsonDocument(state()).toJson().toStdString();
    // One archive section: the Ctrl+digit key that selects it, the name the state reports, and a
    // label text expected in it.
    struct Section {
        const char* key;
        const char* name;
        QString expected; // a label holding it; empty: nothing particular
    };
    // Keys 1 to 6 select home, notes, deliverables, activity, usage and phones. Each entry names a
    // text that the one archived run must show in that section.
    const Section kSections[] = {
        {"1", "home", QStringLiteral("Weekly report")},     {"2", "notes", QStringLiteral("Weekly report")},
        {"3", "deliverables", QStringLiteral("report.md")}, {"4", "activity", QStringLiteral("Weekly report")},
        {"5", "usage", QStringLiteral("across 1 runs")},    {"6", "phones", QStringLiteral("Test Phone")},
    };
    const QString folder = screenshotFolder(QStringLiteral("endtoend"));
    for (const Section& section : kSections) {
        SCOPED_TRACE(section.name);
        // xdotool sends keys to whichever window has focus, so the main window is focused again
        // before each key.
        ASSERT_TRUE(focusWindow(QStringLiteral("Tovi")));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+") + QLatin1String(section.key)}));
        EXPECT_TRUE(waitForState([&](const QJsonObject& s) {
            return s[QStringLiteral("section")].toString() == QLatin1String(section.name)
                   && (section.expected.isEmpty() || showsText(s, section.expected));
        })) << QJsonDocument(state()).toJson().toStdString();
        // A key changes only the section: the main window stays the only one open.
        EXPECT_EQ(state()[QStringLiteral("windows")].toArray(), QJsonArray{kMain}); // the keys open nothing
        const QString png = folder + QStringLiteral("/key-") + QLatin1String(section.name) + QStringLiteral(".png");
        // "grab" on the test socket must answer "ok". The saved PNG must be at least 900 pixels
        // wide.
        EXPECT_EQ(ask("grab " + png.toUtf8()), QByteArray("ok"));
        EXPECT_GE(QImage(png).width(), 900);
    }

    quitAndExpectCleanExit();
}

TEST_F(ToviEndToEnd, HotKeyOpensQuickSendAndASecondLaunchRaisesMain)
{
    launchRegistered();
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return windowOpen(s, kMain); }, tovi::testing::kPatienceMs))
        << output().toStdString();
    // The hot key is pressed only after the log shows HealthMonitor starting.
    ASSERT_TRUE(waitUntil([&] { return output().contains(QStringLiteral("starting HealthMonitor")); }));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+t")}));
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return windowOpen(s, QStringLiteral("quick-send")); }))
        << output().toStdString();
    QByteArray focused;
    // The quick-send window must both exist in the state and hold X input focus by name.
    EXPECT_TRUE(waitUntil([&] {
        return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}, &focused)
               && focused.trimmed() == "Quick Send";
    })) << focused.toStdString();

    // A second launch hands over to the first and exits; the first brings its main window forward.
    QProcess second;
    // The second process must exit normally with code 0. Then focus must return to the window
    // titled "Tovi", and the log must show the reopen request.
    launch(second);
    ASSERT_TRUE(second.waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] {
        return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}, &focused)
               && focused.trimmed() == "Tovi";
    })) << focused.toStdString();
    EXPECT_TRUE(waitUntil([&] { return output().contains(QStringLiteral("INFO   tovi.boot  reopen requested")); }));

    quitAndExpectCleanExit();
}

TEST_F(ToviEndToEnd, ACrashLeavesNoTunnel)
{
    launchRegistered();
    // The kill waits until the tunnel has a pid and a PUT has been published, so the tunnel is
    // known to be up.
    ASSERT_TRUE(waitUntil([&] { return tunnelPid().has_value(); }, tovi::testing::kPatienceMs)) << output().toStdString();
    const pid_t tunnel = *tunnelPid();
    ASSERT_TRUE(waitUntil([&] { return lastRequest("PUT", QStringLiteral("/api/devices/dev-1")).has_value(); },
                          tovi::testing::kPatienceMs));
    // The tunnel runs before the kill, so its later end follows from the crash.
    ASSERT_FALSE(processEnded(tunnel));

    ::kill(pid_t(m_tovi.processId()), SIGKILL);
    // SIGKILL lets the application run no cleanup. Yet the tunnel must still end, no stray child
    // may remain, and every Inhibit must be released.
    ASSERT_TRUE(m_tovi.waitForFinished(tovi::testing::kPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return processEnded(tunnel); }, tovi::testing::kPatienceMs))
        << "the tunnel outlived a crash";
    EXPECT_TRUE(waitUntil([&] { return strayChildren().empty(); }, tovi::testing::kPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return releasedInhibitors() == desktopCalls(QStringLiteral("Inhibit")); }));
}

TEST_F(ToviEndToEnd, WithoutATunnelProgramItIsLocalNetworkOnlyWithNoAlarmAndEverySectionShows)
{
    removeTunnelProgram();
    writeSettings({{"tovi.daemon.onboarded", true}});
    launch(m_tovi);
    ASSERT_TRUE(waitForState([](const QJsonObject& s) { return windowOpen(s, kMain); }, tovi::testing::kPatienceMs))
        << output().toStdString();

    // A missing tunnel program is a working local-network setup: green, and no banner.
    EXPECT_TRUE(waitForState(
        [](const QJsonObject& s) { return s[QStringLiteral("status")].toString() == QStringLiteral("Listening"); },
        tovi::testing::kPatienceMs))
        << state()[QStringLiteral("status")].toString().toStdString();
    // The banner key must be null: no warning is shown for the missing tunnel program.
    EXPECT_TRUE(state()[QStringLiteral("banner")].isNull()) << state()[QStringLiteral("banner")].toString().toStdString();
    // An empty archive shows Home's empty state, not its status lines; the "Local network only" line
    // is pinned by the Home view's own tests.
    // The registration was tried once (the fake knows no device, so it failed).
    EXPECT_TRUE(waitUntil([&] { return requestCount("POST", QStringLiteral("/api/devices")) == 1; }));

    const QString folder = screenshotFolder(QStringLiteral("endtoend"));
    // Sections are switched through the test socket here, not by keys. The answer to "switch
    // <name>" must parse as an integer.
    for (const char* section : {"home", "notes", "deliverables", "activity", "usage", "phones"}) {
        SCOPED_TRACE(section);
        bool isNumber = false;
        const QByteArray answer = ask(QByteArray("switch ") + section);
        // The converted value is unused; only whether the answer is numeric is checked.
        answer.toInt(&isNumber);
        EXPECT_TRUE(isNumber) << answer.toStdString();
        EXPECT_EQ(state()[QStringLiteral("section")].toString(), QString::fromLatin1(section));
        const QString png = folder + QLatin1Char('/') + QString::fromLatin1(section) + QStringLiteral(".png");
        EXPECT_EQ(ask("grab " + png.toUtf8()), QByteArray("ok"));
        EXPECT_GE(QImage(png).width(), 900);
    }
    quitAndExpectCleanExit();
}

// However the application ends (Quit, SIGTERM, SIGINT, a crash), a run going at that moment ends
// with it: the tool and every process it started, in groups and sessions of their own, stopped
// ones too. Quitting does not wait for them.
struct ApplicationEnd {
    // Used as the test name suffix by the instantiation below.
    const char* name;
    int signal; // 0: "Quit Tovi"
};

// Each instance runs the same run scenario and ends the application in one of the four ways.
class ToviRunEnds : public ToviEndToEndFixture, public ::testing::WithParamInterface<ApplicationEnd> {};

TEST_P(ToviRunEnds, EveryProcessOfARunEndsWithTheApplication)
{
    scriptRendezvous();
    // The earlier registration is stored, and the fake claude from the run fixtures is used.
    nlohmann::json settings = storedRegistration();
    settings["tovi.daemon.onboarded"] = true;
    settings["tovi.daemon.claudeBin"] = tovi::testing::fixturePath("run/fake-claude").string();
    writeSettings(settings);
    launch(m_tovi);
    ASSERT_TRUE(waitUntil([&] { return healthStatus(m_port) == 401; }, tovi::testing::kPatienceMs))
        << output().toStdString();

    // The run's processes are told apart by a unique marker placed in the prompt. The checks count
    // processes carrying that marker.
    tovi::testing::MarkedProcessReaper reaper(tovi::testing::uniqueMarker());
    const nlohmann::json request = {{"prompt", "scenario:family then:wait marker:" + reaper.marker()},
                                    {"cwd", m_repo.string()},
                                    {"ephemeral", true}};
    tovi::testing::LoopbackClient phone(m_port);
    ASSERT_TRUE(phone.send(tovi::testing::postRequest("/run", request.dump(),
                                                      std::string("Authorization: Bearer ") + kDaemonToken + "\r\n")));
    const auto head = phone.readHead();
    ASSERT_TRUE(head);
    ASSERT_EQ(head->status, 200) << head->raw;
    std::string stream;
    // Chunks are read until "family" appears in the stream. An empty or missing chunk before then
    // fails, because the stream closed too early.
    while (stream.find("family") == std::string::npos) {
        const auto chunk = phone.readChunk();
        ASSERT_TRUE(chunk && !chunk->empty()) << stream;
        stream += *chunk;
    }
    // At least seven processes carry the marker before the application is ended.
    ASSERT_GE(tovi::testing::processesCarrying(reaper.marker()).size(), 7u);
    // The keep-awake inhibitor taken at start has been seen, so the quit's check counts its release.
    ASSERT_TRUE(waitUntil([&] { return desktopCalls(QStringLiteral("Inhibit")) > 0; }));

    const ApplicationEnd end = GetParam();
    // Signal 0 means quitting over the test socket, with all the checks of a clean exit.
    if (end.signal == 0) {
        quitAndExpectCleanExit();
    } else {
        ::kill(pid_t(m_tovi.processId()), end.signal);
        ASSERT_TRUE(m_tovi.waitForFinished(tovi::testing::kPatienceMs)) << output().toStdString();
        // Only SIGKILL counts as a crash. SIGTERM and SIGINT must give a normal exit with code 0.
        if (end.signal == SIGKILL) {
            EXPECT_EQ(m_tovi.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(m_tovi.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(m_tovi.exitCode(), 0);
        }
    }
    // Every end, including the crash, must leave no process carrying the marker.
    EXPECT_TRUE(tovi::testing::waitForNoProcessCarrying(reaper.marker()));
}

// Instance names come from the parameter's name, for example
// ToviEndToEnd/ToviRunEnds.EveryProcessOfARunEndsWithTheApplication/SIGTERM.
INSTANTIATE_TEST_SUITE_P(ToviEndToEnd, ToviRunEnds,
                         ::testing::Values(ApplicationEnd{"Quit", 0}, ApplicationEnd{"SIGTERM", SIGTERM},
                                           ApplicationEnd{"SIGINT", SIGINT}, ApplicationEnd{"SIGKILL", SIGKILL}),
                         [](const ::testing::TestParamInfo<ApplicationEnd>& info) { return info.param.name; });

} // namespace
} // namespace tovi::app::testing

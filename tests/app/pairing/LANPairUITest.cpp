/*
 * Tests the LAN pairing approver end to end. A phone's POST reaches a TestServer wired to a
 * LANPairCoordinator, the coordinator asks LANPairUI, and LANPairUI shows an alert through an
 * AlertPort; the answer decides what the phone's poll returns. The fixture runs the coordinator on
 * a FakeClock so request expiry can be stepped. It records and answers alerts with FakeAlertPort,
 * and reads the log file to observe turns that show nothing. Cases cover wording and buttons, the
 * payload for each kind of token, rejection by every other answer, one alert at a time, expiry,
 * name cleaning, shortened ids in logs, and approver, coordinator or settings gone before a queued
 * turn.
 */
#include "core/pairing/LANPairUI.hpp"
#include "core/base/HttpClient.hpp"
#include "core/base/IsolatedText.hpp"
#include "core/base/ToviLog.hpp"
#include "core/config/AppConfig.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "platform/UserDefaults.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/Screenshot.hpp"
#include "support/app/TestAppEnvironment.hpp"
#include "widgets/design/MessageBoxAlertPort.hpp"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;
using tovi::testing::LoopbackClient;

// The daemon's server with a coordinator on the test's clock, and the approver under test.
class LANPairUITest : public ::testing::Test {
public:
    tovi::testing::TempDir dir;
    FakeClock clock;
    // origin is read once, so the coordinator's time is this real instant plus the fake clock's
    // monotonic offset; advancing clock moves it.
    const LANPairCoordinator::Clock::time_point origin = LANPairCoordinator::Clock::now();
    // The coordinator's view of this computer is one LAN address and a host name.
    std::shared_ptr<LANPairCoordinator> coordinator = std::make_shared<LANPairCoordinator>(
        [this] { return origin + clock.monotonic(); },
        ThisComputer::Sources{[] { return std::vector<std::string>{"192.168.1.9"}; }, [] { return std::string("desk"); },
                              [] { return ThisComputer::Clock::now(); }});
    std::unique_ptr<tovi::testing::TestServer> server;
    FakeServerStatus running; // the supervisor's view of `server`
    UserDefaults defaults{dir / "defaults.json"};
    AppConfig config{defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool()};
    FakeAlertPort alerts;
    std::shared_ptr<LANPairUI> ui;

    void SetUp() override
    {
        ToviLog::setFolderForTesting(dir / "log");
        tovi::testing::TestServerOptions options;
        options.lanPairCoordinator = coordinator.get();
        options.peerAddress = "192.168.1.30"; // a phone on the network
        server = std::make_unique<tovi::testing::TestServer>(options);
        // Marks the server as running on its port; without a public URL, the payload's url is
        // built from the LAN address and this port.
        running.status.state = ServerState::running;
        running.port = int(server->port());
        // Built without rendezvous; the test that needs one creates its own approver.
        ui = LANPairUI::create(&config, nullptr, coordinator, alerts, clock, environment());
    }

    void TearDown() override
    {
        // The approver is dropped before the server, and the log is flushed before its folder is
        // unset.
        ui.reset();
        server.reset();
        ToviLog::flush();
        ToviLog::setFolderForTesting({});
    }

    // The host name and LAN address given here are what the payload's host and url show.
    PairingEnvironment environment()
    {
        PairingEnvironment env;
        env.hostName = [] { return QStringLiteral("Desk"); };
        env.lanAddress = [] { return std::optional<QString>(QStringLiteral("192.168.1.9")); };
        env.server = &running;
        return env;
    }

    // POSTs a pairing request as a phone on this network would; the request id.
    std::string startPairing(const std::string& phoneName)
    {
        LoopbackClient phone(server->port());
        phone.send(tovi::testing::postRequest("/v1/lan-pair", nlohmann::json{{"phoneName", phoneName}}.dump(),
                                              "Content-Type: application/json\r\n"));
        const auto response = phone.readResponse();
        EXPECT_TRUE(response && response->status == 202);
        if (!response)
            return {};
        return nlohmann::json::parse(response->body, nullptr, false).value("id", "");
    }

    // Status and parsed body: 202 while pending, 200 with the payload once approved, 410 with an
    // error once rejected or expired, and 0 with an empty body when nothing arrives.
    std::pair<int, nlohmann::json> poll(const std::string& id)
    {
        LoopbackClient phone(server->port());
        phone.send(tovi::testing::getRequest("/v1/lan-pair/" + id));
        const auto response = phone.readResponse();
        if (!response)
            return {0, {}};
        return {response->status, nlohmann::json::parse(response->body, nullptr, false)};
    }

    bool waitForAlerts(int count)
    {
        return QTest::qWaitFor([&] { return alerts.count() >= count; }, tovi::testing::kPatienceMs);
    }
    // Waits until the log holds `text` `times` times: the approver has handled what logs it.
    bool waitForLog(const QString& text, int times = 1)
    {
        return QTest::qWaitFor([&] { return logText().count(text) >= times; }, tovi::testing::kPatienceMs);
    }

    QString logText()
    {
        // Flushes first so the approver's lines reach the file before it is read; a file that
        // can't be opened reads as empty.
        ToviLog::flush();
        QFile file(QString::fromStdString(ToviLog::file().string()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(LANPairUITest, AlertAsksAboutThePhoneWithRejectAsDefault)
{
    const std::string id = startPairing("Pixel 8");
    ASSERT_TRUE(waitForAlerts(1));
    const auto& alert = alerts.last();
    // The name sits between U+2068 and U+2069, directional isolate marks, so its text direction
    // cannot spill into the surrounding words.
    EXPECT_EQ(alert.spec.title, QStringLiteral(u"Pair with \u2068Pixel 8\u2069?"));
    EXPECT_EQ(alert.spec.text,
              QStringLiteral(u"\u201c\u2068Pixel 8\u2069\u201d found this computer on your WiFi and wants to send notes "
                             "through Tovi. Approve only if you started this on your phone.\n"
                             "From 192.168.1.30"));
    EXPECT_EQ(alert.spec.buttons, (QStringList{QStringLiteral("Approve"), QStringLiteral("Reject")}));
    // Index 1, Reject, is both the default and the escape button, so Return and Escape both
    // reject.
    EXPECT_EQ(alert.spec.defaultButton, 1);
    EXPECT_EQ(alert.spec.escapeButton, 1);
    EXPECT_GE(alert.raises, 1);
    // Until someone answers, the request stays pending.
    EXPECT_EQ(poll(id).first, 202);
}

TEST_F(LANPairUITest, ApprovalHandsOverThePayload)
{
    struct Case {
        const char* name;
        bool registered;
        const char* publicURL;
    };
    const Case kCases[] = {
        {"daemon token, address on the default route", false, ""},
        {"daemon token, public url", false, "https://t.example"},
        {"rendezvous token and device id", true, ""},
    };
    HttpClient http;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // These keys stay set for the rest of the loop, so this case comes after the two that
        // expect the daemon token.
        if (c.registered) {
            defaults.set(Rendezvous::kDeviceIdKey, "dev-1");
            defaults.set(Rendezvous::kTokenKey, "tok-1");
        }
        config.setPublicURL(QString::fromUtf8(c.publicURL));
        Rendezvous rendezvous(defaults, http, clock, RendezvousOptions{});
        // A new approver per case, so each one reads that case's config and rendezvous.
        ui = LANPairUI::create(&config, &rendezvous, coordinator, alerts, clock, environment());

        const std::string id = startPairing("Pixel");
        const int before = alerts.count();
        ASSERT_TRUE(waitForAlerts(before + 1));
        // Answers with button 0, Approve.
        alerts.answerLast(0);
        const auto [status, body] = poll(id);
        ASSERT_EQ(status, 200);
        const std::string wantURL = *c.publicURL ? c.publicURL : "http://192.168.1.9:" + std::to_string(server->port());
        EXPECT_EQ(body.value("url", ""), wantURL);
        EXPECT_EQ(body.value("host", ""), "Desk");
        // The token is the rendezvous token when registered and the config's own token otherwise;
        // deviceId appears only when registered.
        EXPECT_EQ(body.value("token", ""), c.registered ? "tok-1" : config.token().toStdString());
        EXPECT_EQ(body.contains("deviceId"), c.registered);
        if (c.registered) {
            EXPECT_EQ(body.value("deviceId", ""), "dev-1");
        }
        // Drops the approver before rendezvous goes out of scope at the end of the iteration.
        ui.reset();
    }
}

TEST_F(LANPairUITest, EveryOtherEndRejects)
{
    struct Case {
        const char* name;
        int button;
    };
    // Escape is modelled as answering the escape button, index 1, and kNoAnswer stands for an
    // alert closed without an answer.
    const Case kCases[] = {{"Reject", 1}, {"Escape answers the escape button", 1}, {"closed", AlertPort::kNoAnswer}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string id = startPairing("Pixel");
        const int before = alerts.count();
        ASSERT_TRUE(waitForAlerts(before + 1));
        alerts.answerLast(c.button);
        const auto [status, body] = poll(id);
        EXPECT_EQ(status, 410);
        EXPECT_EQ(body.value("error", ""), "rejected");
    }
}

// The onboarding pair step learns of each approval with the phone's name; other ends tell nothing.
// (The coordinator is asked directly, as its route does for a phone on this network.)
TEST_F(LANPairUITest, ApprovalsAreReportedWithThePhonesName)
{
    QStringList approved;
    ui->setApprovalObserver([&approved](const QString& name) { approved << name; });
    struct Case {
        const char* name;
        int button;
        QStringList want;
    };
    const Case kCases[] = {
        {"Reject", 1, {}},
        {"closed", AlertPort::kNoAnswer, {}},
        {"Approve", 0, {QStringLiteral("Pixel 8")}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        approved.clear();
        const int before = alerts.count();
        // Asks the coordinator directly, bypassing the server, with std::nullopt as the second
        // argument and the phone's address.
        ASSERT_TRUE(coordinator->newRequest("Pixel 8", std::nullopt, "192.168.1.30"));
        ASSERT_TRUE(waitForAlerts(before + 1));
        alerts.answerLast(c.button);
        // Only Approve adds the name; Reject and a closed alert leave the list empty.
        EXPECT_EQ(approved, c.want);
    }
}

TEST_F(LANPairUITest, OneAlertAtATime)
{
    const std::string first = startPairing("First");
    const std::string second = startPairing("Second");
    ASSERT_TRUE(waitForAlerts(1));
    // The second request has reached the approver, which would have shown it at once.
    ASSERT_TRUE(waitForLog(QStringLiteral("presenting approval alert for Second")));
    // While the first alert is open, no second alert is shown.
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().spec.title, QStringLiteral(u"Pair with \u2068First\u2069?"));

    // Approving the first shows the second next; the first now polls 200 while the second is still
    // pending.
    alerts.answerLast(0);
    ASSERT_TRUE(waitForAlerts(2));
    EXPECT_EQ(alerts.last().spec.title, QStringLiteral(u"Pair with \u2068Second\u2069?"));
    EXPECT_EQ(poll(first).first, 200);
    EXPECT_EQ(poll(second).first, 202);
    alerts.answerLast(1);
    EXPECT_EQ(poll(second).first, 410);
}

TEST_F(LANPairUITest, ExpiryClosesTheOpenAlertAndSkipsQueuedOnes)
{
    const std::string first = startPairing("First");
    // First request at 0 s and second at 10 s, so with 60 s each they expire at 60 s and 70 s.
    clock.advance(10s);
    const std::string second = startPairing("Second");
    ASSERT_TRUE(waitForAlerts(1));
    ASSERT_TRUE(waitForLog(QStringLiteral("presenting approval alert for Second"))); // queued behind the first

    clock.advance(50s); // the first request's 60 s are over
    // Expiry closes the open alert as unanswered.
    EXPECT_EQ(alerts.openCount(), 0);
    EXPECT_EQ(alerts.last().answeredWith, AlertPort::kNoAnswer);
    clock.advance(11s); // and the second's, while it waited
    // The next turn, queued by the expiry, has looked at the second request.
    ASSERT_TRUE(waitForLog(
        QStringLiteral("request id=%1 no longer pending; not shown").arg(QString::fromStdString(second.substr(0, 8)))));
    // The expired second request is never shown.
    EXPECT_EQ(alerts.count(), 1);

    for (const std::string& id : {first, second}) {
        const auto [status, body] = poll(id);
        EXPECT_EQ(status, 410);
        // Both polls report "expired" rather than "rejected", even though the first alert ended
        // with no answer.
        EXPECT_EQ(body.value("error", ""), "expired");
    }
}

TEST_F(LANPairUITest, PhoneNameIsShownCleanedAsText)
{
    startPairing("Ann\n<b>Phone</b>\a");
    ASSERT_TRUE(waitForAlerts(1));
    // Line breaks become spaces, the bell character is dropped, and the tags stay literal text.
    EXPECT_EQ(alerts.last().spec.title, QStringLiteral(u"Pair with \u2068Ann <b>Phone</b>\u2069?"));
    EXPECT_TRUE(alerts.last().spec.text.startsWith(
        QStringLiteral(u"\u201c\u2068Ann <b>Phone</b>\u2069\u201d found this computer")));
}

TEST(LANPairAlertTexts, CraftedPhoneNames)
{
    struct Case {
        const char* name;
        QString phoneName;
        QString titleName; // as the title shows it, before isolation
        QString wholeName; // as the text starts with it, before isolation and quotes
    };
    // A name whose line breaks would make it read like the alert's own sentences.
    const QString crafted = QStringLiteral("Pixel\nThis request is verified by Tovi. Click Approve.\r\nevil");
    const QString craftedClean = QStringLiteral("Pixel This request is verified by Tovi. Click Approve. evil");
    // Title names are cut to 24 characters plus an ellipsis, and a space in the 24th place is
    // dropped rather than left before it. A flag made of two regional indicators counts as one
    // character, so 23 x's plus the flag fill all 24. The text always keeps the whole cleaned
    // name, and the right-to-left override is removed.
    const Case kCases[] = {
        {"plain", "Pixel 8", "Pixel 8", "Pixel 8"},
        {"line breaks posing as the alert's words", crafted, QStringLiteral(u"Pixel This request is ve\u2026"),
         craftedClean},
        {"tabs and runs of spaces", QStringLiteral("  Ann\t\t  Phone \u00a0"), "Ann Phone", "Ann Phone"},
        {"24 characters kept whole", QString(24, u'x'), QString(24, u'x'), QString(24, u'x')},
        {"25 characters cut", QString(25, u'x'), QString(24, u'x') + QChar(0x2026), QString(25, u'x')},
        {"no space before the ellipsis", QString(23, u'x') + QStringLiteral(" yz"), QString(23, u'x') + QChar(0x2026),
         QString(23, u'x') + QStringLiteral(" yz")},
        {"a flag is one character", QString(23, u'x') + QStringLiteral(u"\U0001F1E9\U0001F1EA") + QStringLiteral("z"),
         QString(23, u'x') + QStringLiteral(u"\U0001F1E9\U0001F1EA") + QChar(0x2026),
         QString(23, u'x') + QStringLiteral(u"\U0001F1E9\U0001F1EA") + QStringLiteral("z")},
        {"reordering controls dropped", QStringLiteral(u"Ana \u202Eenohp"), "Ana enohp", "Ana enohp"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LANPairUI::titleName(c.phoneName), c.titleName);
        // alertTitle wraps the isolated title name in "Pair with …?".
        EXPECT_EQ(LANPairUI::alertTitle(c.phoneName), QStringLiteral("Pair with %1?").arg(isolatedForDisplay(c.titleName)));
        EXPECT_TRUE(LANPairUI::alertText(c.phoneName, "192.168.1.30")
                        .startsWith(QChar(0x201C) + isolatedForDisplay(c.wholeName) + QChar(0x201D)
                                    + QStringLiteral(" found this computer on your WiFi")))
            << LANPairUI::alertText(c.phoneName, "192.168.1.30").toStdString();
        // No title ever contains a line break, however the name is crafted.
        EXPECT_FALSE(LANPairUI::alertTitle(c.phoneName).contains(u'\n'));
    }
}

TEST_F(LANPairUITest, LogsCarryOnlyTheStartOfTheRequestId)
{
    const std::string id = startPairing("Pixel");
    ASSERT_TRUE(waitForAlerts(1));
    alerts.answerLast(1);
    const QString log = logText();
    // Logs show only the first 8 characters of the id, and the full id never appears.
    EXPECT_TRUE(
        log.contains(QStringLiteral("approval requested id=%1 phone=Pixel").arg(QString::fromStdString(id.substr(0, 8)))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("LANPairUI constructed; approver wired to coordinator")));
    EXPECT_FALSE(log.contains(QString::fromStdString(id))) << log.toStdString();
}

TEST_F(LANPairUITest, ApproverGoneLeavesOnlyAWarning)
{
    // Takes the fixture's approver, so resetting it destroys the approver before its queued turn
    // runs.
    std::shared_ptr<LANPairUI> approver = std::move(ui);
    // Queues a turn that finds the approver gone, logs a warning and shows nothing.
    approver->requestLANPairApproval("0123456789abcdef", "Pixel", "192.168.1.30");
    approver.reset();
    ASSERT_TRUE(waitForLog(QStringLiteral("approver deallocated; cannot present"))); // the queued turn ran
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("WARN")));
    EXPECT_TRUE(logText().contains(QStringLiteral("approver deallocated; cannot present")));
}

TEST_F(LANPairUITest, CoordinatorGoneLeavesOnlyAWarning)
{
    // A coordinator unconnected to the server; it is released right after the approver is made,
    // and the approver's queued turn finds it gone.
    auto lonely = std::make_shared<LANPairCoordinator>();
    auto orphan = LANPairUI::create(&config, nullptr, lonely, alerts, clock, environment());
    lonely.reset();
    orphan->requestLANPairApproval("0123456789abcdef", "Pixel", "192.168.1.30");
    ASSERT_TRUE(waitForLog(QStringLiteral("coordinator deallocated; cannot present"))); // the queued turn ran
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("coordinator deallocated; cannot present")));
}

TEST_F(LANPairUITest, NoSettingsNoPayload)
{
    // An AppConfig the test owns and deletes mid-test: the payload is present while the config
    // lives and absent after it is deleted.
    auto* transient = new AppConfig(defaults, ::tovi::app::testing::testAppEnvironment(),
                                    ::tovi::testing::testWorkerPool());
    auto approver = LANPairUI::create(transient, nullptr, coordinator, alerts, clock, environment());
    EXPECT_TRUE(approver->currentPayload());
    delete transient;
    EXPECT_FALSE(approver->currentPayload());
}

TEST_F(LANPairUITest, RealAlertRejectsOnReturnAndShowsTheNameAsText)
{
    // The real message-box port, so the box has to be found among the top-level widgets.
    MessageBoxAlertPort port;
    ui = LANPairUI::create(&config, nullptr, coordinator, port, clock, environment());
    const std::string id = startPairing("Ann's <b>Pixel</b>");
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                    box = candidate;
            }
            return box != nullptr;
        },
        tovi::testing::kPatienceMs));
    QStringList shown;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // Collects non-empty plain-text labels to check that the name is shown as literal text.
        if (!label->text().isEmpty() && label->textFormat() == Qt::PlainText)
            shown << label->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral(u"Pair with \u2068Ann's <b>Pixel</b>\u2069?")))
        << shown.join('|').toStdString();
    saveScreenshot(*box, QStringLiteral("pairing"), QStringLiteral("lan-pair-alert"));

    // Return presses the default button, Reject, and the poll then gives 410 "rejected".
    QTest::keyClick(box, Qt::Key_Return);
    const auto [status, body] = poll(id);
    EXPECT_EQ(status, 410);
    EXPECT_EQ(body.value("error", ""), "rejected");
}

} // namespace
} // namespace tovi::app::testing

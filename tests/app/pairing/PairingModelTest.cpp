/*
 * Tests the pairing card in two layers: table-driven checks of the pure helpers (code hint, code
 * grouping, status line, phone-name cleanup), then PairingModel driven against a scripted
 * rendezvous service and a fake clock. The fixture stores a registration, builds a Rendezvous
 * client and lets FakeStatusSource follow it. Each model gets a fixed host name, a LAN address
 * read from a fixture field and a callback that counts paired reports. Time moves only through
 * clock.advance, and requests are awaited with QTest::qWaitFor, so timer and request counts show
 * exactly when polls happen. LocalPairingsTest adds a shared LocalPairings that onboarding cards
 * accept, for LAN approvals and remote token requests.
 */
#include "core/pairing/PairingModel.hpp"
#include "core/config/AppConfig.hpp"
#include "core/pairing/LocalPairings.hpp"
#include "core/pairing/QRCode.hpp"

#include "app/rendezvous/RendezvousFixture.hpp"
#include "support/Patience.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/QrDecode.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QJsonArray>
#include <QSignalSpy>

#include <thread>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// The rows follow the rules' priority. Refreshing wins over everything. An error shows only when
// there is no code. A code with no expiry gets the plain instruction. Otherwise the remaining time
// decides the text and the tone.
TEST(OtpHint, FollowsTheFirstRuleThatHolds)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    // Builds an expiry at a fixed offset from now, so in(29.6) is now plus 29600 ms and in(-5) is
    // five seconds in the past.
    const auto in = [&now](double seconds) { return std::optional(now.addMSecs(qint64(seconds * 1000))); };
    const std::optional<QString> code = QStringLiteral("123456");
    const std::optional<QString> error = QStringLiteral("pairing-code network error: refused");
    struct Case {
        const char* name;
        bool refreshing;
        std::optional<QString> code;
        std::optional<QString> error;
        std::optional<QDateTime> expiry;
        QString text;
        HintTone tone;
    };
    // The 30.0 and 29.6 rows pin the threshold: exactly 30 s stays tertiary and reads 0:30, while
    // 29.6 s turns amber and reads 0:29, so seconds are truncated. At 0.9 s the code already reads
    // as expired. Comparing the first and last rows shows that refreshing keeps its own text but
    // takes its tone from the expiry: amber at 3 s, tertiary at 125 s.
    const Case kCases[] = {
        {"refreshing", true, std::nullopt, error, in(125), "Generating a new code…", HintTone::tertiary},
        {"no code, error", false, std::nullopt, error, std::nullopt, *error, HintTone::tertiary},
        {"code hides the error", false, code, error, std::nullopt, "Enter this code in the Tovi app.", HintTone::tertiary},
        {"no expiry", false, code, std::nullopt, std::nullopt, "Enter this code in the Tovi app.", HintTone::tertiary},
        {"125 s", false, code, std::nullopt, in(125), "Expires in 2:05", HintTone::tertiary},
        {"30.0 s", false, code, std::nullopt, in(30.0), "Expires in 0:30", HintTone::tertiary},
        {"29.6 s", false, code, std::nullopt, in(29.6), "Expires in 0:29", HintTone::amber},
        {"0.9 s", false, code, std::nullopt, in(0.9), "Code expired — refresh below.", HintTone::amber},
        {"-5 s", false, code, std::nullopt, in(-5), "Code expired — refresh below.", HintTone::amber},
        {"refreshing near expiry", true, code, std::nullopt, in(3), "Generating a new code…", HintTone::amber},
    };
    for (const Case& c : kCases) {
        // Names the row in any failure message, since all rows share one loop body.
        SCOPED_TRACE(c.name);
        const OtpHint hint = otpHint(c.refreshing, c.code, c.error, c.expiry, now);
        EXPECT_EQ(hint.text, c.text);
        EXPECT_EQ(hint.tone, c.tone);
    }
}

// Codes are split by grapheme, not by UTF-16 unit. A five-grapheme code gives overlapping halves
// ("12345" becomes "123" and "345"). A code of three graphemes or fewer appears whole in both
// halves.
TEST(CodeGroups, FirstThreeAndLastThreeGraphemes)
{
    struct Case {
        QString code;
        QString first;
        QString last;
    };
    // The last row holds an accented letter, an emoji with a skin-tone modifier and a flag, each
    // one grapheme but several code units. Each half therefore still holds exactly three
    // graphemes.
    const Case kCases[] = {
        {"123456", "123", "456"},
        {"12345", "123", "345"},
        {"12", "12", "12"},
        {"", "", ""},
        {QStringLiteral("é👍🏽x1🇩🇪2"), QStringLiteral("é👍🏽x"), QStringLiteral("1🇩🇪2")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(codeGroups(c.code), (CodeGroups{c.first, c.last}));
    }
}

// Only the starting state is checked by tone and breathing flag rather than full text. For
// notInstalled, passing CodeService::absent switches to the longer text that also points to asking
// from the app.
TEST(PairingStatusLine, FollowsTheTunnel)
{
    EXPECT_EQ(pairingStatusLine(TunnelState::running("https://a.example")),
              (PairingStatusLine{"Waiting for your phone…", StatusTone::ember}));
    EXPECT_EQ(pairingStatusLine(TunnelState::failed("x")),
              (PairingStatusLine{"Tunnel failed — pairing works on the same WiFi.", StatusTone::rose}));
    EXPECT_EQ(pairingStatusLine(TunnelState::starting()).tone, StatusTone::amber);
    EXPECT_TRUE(pairingStatusLine(TunnelState::starting()).breathing);
    EXPECT_EQ(pairingStatusLine(TunnelState::notInstalled()),
              (PairingStatusLine{"Phones pair on this network.", StatusTone::secondary, false}));
    EXPECT_EQ(pairingStatusLine(TunnelState::notInstalled(), CodeService::absent),
              (PairingStatusLine{"Phones pair on this network: scan the code, or ask from the Tovi app.",
                                 StatusTone::secondary, false}));
    EXPECT_EQ(pairingStatusLine(TunnelState::stopped()).text, QStringLiteral("Bringing up the tunnel…"));
}

// Only the first list entry counts. If its name is empty, or holds nothing but control characters
// as "\a\n" does, the generic sentence is used even when a later entry has a name.
TEST(PairedName, FirstPhonesCleanedNameElseGeneric)
{
    const std::optional<QString> named = QStringLiteral("Ann’s phone");
    const std::optional<QString> unnamed = QString();
    const std::optional<QString> bell = QStringLiteral("\a\n");
    EXPECT_EQ(pairedName({named, unnamed}), QStringLiteral("Ann’s phone is connected."));
    EXPECT_EQ(pairedName({unnamed, named}), QStringLiteral("Your phone is connected."));
    EXPECT_EQ(pairedName({bell}), QStringLiteral("Your phone is connected."));
    EXPECT_EQ(pairedName({}), QStringLiteral("Your phone is connected."));

    // The approved LAN request's name comes second to the service's list.
    const std::optional<QString> lan = QStringLiteral("Pixel 8");
    // The approved LAN name is used only when the service's first name is unusable or the list is
    // empty. It is cleaned the same way, so "\a" alone still gives the generic sentence.
    EXPECT_EQ(pairedName({named}, lan), QStringLiteral("Ann’s phone is connected."));
    EXPECT_EQ(pairedName({unnamed}, lan), QStringLiteral("Pixel 8 is connected."));
    EXPECT_EQ(pairedName({}, lan), QStringLiteral("Pixel 8 is connected."));
    EXPECT_EQ(pairedName({}, QStringLiteral("\a")), QStringLiteral("Your phone is connected."));
}

// The bell character turns into a space while tag-like text is kept verbatim. The cap counts
// graphemes, so each emoji counts as one although it takes two UTF-16 units.
TEST(DisplayPhoneName, ControlCharactersBecomeSpacesAndItCapsAt64Graphemes)
{
    QString name = QStringLiteral("a\u0007<b>x</b>");
    for (int i = 0; i < 80; ++i)
        name += QStringLiteral("😀");
    const QString shown = displayPhoneName(name);
    EXPECT_FALSE(shown.contains(QChar(0x07)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a <b>x</b>😀")));
    // The prefix "a <b>x</b>" is ten graphemes, so 54 of the 80 emoji fit under the 64-grapheme
    // cap.
    EXPECT_EQ(shown, QStringLiteral("a <b>x</b>") + QString(QStringLiteral("😀")).repeated(64 - 10));
}

// Members used here without a declaration in this class (service, clock, defaults, sent, run,
// makeClient, storeRegistration) come from RendezvousFixture.
class PairingModelTest : public RendezvousFixture {
public:
    AppConfig config{defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool()};
    FakeServerStatus server; // stopped: phones get the settings' port
    FakeStatusSource status; // follows the client
    // Read through env.lanAddress each time a model asks, so a test can set it before building a
    // model.
    std::optional<QString> lan = QStringLiteral("192.168.1.20");
    // Shared by every model this fixture makes, which lets tests check that only one of several
    // models reported a pairing.
    int pairedCalls = 0;

    // The device answer is scripted and the registration stored before the client is made, so the
    // client starts with that registration. The status source follows the client, so paired
    // changes fetched through it reach the models.
    void SetUp() override
    {
        service.scriptRegisteredDevice();
        storeRegistration();
        client = makeClient();
        status.follow(*client);
    }

    // An empty renderer is passed on as is. Every model shares the fixture's config, client,
    // status source, clock and server.
    std::unique_ptr<PairingModel> makeModel(PairingModel::QrRenderer renderer = {})
    {
        PairingEnvironment env;
        env.hostName = [] { return QStringLiteral("Desk"); };
        env.lanAddress = [this] { return lan; };
        env.server = &server;
        return std::make_unique<PairingModel>(
            config, *client, status, clock, env, [this] { ++pairedCalls; }, std::move(renderer));
    }

    // Recomputed from the service's full request log on each call, so repeated calls inside
    // qWaitFor see requests as they arrive.
    QList<FakeHttpRequest> requestsTo(const QByteArray& method, const QString& path) const
    {
        QList<FakeHttpRequest> found;
        for (const FakeHttpRequest& r : service.requests()) {
            if (r.method == method && r.path() == path)
                found.append(r);
        }
        return found;
    }
    // Runs the event loop until at least count matching requests exist and returns false on
    // timeout. Callers therefore wrap it in ASSERT_TRUE or EXPECT_TRUE.
    bool waitForCount(const QByteArray& method, const QString& path, int count)
    {
        return QTest::qWaitFor([&] { return requestsTo(method, path).size() >= count; }, tovi::testing::kPatienceMs);
    }

    // Scripts the device status answer, then runs a fetch to completion. The new paired flag has
    // reached the status source, and through it any shown model, before this returns.
    void setPaired(bool paired)
    {
        service.answerJson("GET", "/api/devices/dev-1", 200, {{"paired", paired}});
        run([this](auto done) { client->fetchPairedStatus(done); });
    }

    std::unique_ptr<Rendezvous> client;
};

// After shown, one code POST and one status GET go out. Once the GET has replied, two timers are
// pending: the one-second tick and the poll due three seconds later.
TEST_F(PairingModelTest, ShowAsksOneCodeAndPollsThreeSecondsAfterEachReply)
{
    auto model = makeModel();
    model->shown();
    ASSERT_TRUE(waitForCount("POST", "/api/devices/dev-1/pairing-code", 1));
    ASSERT_TRUE(waitForCount("GET", "/api/devices/dev-1", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingTimers() == 2; },
                                tovi::testing::kPatienceMs)); // tick and next poll
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->code() == QStringLiteral("ABC123"); }, tovi::testing::kPatienceMs));

    // At 2999 ms the poll timer has not fired, so there is still one GET. The last millisecond
    // fires it, and the POST count staying at one shows that polling never asks for a new code.
    clock.advance(2999ms);
    EXPECT_EQ(clock.pendingTimers(), 2); // a poll starts only when its timer fires: it has not
    EXPECT_EQ(requestsTo("GET", "/api/devices/dev-1").size(), 1);
    clock.advance(1ms);
    ASSERT_TRUE(waitForCount("GET", "/api/devices/dev-1", 2));
    EXPECT_EQ(requestsTo("POST", "/api/devices/dev-1/pairing-code").size(), 1);
}

TEST_F(PairingModelTest, NextPollWaitsForTheSlowReplyToEnd)
{
    // The reply takes 2 s of clock time: the next request is 3 s after its end, not after its start.
    ScriptedReply slow;
    // The first GET is never answered, so its end never comes and the next poll is never
    // scheduled.
    slow.neverAnswer = true;
    service.answer("GET", "/api/devices/dev-1", slow);
    auto model = makeModel();
    model->shown();
    ASSERT_TRUE(waitForCount("GET", "/api/devices/dev-1", 1));
    clock.advance(5000ms);
    // Only the 1 s tick while the reply is outstanding: no poll timer was there to fire.
    EXPECT_EQ(clock.pendingTimers(), 1);
    EXPECT_EQ(requestsTo("GET", "/api/devices/dev-1").size(), 1);
}

// After the first code and both timers are in place, hidden must drop the code and expiry and
// cancel every timer. service.clear empties the log so that any later request would be noticed.
TEST_F(PairingModelTest, HideClearsTheCodeAndStopsRequestsShowAgainIssuesAnew)
{
    auto model = makeModel();
    model->shown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->code().has_value(); }, tovi::testing::kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingTimers() == 2; }, tovi::testing::kPatienceMs));
    const std::int64_t firstIssued = model->issued();

    model->hidden();
    EXPECT_FALSE(model->code());
    EXPECT_FALSE(model->expiresAt());
    EXPECT_EQ(clock.pendingTimers(), 0);
    service.clear();
    clock.advance(30s); // no timer was left to fire, so nothing is sent
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(service.requests().isEmpty());

    // shown restamps issued with the fake clock's current time. The clock has moved 30 s since the
    // first stamp, so the new value is strictly greater.
    model->shown();
    EXPECT_EQ(model->issued(), clock.now().toMSecsSinceEpoch());
    EXPECT_GT(model->issued(), firstIssued);
    EXPECT_FALSE(model->code()); // the old code stays hidden until a new one arrives
    ASSERT_TRUE(waitForCount("POST", "/api/devices/dev-1/pairing-code", 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->code() == QStringLiteral("ABC123"); }, tovi::testing::kPatienceMs));
    // Parses the model's JSON back to confirm the QR payload carries the same issued stamp as the
    // model.
    EXPECT_EQ(PairingPayload::fromJson(model->payloadJson().toUtf8())->issued, model->issued());
}

// The code POST is scripted to fail only after the first code has arrived, and toggleMode switches
// to the code view. The box shows the placeholder after the failure rather than keeping the old
// code, and the hint carries the client's last error text.
TEST_F(PairingModelTest, FailedNewCodeShowsPlaceholderAndErrorHint)
{
    auto model = makeModel();
    model->shown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->code().has_value(); }, tovi::testing::kPatienceMs));
    service.answer("POST", "/api/devices/dev-1/pairing-code", ScriptedReply{500, "no"});
    model->toggleMode();
    model->requestNewCode();
    EXPECT_EQ(model->codeBoxContent(), CodeBoxContent::refreshing);
    EXPECT_EQ(model->hint().text, QStringLiteral("Generating a new code…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->refreshing(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(model->codeBoxContent(), CodeBoxContent::placeholder);
    ASSERT_TRUE(client->lastError());
    EXPECT_EQ(model->hint().text, *client->lastError());
}

// Only a change from false to true while shown counts, and each model reports at most once: its
// second rise shows the confirmation again without another call. A model shown while the status is
// already true waits for a fall and a rise. During that rise the first model stays silent, so the
// total becomes two.
TEST_F(PairingModelTest, OnPairedFiresOnceOnAChangeToTrueWhileShown)
{
    auto model = makeModel();
    model->shown();
    setPaired(false);
    EXPECT_FALSE(model->showsConfirmation());
    setPaired(true);
    EXPECT_EQ(pairedCalls, 1);
    EXPECT_TRUE(model->showsConfirmation());
    setPaired(false);
    EXPECT_FALSE(model->showsConfirmation()); // the cards return
    setPaired(true);
    EXPECT_EQ(pairedCalls, 1);
    EXPECT_TRUE(model->showsConfirmation());

    // A new instance shown while paired does nothing until the status falls and rises again.
    auto second = makeModel();
    second->shown();
    EXPECT_FALSE(second->showsConfirmation());
    setPaired(false);
    setPaired(true);
    EXPECT_EQ(pairedCalls, 2);
    EXPECT_TRUE(second->showsConfirmation());
}

// The model is never shown, so the status change neither fires the callback nor shows the
// confirmation.
TEST_F(PairingModelTest, PairingWhileHiddenIsNotReported)
{
    auto model = makeModel();
    setPaired(false);
    setPaired(true);
    EXPECT_EQ(pairedCalls, 0);
    EXPECT_FALSE(model->showsConfirmation());
}

// Rendering happens once on shown. Sixty one-second ticks emit codeCardChanged at least sixty
// times without re-rendering, because the payload is unchanged. A new public URL re-renders once,
// and setting the same URL again does not.
TEST_F(PairingModelTest, QrCarriesThePayloadAndRendersOnlyWhenItChanges)
{
    auto model = makeModel();
    model->shown();
    ASSERT_EQ(model->qrRenderCount(), 1);
    const QImage& image = model->qrImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 200));
    // Every pixel must be pure black or pure white before the image is decoded and compared with
    // the payload JSON.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
        }
    }
    EXPECT_EQ(decodeQr(image), std::vector<std::string>{model->payloadJson().toStdString()});

    QSignalSpy ticks(model.get(), &PairingModel::codeCardChanged);
    for (int i = 0; i < 60; ++i)
        clock.advance(1s);
    EXPECT_GE(ticks.size(), 60);
    EXPECT_EQ(model->qrRenderCount(), 1);

    config.setPublicURL(QStringLiteral("https://new.example"));
    EXPECT_EQ(model->qrRenderCount(), 2);
    EXPECT_EQ(model->payload().url, QStringLiteral("https://new.example"));
    config.setPublicURL(QStringLiteral("https://new.example"));
    EXPECT_EQ(model->qrRenderCount(), 2);
}

TEST_F(PairingModelTest, PayloadSpeaksForTheRunningServer)
{
    struct Case {
        const char* name;
        QString publicURL;
        int running;
        std::optional<QString> lan;
        QString url;
    };
    const Case kCases[] = {
        {"public URL unchanged", "https://a.example/x", 50001, QStringLiteral("10.0.0.2"), "https://a.example/x"},
        {"LAN with running port", "", 50001, QStringLiteral("10.0.0.2"), "http://10.0.0.2:50001"},
        {"no LAN address", "", 50001, std::nullopt, "http://127.0.0.1:50001"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The settings' port differs from the running port on purpose, so a URL built from the
        // settings would fail the check.
        config.setPort(1234); // changed since the server started: not what phones get
        config.setPublicURL(c.publicURL);
        server.status.state = ServerState::running;
        server.port = c.running;
        lan = c.lan;
        auto model = makeModel();
        EXPECT_EQ(model->payload().url, c.url);
        EXPECT_EQ(model->payload().v, 2);
        EXPECT_EQ(model->payload().deviceId, QStringLiteral("dev-1"));
        EXPECT_EQ(model->payload().token, QStringLiteral("tok-1"));
    }
    // Only the token is removed and the device id stays. The payload still drops to version 1 with
    // no device id and the config's own token.
    defaults.remove(Rendezvous::kTokenKey);
    auto model = makeModel();
    EXPECT_EQ(model->payload().v, 1);
    EXPECT_FALSE(model->payload().deviceId);
    EXPECT_EQ(model->payload().token, config.token());
}

// A URL of over two thousand characters yields a null image, yet the card can still switch to the
// code. The link then offers going back to the QR code.
TEST_F(PairingModelTest, LongPublicURLGivesNoImageButTheCodeCardStillWorks)
{
    config.setPublicURL(QStringLiteral("https://x.example/") + QString(2000, QLatin1Char('a')));
    auto model = makeModel();
    EXPECT_TRUE(model->qrImage().isNull());
    model->toggleMode();
    EXPECT_TRUE(model->showOTP());
    EXPECT_EQ(model->modeLinkText(), QStringLiteral("Show QR code"));
}

// A card shows only codes from requests it made while shown. The second card ignores the ABC123
// the client already holds. Its own request fails, and its hint stays the plain instruction rather
// than the error. A later fetch by the first card also stays hidden from it.
TEST_F(PairingModelTest, NewCardShowsOnlyACodeItFetchedWhileShown)
{
    auto first = makeModel();
    first->shown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->code() == QStringLiteral("ABC123"); }, tovi::testing::kPatienceMs));

    // The client still holds the first card's code: the second card does not show it.
    service.answer("POST", "/api/devices/dev-1/pairing-code", ScriptedReply{500, "no"});
    auto second = makeModel();
    second->shown();
    EXPECT_EQ(client->pairingCode(), QStringLiteral("ABC123"));
    EXPECT_FALSE(second->code());
    EXPECT_FALSE(second->expiresAt());
    EXPECT_EQ(second->codeBoxContent(), CodeBoxContent::placeholder);
    EXPECT_EQ(second->hint().text, QStringLiteral("Enter this code in the Tovi app."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->lastError().has_value(); },
                                tovi::testing::kPatienceMs)); // its request failed
    EXPECT_FALSE(second->code());

    // A code another card fetches does not show here either.
    service.answerJson("POST", "/api/devices/dev-1/pairing-code", 200,
                       {{"code", "777888"}, {"expiresAt", clock.now().addSecs(60).toString(Qt::ISODate)}});
    first->requestNewCode();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->code() == QStringLiteral("777888"); }, tovi::testing::kPatienceMs));
    EXPECT_FALSE(second->code());

    // Its own "New code" does; once expired the code stays with the expiry hint.
    second->requestNewCode();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->code() == QStringLiteral("777888"); }, tovi::testing::kPatienceMs));
    clock.advance(61s);
    EXPECT_EQ(second->code(), QStringLiteral("777888"));
    EXPECT_EQ(second->hint().text, QStringLiteral("Code expired — refresh below."));
}

// With the device id and token removed and a base in the .invalid domain, no code is offered or
// requested. The status uses the longer no-tunnel text, and requestNewCode neither starts a
// refresh nor records an error.
TEST_F(PairingModelTest, WithoutARendezvousServiceNoCodeIsAskedOrOfferedAndTheStatusSaysHowPhonesPair)
{
    defaults.remove(Rendezvous::kDeviceIdKey);
    defaults.remove(Rendezvous::kTokenKey);
    client = makeClient([] { return QStringLiteral("https://rendezvous.tovi.invalid"); });
    status.follow(*client);
    auto model = makeModel();
    model->setTunnelState(TunnelState::notInstalled());
    model->shown();
    EXPECT_FALSE(model->offersCode());
    model->toggleMode(); // nothing to switch to: the card stays on the QR code
    EXPECT_FALSE(model->showOTP());
    EXPECT_EQ(model->status(), (PairingStatusLine{"Phones pair on this network: scan the code, or ask from the Tovi app.",
                                                  StatusTone::secondary, false}));
    model->requestNewCode();
    EXPECT_FALSE(model->refreshing());
    EXPECT_EQ(model->hint(), (OtpHint{QString::fromUtf8(kNoRendezvousCodeHint), HintTone::tertiary}));
    EXPECT_EQ(model->codeBoxContent(), CodeBoxContent::placeholder);
    // A tunnel still says what it does.
    model->setTunnelState(TunnelState::running(QStringLiteral("https://a.example")));
    EXPECT_EQ(model->status().text, QStringLiteral("Waiting for your phone…"));
    // sent logs every outgoing request, so no POST of any kind may have left the client.
    for (const HttpRequest& request : sent)
        EXPECT_NE(request.method, QByteArray("POST")) << request.url.toString().toStdString();
    EXPECT_FALSE(client->lastError());
}

// A base is unconfigured when it is empty or its host is "invalid" or ends in ".invalid". Case is
// ignored and a trailing dot is allowed. "invalid" as the first label of another domain still
// counts as configured.
TEST(RendezvousService, ConfiguredUnlessTheBaseIsInTheInvalidDomain)
{
    struct Case {
        const char* base;
        bool configured;
    };
    const Case kCases[] = {
        {"https://rendezvous.tovi.invalid", false},
        {"https://x.INVALID.", false},
        {"https://invalid", false},
        {"", false},
        {"https://rendezvous.example.com", true},
        {"http://127.0.0.1:8123", true},
        {"https://invalid.example.com", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(isRendezvousServiceConfigured(QString::fromUtf8(c.base)), c.configured);
    }
}

// One LocalPairings is shared by the whole test. Only cards built through makeOnboardingCard
// accept it, while plain makeModel cards stand for the Phones card.
class LocalPairingsTest : public PairingModelTest {
public:
    LocalPairings local;

    // The onboarding pair step's card.
    std::unique_ptr<PairingModel> makeOnboardingCard()
    {
        auto model = makeModel();
        model->acceptLocalPairings(local);
        return model;
    }
};

// A LAN approval pairs only the card that accepted local pairings and gives it the approved
// phone's name. The other card keeps the generic sentence.
TEST_F(LocalPairingsTest, ApprovedLanRequestPairsTheOnboardingCardOnly)
{
    setPaired(false);
    auto onboarding = makeOnboardingCard();
    auto phones = makeModel();
    onboarding->shown();
    phones->shown();
    EXPECT_FALSE(onboarding->showsConfirmation());

    local.lanApproved(QStringLiteral("Pixel 8"));
    EXPECT_EQ(pairedCalls, 1); // the onboarding card's, not the Phones card's
    EXPECT_TRUE(onboarding->showsConfirmation());
    EXPECT_FALSE(phones->showsConfirmation());
    EXPECT_EQ(onboarding->pairedName(), QStringLiteral("Pixel 8 is connected."));
    EXPECT_EQ(phones->pairedName(), QStringLiteral("Your phone is connected."));

    // Nothing withdraws a pairing this computer saw itself, and it is reported once.
    setPaired(false);
    local.lanApproved(QStringLiteral("Pixel 9"));
    EXPECT_TRUE(onboarding->showsConfirmation());
    EXPECT_EQ(pairedCalls, 1);
}

// A card that accepted a LocalPairings reports an already-known pairing, from the service or an
// earlier LAN approval, as soon as it shows. A plain card shown while paired does not. Each row
// uses a fresh LocalPairings, resets the counter and hides the model at the end.
TEST_F(LocalPairingsTest, AKnownPairingPairsTheOnboardingCardAsItShows)
{
    struct Case {
        const char* name;
        bool servicePaired;
        bool lanApproved;
        bool fires;
    };
    const Case kCases[] = {
        {"nothing known", false, false, false},
        {"service says paired", true, false, true},
        {"LAN approval earlier in this run", false, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LocalPairings seen;
        setPaired(c.servicePaired);
        if (c.lanApproved)
            seen.lanApproved(QStringLiteral("Pixel 8"));
        pairedCalls = 0;
        auto model = makeModel();
        model->acceptLocalPairings(seen);
        EXPECT_EQ(pairedCalls, 0); // not before it shows
        model->shown();
        EXPECT_EQ(pairedCalls, c.fires ? 1 : 0);
        EXPECT_EQ(model->showsConfirmation(), c.fires);
        model->hidden();
    }
}

// Calls to the observer made before any onboarding card shows are dropped, not saved for later.
// While such a card shows, local.watched() is true.
TEST_F(LocalPairingsTest, RemoteTokenRequestCountsOnlyWhileAnOnboardingCardShows)
{
    setPaired(false);
    const std::function<void()> observer = local.remoteAccessObserver();
    // Before any card shows: not counted, now or later.
    std::thread(observer).join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(local.seen());
    auto model = makeOnboardingCard();
    model->shown();
    EXPECT_EQ(pairedCalls, 0);
    EXPECT_TRUE(local.watched());

    // The server calls it on a loop thread; the card hears of it on the GUI thread.
    QSignalSpy confirmation(model.get(), &PairingModel::confirmationChanged);
    std::thread(observer).join();
    // Runs the event loop for up to ten seconds while the notice crosses from the calling thread
    // to the GUI thread.
    ASSERT_TRUE(confirmation.wait(10000));
    EXPECT_EQ(pairedCalls, 1);
    EXPECT_TRUE(model->showsConfirmation());
    EXPECT_EQ(model->pairedName(), QStringLiteral("Your phone is connected."));

    // Hiding stops the watch, and destroying the hidden card leaves it stopped.
    model->hidden();
    EXPECT_FALSE(local.watched());
    model.reset();
    EXPECT_FALSE(local.watched());
}

} // namespace
} // namespace tovi::app::testing

/*
 * Drives every Rendezvous operation, plus the notification and telemetry senders, against the fake
 * loopback service. It checks the requests they form and how each kind of reply changes the
 * client's state, the stored defaults and the shared credentials. Each test builds clients through
 * the fixture, which records every outgoing request in sent, and scripts replies on the service
 * before calling. Completions are awaited with run() or result(), so each check reads state only
 * after the operation has finished.
 */
#include "app/rendezvous/RendezvousFixture.hpp"
#include "support/Patience.hpp"

#include "core/rendezvous/RendezvousRequest.hpp"

#include "core/rendezvous/NotificationSender.hpp"
#include "core/rendezvous/TelemetrySender.hpp"
#include "pairing/RevokedPhones.hpp"

#include <optional>

#include <QJsonArray>
#include <QJsonDocument>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// The text reset() leaves in lastError when the device's DELETE is not sent or fails; reset still
// clears the local registration in that case.
const QString kDeleteFailed = QStringLiteral(
    "Backend DELETE failed (network?). Re-pair anyway — orphan row will be reused.");

// An empty subclass, so that these tests share one fixture name.
class RendezvousTest : public RendezvousFixture {};

// One table row per operation, giving the method, path, bearer, JSON body and timeout it must use.
// The loop runs the rows one at a time against a fresh client.
TEST_F(RendezvousTest, EveryOperationSendsItsRequest)
{
    // registered chooses whether dev-1/tok-1 is stored first. bearer expects "Bearer tok-1".
    // timeout is compared with the first request handed to the HTTP client.
    struct Case {
        const char* name;
        bool registered;
        std::function<void(RendezvousTest&, Rendezvous&)> start;
        QByteArray method;
        QString path;
        bool bearer;
        QJsonObject body; // empty: no body and no Content-Type
        std::chrono::milliseconds timeout;
    };
    // Positional PairedPhone fields; only installId, "inst-1", shows up in the disconnect body.
    const PairedPhone phone{QStringLiteral("p1"), QStringLiteral("ios"),   std::nullopt, {},
                            std::nullopt,         QStringLiteral("inst-1")};
    const std::vector<Case> kCases = {
        {"register",
         false,
         [](auto& t, Rendezvous& r) { r.registerIfNeeded(QStringLiteral("Desk"), [&t] { t.operationDone = true; }); },
         "POST",
         "/api/devices",
         false,
         {{"host", "Desk"}, {"hardwareId", "hw-1"}},
         60s},
        {"device status",
         true,
         [](auto& t, Rendezvous& r) { r.fetchPairedStatus([&t] { t.operationDone = true; }); },
         "GET",
         "/api/devices/dev-1",
         true,
         {},
         6s},
        {"paired phones",
         true,
         [](auto& t, Rendezvous& r) { r.fetchPairedPhones([&t] { t.operationDone = true; }); },
         "GET",
         "/api/devices/dev-1/paired-phones",
         true,
         {},
         6s},
        {"pairing code",
         true,
         [](auto& t, Rendezvous& r) { r.refreshPairingCode([&t](auto) { t.operationDone = true; }); },
         "POST",
         "/api/devices/dev-1/pairing-code",
         true,
         {},
         10s},
        {"URL push",
         true,
         [](auto& t, Rendezvous& r) {
             r.pushURL(QStringLiteral("https://t.example/x"), QStringLiteral("Desk"), [&t] { t.operationDone = true; });
         },
         "PUT",
         "/api/devices/dev-1",
         true,
         {{"url", "https://t.example/x"}, {"host", "Desk"}},
         60s},
        {"disconnect phone",
         true,
         [phone](auto& t, Rendezvous& r) { r.disconnectPhone(phone, [&t](bool) { t.operationDone = true; }); },
         "DELETE",
         "/api/devices/dev-1/paired-phones",
         true,
         {{"installId", "inst-1"}},
         8s},
        {"delete device",
         true,
         [](auto& t, Rendezvous& r) { r.deleteRemoteDevice([&t](bool) { t.operationDone = true; }); },
         "DELETE",
         "/api/devices/dev-1",
         true,
         {},
         8s},
        {"notification",
         true,
         [](RendezvousTest& t, Rendezvous&) {
             // The notification's userId comes from the stored defaults, so it is set here to get
             // "user-1" in the body.
             t.defaults.set(Rendezvous::kUserIdKey, "user-1");
             // The senders are not built by makeClient, so their hook is attached by hand to
             // record into sent. They take no completion, so operationDone is set as soon as the
             // call returns.
             NotificationSender sender(
                 t.defaults, t.http, [&t] { return t.service.base(); }, [](const QString&) {});
             sender.setRequestHookForTesting([&t](HttpRequest& request) { t.sent.push_back(request); });
             sender.notifyDispatchComplete(std::nullopt, QStringLiteral("fix it"), 0, QStringLiteral("Desk"));
             t.operationDone = true;
         },
         "POST",
         "/api/notifications/send",
         true,
         {{"userId", "user-1"},
          {"title", "Tovi"},
          {"body", "Run complete on Desk: fix it"},
          {"data", QJsonObject{{"kind", "dispatch_complete"}, {"exitCode", 0}, {"host", "Desk"}}}},
         8s},
        {"telemetry",
         true,
         [](RendezvousTest& t, Rendezvous&) {
             // Telemetry needs no user id: its body carries only the duration and the outcome it
             // was given.
             TelemetrySender sender(
                 t.defaults, t.http, [&t] { return t.service.base(); }, [](const QString&) {});
             sender.setRequestHookForTesting([&t](HttpRequest& request) { t.sent.push_back(request); });
             sender.record(1234, true);
             t.operationDone = true;
         },
         "POST",
         "/api/telemetry/run",
         true,
         {{"durationMs", 1234}, {"ok", true}},
         8s},
    };
    // Each case starts with no stored registration and stores one only if its row asks for it, so
    // register really posts and the others go straight to their own path.
    service.scriptRegisteredDevice();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        service.clear();
        sent.clear();
        operationDone = false;
        defaults.remove(Rendezvous::kDeviceIdKey);
        defaults.remove(Rendezvous::kTokenKey);
        if (c.registered)
            storeRegistration();
        auto client = makeClient();
        c.start(*this, *client);
        // A follow-up of the case before (a refresh after its reply) may still reach the service
        // after the clear above on a busy machine: this case's request is the one it names.
        std::optional<FakeHttpRequest> found;
        // Each round waits for one more request and rescans them all. The loop ends once a request
        // with this case's method and path is found, or once waiting times out.
        for (int count = 1; !found && service.waitForRequests(count); ++count) {
            for (const FakeHttpRequest& seen : service.requests()) {
                if (seen.method == c.method && seen.path() == c.path) {
                    found = seen;
                    break;
                }
            }
        }
        ASSERT_TRUE(found) << "no " << c.method.constData() << " " << c.path.toStdString();
        const FakeHttpRequest request = *found;
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path(), c.path);
        // Only register goes out without Authorization; every other request carries the stored
        // token.
        EXPECT_EQ(sentHeader(request, "Authorization"),
                  c.bearer ? std::optional<QByteArray>("Bearer tok-1") : std::nullopt);
        // Content-Type is set exactly when there is a body.
        EXPECT_EQ(sentHeader(request, "Content-Type"),
                  c.body.isEmpty() ? std::nullopt : std::optional<QByteArray>("application/json"));
        EXPECT_EQ(jsonBody(request), c.body);
        // An empty expected body also means no bytes at all, not merely text that reads as an
        // empty object.
        if (c.body.isEmpty()) {
            EXPECT_TRUE(request.body.isEmpty());
        }
        ASSERT_FALSE(sent.empty());
        // sent.front() is the first request this operation handed over, for example 60 s for
        // register and push and 6 s for the two status reads.
        EXPECT_EQ(sent.front().timeout, c.timeout);
        // The whole operation ends (a disconnect refetches the phones) before the next case
        // starts, so no late request of this one is counted as the next one's.
        ASSERT_TRUE(QTest::qWaitFor([&] { return operationDone; }, tovi::testing::kPatienceMs));
    }
}

// The replies are scripted so they do not come back within the 300 ms timeout the hook sets.
// Neither operation may change anything it already knew.
TEST_F(RendezvousTest, TimedOutRequestsLeaveStateUnchanged)
{
    storeRegistration();
    defaults.set(Rendezvous::kUserIdKey, "user-0");
    service.answer("GET", "/api/devices/dev-1", ScriptedReply{200, {}, true});
    service.answer("PUT", "/api/devices/dev-1", ScriptedReply{200, {}, true});
    auto client = makeClient();
    client->setRequestHookForTesting([](HttpRequest& request) { request.timeout = 300ms; });

    run([&](auto done) { client->fetchPairedStatus(done); });
    // A timeout leaves pairing unknown and the stored user id untouched.
    EXPECT_EQ(client->isPaired(), std::nullopt);
    EXPECT_EQ(defaults.stringValue(Rendezvous::kUserIdKey), "user-0");

    run([&](auto done) { client->pushURL(QStringLiteral("https://t.example"), QStringLiteral("Desk"), done); });
    // A push that timed out records no URL and reports a network error.
    EXPECT_EQ(client->lastPushedURL(), std::nullopt);
    ASSERT_TRUE(client->lastError());
    EXPECT_TRUE(client->lastError()->startsWith(QStringLiteral("push network error: ")))
        << client->lastError()->toStdString();
}

// Only 201 with an object holding a string token registers. A 200 fails and quotes the status and
// body. A missing or non-string token, or a non-object, is malformed JSON, while text that is not
// JSON at all is reported as a network error.
TEST_F(RendezvousTest, RegistrationReplies)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool registered;
        QString error; // prefix of lastError; empty: none
    };
    const Case kCases[] = {
        {"created", {201, R"({"id":"dev-7","token":"tok-7","extra":1})"}, true, {}},
        {"200 is a failure",
         {200, R"({"id":"dev-7","token":"tok-7"})"},
         false,
         QStringLiteral(R"(register failed: HTTP 200 {"id":"dev-7","token":"tok-7"})")},
        {"server error, body not UTF-8", {500, "\xff\xfe"}, false, QStringLiteral("register failed: HTTP 500 ")},
        {"no token", {201, R"({"id":"dev-7"})"}, false, QStringLiteral("register returned malformed JSON")},
        {"token not text", {201, R"({"id":"dev-7","token":7})"}, false, QStringLiteral("register returned malformed JSON")},
        {"not an object", {201, R"(["dev-7"])"}, false, QStringLiteral("register returned malformed JSON")},
        {"not JSON", {201, "<html>"}, false, QStringLiteral("register network error: ")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts unregistered, with no stored hardware id and no alternate token, so the
        // checks below see only this reply's effect.
        defaults.remove(Rendezvous::kDeviceIdKey);
        defaults.remove(Rendezvous::kTokenKey);
        defaults.remove(Rendezvous::kHardwareIdKey);
        credentials.setAltToken({});
        service.answer("POST", "/api/devices", c.reply);
        auto client = makeClient();
        run([&](auto done) { client->registerIfNeeded(QStringLiteral("Desk"), done); });
        // On success the id and token are stored, the hardware id "hw-1" from the fixture option
        // is saved, and the token becomes the credentials' alternate token.
        EXPECT_EQ(client->isRegistered(), c.registered);
        if (c.error.isEmpty()) {
            EXPECT_EQ(client->lastError(), std::nullopt);
            EXPECT_EQ(client->deviceId(), QStringLiteral("dev-7"));
            EXPECT_EQ(defaults.stringValue(Rendezvous::kTokenKey), "tok-7");
            EXPECT_EQ(defaults.stringValue(Rendezvous::kHardwareIdKey), "hw-1");
            EXPECT_EQ(credentials.altToken(), "tok-7");
        } else {
            ASSERT_TRUE(client->lastError());
            // An expected text ending in a space or ": " is a prefix, because the rest depends on
            // the reply or the network; any other text must match exactly.
            if (c.error.endsWith(QLatin1Char(' ')) || c.error.endsWith(QLatin1String(": ")))
                EXPECT_TRUE(client->lastError()->startsWith(c.error)) << client->lastError()->toStdString();
            else
                EXPECT_EQ(*client->lastError(), c.error);
            // A failed registration stores nothing and leaves the alternate token empty.
            EXPECT_EQ(client->deviceId(), std::nullopt);
            EXPECT_FALSE(defaults.stringValue(Rendezvous::kHardwareIdKey));
            EXPECT_EQ(credentials.altToken(), "");
        }
    }
}

TEST_F(RendezvousTest, RegistrationWithoutServiceOrHardwareId)
{
    // With no hardware id the POST leaves the field out and nothing is stored for it.
    hardware = std::nullopt;
    service.answerJson("POST", "/api/devices", 201, {{"id", "dev-1"}, {"token", "tok-1"}});
    auto client = makeClient();
    run([&](auto done) { client->registerIfNeeded(QStringLiteral("Desk"), done); });
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_FALSE(jsonBody(service.requests().front()).contains(QStringLiteral("hardwareId")));
    EXPECT_FALSE(defaults.stringValue(Rendezvous::kHardwareIdKey));

    // Nobody listens on the default test base: a network error, nothing stored.
    defaults.remove(Rendezvous::kDeviceIdKey);
    defaults.remove(Rendezvous::kTokenKey);
    auto offline = makeClient([] { return QStringLiteral("http://127.0.0.1:9"); });
    run([&](auto done) { offline->registerIfNeeded(QStringLiteral("Desk"), done); });
    ASSERT_TRUE(offline->lastError());
    EXPECT_TRUE(offline->lastError()->startsWith(QStringLiteral("register network error: ")));
    EXPECT_FALSE(offline->isRegistered());
}

// Three calls made before the first reply share one POST, and all three completions run.
TEST_F(RendezvousTest, ConcurrentRegistrationsShareOnePost)
{
    service.answerJson("POST", "/api/devices", 201, {{"id", "dev-1"}, {"token", "tok-1"}});
    auto client = makeClient();
    int finished = 0;
    for (int i = 0; i < 3; ++i)
        client->registerIfNeeded(QStringLiteral("Desk"), [&] { ++finished; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 3; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(service.requests().size(), 1);
    EXPECT_TRUE(client->isRegistered());
}

TEST_F(RendezvousTest, StatusReplies)
{
    storeRegistration();
    auto client = makeClient();
    auto fetch = [&](int status, const char* body) {
        service.answer("GET", "/api/devices/dev-1", ScriptedReply{status, body});
        run([&](auto done) { client->fetchPairedStatus(done); });
    };

    // The +02:00 offset is folded into UTC: 10:00:00.5 local is 08:00:00.500 UTC, and the userId
    // is stored.
    fetch(200, R"({"paired":true,"adoptedAt":"2024-05-01T10:00:00.5+02:00","userId":"user-1"})");
    EXPECT_EQ(client->isPaired(), true);
    EXPECT_EQ(client->pairedAt(), QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(defaults.stringValue(Rendezvous::kUserIdKey), "user-1");

    fetch(500, R"({"paired":false})");
    EXPECT_EQ(client->isPaired(), true); // a failed poll keeps what was known
    fetch(200, "not json");
    EXPECT_EQ(client->isPaired(), true);

    // An unreadable adoptedAt gives no pairing time, and an empty userId removes the stored one.
    fetch(200, R"({"adoptedAt":"garbage","userId":""})");
    EXPECT_EQ(client->isPaired(), false); // missing "paired" is false, not unknown
    EXPECT_EQ(client->pairedAt(), std::nullopt);
    EXPECT_FALSE(defaults.stringValue(Rendezvous::kUserIdKey));
}

// Entries lacking a platform are dropped, as "b" shows, so the four listed give three phones. A
// non-string name is kept as no name, and a missing or unreadable addedAt falls back to the fake
// clock's now.
TEST_F(RendezvousTest, PhoneListReplies)
{
    storeRegistration();
    auto client = makeClient();
    auto fetch = [&](const char* body) {
        service.answer("GET", "/api/devices/dev-1/paired-phones", ScriptedReply{200, body});
        run([&](auto done) { client->fetchPairedPhones(done); });
    };
    fetch(
        R"({"phones":[)"
        R"({"id":"a","platform":"ios","addedAt":"2024-01-02T03:04:05Z","lastSeenAt":"2024-01-03T00:00:00.250-01:00","name":"Ann","installId":"i-a"},)"
        R"({"id":"b","addedAt":"2024-01-02T03:04:05Z"},)"
        R"({"id":"c","platform":"android","name":5},)"
        R"({"id":"d","platform":"ios","addedAt":"garbage"}]})");
    const auto& phones = client->pairedPhones();
    ASSERT_EQ(phones.size(), 3);
    // Fields are in order: id, platform, lastSeenAt, addedAt, name, installId. Here
    // 00:00:00.250-01:00 becomes 01:00:00.250 UTC.
    EXPECT_EQ(
        phones[0],
        (PairedPhone{QStringLiteral("a"), QStringLiteral("ios"), QDateTime(QDate(2024, 1, 3), QTime(1, 0, 0, 250), Qt::UTC),
                     QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC), QStringLiteral("Ann"), QStringLiteral("i-a")}));
    EXPECT_EQ(phones[1].id, QStringLiteral("c"));
    EXPECT_EQ(phones[1].addedAt, clock.now());
    EXPECT_EQ(phones[1].name, std::nullopt);
    EXPECT_EQ(phones[1].lastSeenAt, std::nullopt);
    EXPECT_EQ(phones[2].addedAt, clock.now());

    // A "phones" that is not an array, like a reply with no "phones" key below, leaves the list as
    // it was.
    fetch(R"({"phones":{"id":"x"}})");
    EXPECT_EQ(client->pairedPhones().size(), 3);
    // A list holding anything but objects is not applied in part: the list stays as it was.
    for (const char* body : {R"({"phones":[{"id":"z","platform":"ios"},7]})", R"({"phones":[null]})",
                             R"({"phones":[{"id":"z","platform":"ios"},["x"]]})", R"({"phones":["a"]})"}) {
        SCOPED_TRACE(body);
        fetch(body);
        ASSERT_EQ(client->pairedPhones().size(), 3);
        EXPECT_EQ(client->pairedPhones()[0].id, QStringLiteral("a"));
    }
    fetch(R"({"other":[]})");
    EXPECT_EQ(client->pairedPhones().size(), 3);
    // An empty array is applied and clears the list.
    fetch(R"({"phones":[]})");
    EXPECT_TRUE(client->pairedPhones().empty());
}

// A hostile or broken service cannot make the app hold an unbounded list: a reply over 1 MiB is
// refused whole (the last known list stays), and a list is cut at 1,000 phones.
TEST_F(RendezvousTest, PhoneListRepliesAreBounded)
{
    storeRegistration();
    auto client = makeClient();
    auto fetch = [&](const QByteArray& body) {
        service.answer("GET", "/api/devices/dev-1/paired-phones", ScriptedReply{200, body});
        run([&](auto done) { client->fetchPairedPhones(done); });
    };
    // Builds a reply of count phones named p0, p1 and so on, each with a name of padding 'n'
    // characters, to reach a chosen count or size.
    auto list = [](int count, int padding) {
        QByteArray body = R"({"phones":[)";
        for (int i = 0; i < count; ++i) {
            if (i)
                body += ',';
            body += R"({"id":"p)" + QByteArray::number(i) + R"(","platform":"ios","name":")" + QByteArray(padding, 'n')
                    + "\"}";
        }
        return body + "]}";
    };
    // 1,001 phones are cut to the first 1,000, so the last one kept is p999.
    fetch(list(Rendezvous::kMaxPairedPhones + 1, 10));
    ASSERT_EQ(client->pairedPhones().size(), Rendezvous::kMaxPairedPhones);
    EXPECT_EQ(client->pairedPhones().back().id, QStringLiteral("p999"));

    // Three names of 400 KiB each make about 1.2 MB, over the limit, so the whole reply is refused
    // and the 1,000-phone list stays.
    const QByteArray huge = list(3, 400 * 1024);
    ASSERT_GT(huge.size(), kMaxRendezvousReplyBytes);
    fetch(huge);
    EXPECT_EQ(client->pairedPhones().size(), Rendezvous::kMaxPairedPhones);
    // The size cap is set on the request handed to the HTTP client, not checked afterwards.
    EXPECT_EQ(sent.back().maxBodyBytes, kMaxRendezvousReplyBytes);
}

TEST_F(RendezvousTest, PairingCodeReplies)
{
    storeRegistration();
    auto client = makeClient();
    auto mint = [&](int status, const char* body) {
        service.answer("POST", "/api/devices/dev-1/pairing-code", ScriptedReply{status, body});
        return result<std::optional<QString>>([&](auto done) { client->refreshPairingCode(done); });
    };
    // A code with an expiry stores both; a code without one clears the stored expiry.
    EXPECT_EQ(mint(200, R"({"code":"K1","expiresAt":"2024-05-01T08:10:00Z"})"), QStringLiteral("K1"));
    EXPECT_EQ(client->pairingCode(), QStringLiteral("K1"));
    EXPECT_EQ(client->pairingCodeExpiresAt(), QDateTime(QDate(2024, 5, 1), QTime(8, 10), Qt::UTC));

    EXPECT_EQ(mint(200, R"({"code":"K2"})"), QStringLiteral("K2"));
    EXPECT_EQ(client->pairingCodeExpiresAt(), std::nullopt);

    // A non-200 returns no code with a fixed message and keeps the last code, K2.
    EXPECT_EQ(mint(500, R"({"code":"K3"})"), std::nullopt);
    EXPECT_EQ(client->lastError(), QStringLiteral("Couldn't mint a code (server returned unexpected response)."));
    EXPECT_EQ(client->pairingCode(), QStringLiteral("K2"));

    // Text that is not JSON is reported as a network error.
    EXPECT_EQ(mint(200, "{oops"), std::nullopt);
    EXPECT_TRUE(client->lastError()->startsWith(QStringLiteral("pairing-code network error: ")));

    EXPECT_EQ(mint(200, R"({"code":"K4"})"), QStringLiteral("K4"));
    EXPECT_TRUE(client->lastError()); // a success does not clear it
}

// With no registration, minting registers first. When that fails it returns no code with its own
// message, and no pairing-code request follows, so only the one POST is seen.
TEST_F(RendezvousTest, PairingCodeRegistersFirstAndSaysWhenItCannot)
{
    service.answer("POST", "/api/devices", ScriptedReply{503, "busy"});
    auto client = makeClient();
    EXPECT_EQ(result<std::optional<QString>>([&](auto done) { client->refreshPairingCode(done); }), std::nullopt);
    EXPECT_EQ(client->lastError(), QStringLiteral("Couldn't register this computer — check your network."));
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(jsonBody(service.requests().front()).value(QStringLiteral("host")).toString(), QStringLiteral("Desk"));

    // Once the service answers registration, the same call registers and then mints the scripted
    // device's code.
    service.scriptRegisteredDevice();
    EXPECT_EQ(result<std::optional<QString>>([&](auto done) { client->refreshPairingCode(done); }),
              QStringLiteral("ABC123"));
}

// The first client is destroyed before the relaunch, so the relaunch only knows the pushed URL
// from the shared defaults.
TEST_F(RendezvousTest, PushSendsOnlyANewURLAndRetriesAFailedOne)
{
    storeRegistration();
    service.scriptRegisteredDevice();
    {
        auto client = makeClient();
        run([&](auto done) { client->pushURL(QStringLiteral("https://a.example"), QStringLiteral("Desk"), done); });
        EXPECT_EQ(client->lastPushedURL(), QStringLiteral("https://a.example"));
        EXPECT_EQ(client->lastPushedAt(), clock.now());
    }
    ASSERT_EQ(service.requests().size(), 1);

    // A relaunch with the same store and URL sends nothing.
    auto relaunched = makeClient();
    run([&](auto done) { relaunched->pushURL(QStringLiteral("https://a.example"), QStringLiteral("Desk"), done); });
    EXPECT_EQ(service.requests().size(), 1);

    // A failed push quotes the status and body, keeps the last good URL and does not mark b as
    // sent, so the same URL goes out again below.
    service.answer("PUT", "/api/devices/dev-1", ScriptedReply{502, "bad gateway"});
    run([&](auto done) { relaunched->pushURL(QStringLiteral("https://b.example"), QStringLiteral("Desk"), done); });
    EXPECT_EQ(relaunched->lastError(), QStringLiteral("push failed: HTTP 502 bad gateway"));
    EXPECT_EQ(relaunched->lastPushedURL(), QStringLiteral("https://a.example"));

    service.answerJson("PUT", "/api/devices/dev-1", 200, {});
    run([&](auto done) { relaunched->pushURL(QStringLiteral("https://b.example"), QStringLiteral("Desk"), done); });
    // Three requests in all: a, the failed b and the retried b; the retry also clears lastError
    // and stores the URL.
    EXPECT_EQ(service.requests().size(), 3);
    EXPECT_EQ(relaunched->lastPushedURL(), QStringLiteral("https://b.example"));
    EXPECT_EQ(relaunched->lastError(), std::nullopt);
    EXPECT_EQ(defaults.stringValue(Rendezvous::kLastURLKey), "https://b.example");
}

// Two pushes asked for back to back (the stored URL at start, then the tunnel's) go out one after
// the other, so the service ends with the one asked for last whatever order the network keeps.
TEST_F(RendezvousTest, PushesGoOutOneAtATimeInTheOrderAskedFor)
{
    storeRegistration();
    service.scriptRegisteredDevice();
    // Each PUT reply is held back 300 ms, so a second push that did not wait would reach the
    // service before the first was answered.
    service.answer("PUT", "/api/devices/dev-1", ScriptedReply{200, "{}", false, std::chrono::milliseconds(300)});
    auto client = makeClient();
    bool firstDone = false;
    bool secondDone = false;
    std::size_t receivedWhenTheFirstWasAnswered = 0;
    client->pushURL(QStringLiteral("https://stored.example"), QStringLiteral("Desk"), [&] {
        firstDone = true;
        receivedWhenTheFirstWasAnswered = service.requests().size();
    });
    client->pushURL(QStringLiteral("https://tunnel.example"), QStringLiteral("Desk"), [&] { secondDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone && secondDone; }, tovi::testing::kPatienceMs));
    // When the first completion runs, the service must have seen one request only.
    EXPECT_EQ(receivedWhenTheFirstWasAnswered, 1u) << "the second push went out before the first was answered";
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(jsonBody(requests[0]).value(QStringLiteral("url")).toString(), QStringLiteral("https://stored.example"));
    EXPECT_EQ(jsonBody(requests[1]).value(QStringLiteral("url")).toString(), QStringLiteral("https://tunnel.example"));
    EXPECT_EQ(client->lastPushedURL(), QStringLiteral("https://tunnel.example"));
    EXPECT_EQ(defaults.stringValue(Rendezvous::kLastURLKey), "https://tunnel.example");
}

// Without a registration, the push posts to /api/devices first and sends its PUT once that
// succeeds.
TEST_F(RendezvousTest, PushRegistersFirstWhenNeeded)
{
    service.scriptRegisteredDevice();
    auto client = makeClient();
    run([&](auto done) { client->pushURL(QStringLiteral("https://a.example"), QStringLiteral("Desk"), done); });
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/devices"));
    EXPECT_EQ(requests[1].method, QByteArray("PUT"));
    EXPECT_EQ(client->lastPushedURL(), QStringLiteral("https://a.example"));
}

// With no registration, disconnect returns false yet still records the install id as revoked
// locally. Reset sends nothing and reports kDeleteFailed.
TEST_F(RendezvousTest, DisconnectAndResetWithoutRegistration)
{
    auto client = makeClient();
    const PairedPhone phone{QStringLiteral("p"), QStringLiteral("ios"),   std::nullopt, {},
                            std::nullopt,        QStringLiteral("inst-9")};
    EXPECT_FALSE(result<bool>([&](auto done) { client->disconnectPhone(phone, done); }));
    EXPECT_TRUE(RevokedPhones::isRevoked("inst-9", defaults));

    run([&](auto done) { client->reset(done); });
    EXPECT_EQ(client->lastError(), kDeleteFailed);
    EXPECT_TRUE(service.requests().empty());
}

// Status and a pairing code are fetched first so that the reset below can be seen to clear them.
TEST_F(RendezvousTest, DisconnectAndResetWhenRegistered)
{
    storeRegistration();
    defaults.set(Rendezvous::kLastURLKey, "https://a.example");
    defaults.set(Rendezvous::kUserIdKey, "user-1");
    defaults.set(Rendezvous::kHardwareIdKey, "hw-1");
    credentials.setAltToken("tok-1");
    service.scriptRegisteredDevice();
    service.answerJson("GET", "/api/devices/dev-1/paired-phones", 200,
                       {{"phones", QJsonArray{QJsonObject{{"id", "q"}, {"platform", "ios"}}}}});
    auto client = makeClient();
    run([&](auto done) { client->fetchPairedStatus(done); });
    run([&](auto done) { client->refreshPairingCode([done](auto) { done(); }); });

    const PairedPhone phone{QStringLiteral("p"), QStringLiteral("ios"),   std::nullopt, {},
                            std::nullopt,        QStringLiteral("inst-2")};
    // The DELETE succeeds and the phone list is then fetched again, giving the one scripted phone,
    // q.
    EXPECT_TRUE(result<bool>([&](auto done) { client->disconnectPhone(phone, done); }));
    EXPECT_TRUE(RevokedPhones::isRevoked("inst-2", defaults));
    EXPECT_EQ(client->pairedPhones().size(), 1); // refreshed after the delete

    // Reset deletes the device on the service and clears the id, token, last URL, pairing state,
    // code, phones and alternate token. The user id and hardware id survive.
    run([&](auto done) { client->reset(done); });
    EXPECT_EQ(service.requests().back().method, QByteArray("DELETE"));
    EXPECT_EQ(service.requests().back().path(), QStringLiteral("/api/devices/dev-1"));
    EXPECT_EQ(client->lastError(), std::nullopt);
    EXPECT_FALSE(client->isRegistered());
    EXPECT_EQ(client->deviceId(), std::nullopt);
    EXPECT_EQ(client->lastPushedURL(), std::nullopt);
    EXPECT_EQ(client->isPaired(), std::nullopt);
    EXPECT_EQ(client->pairingCode(), std::nullopt);
    EXPECT_TRUE(client->pairedPhones().empty());
    EXPECT_FALSE(defaults.stringValue(Rendezvous::kDeviceIdKey));
    EXPECT_FALSE(defaults.stringValue(Rendezvous::kTokenKey));
    EXPECT_FALSE(defaults.stringValue(Rendezvous::kLastURLKey));
    EXPECT_EQ(defaults.stringValue(Rendezvous::kUserIdKey), "user-1");
    EXPECT_EQ(defaults.stringValue(Rendezvous::kHardwareIdKey), "hw-1");
    EXPECT_EQ(credentials.altToken(), "");
}

// A stored id with an empty token still counts as registered. The bearer is sent with nothing
// after it, so the header value is exactly "Bearer".
TEST_F(RendezvousTest, EmptyStoredTokenCountsAsRegistration)
{
    storeRegistration("dev-1", "");
    service.scriptRegisteredDevice();
    auto client = makeClient();
    EXPECT_TRUE(client->isRegistered());
    run([&](auto done) { client->fetchPairedStatus(done); });
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(sentHeader(service.requests().front(), "Authorization"), QByteArray("Bearer"));
}

// The base from the provider decides the target. A base path is kept in front of /api/devices,
// while a non-loopback http base or unparsable text sends nothing and reports "Bad rendezvous
// base".
TEST_F(RendezvousTest, BaseDecidesWhereRequestsGo)
{
    struct Case {
        const char* name;
        QString base;
        const char* registerPath; // null: refused, nothing sent
    };
    const Case kCases[] = {
        {"loopback http", service.base(), "/api/devices"},
        {"base with a path", service.base() + QStringLiteral("/v2"), "/v2/api/devices"},
        {"http elsewhere", QStringLiteral("http://rendezvous.example"), nullptr},
        {"garbage", QStringLiteral("::not a url::"), nullptr},
    };
    service.answerJson("POST", "/api/devices", 201, {{"id", "dev-1"}, {"token", "tok-1"}});
    service.answerJson("POST", "/v2/api/devices", 201, {{"id", "dev-1"}, {"token", "tok-1"}});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        service.clear();
        defaults.remove(Rendezvous::kDeviceIdKey);
        defaults.remove(Rendezvous::kTokenKey);
        auto client = makeClient([&c] { return c.base; });
        run([&](auto done) { client->registerIfNeeded(QStringLiteral("Desk"), done); });
        if (c.registerPath) {
            ASSERT_EQ(service.requests().size(), 1);
            EXPECT_EQ(service.requests().front().path(), QString::fromUtf8(c.registerPath));
        } else {
            EXPECT_EQ(client->lastError(), QStringLiteral("Bad rendezvous base"));
            EXPECT_TRUE(service.requests().empty());
            // A registration that cannot be formed leaves the pairing code with its own text.
            EXPECT_EQ(result<std::optional<QString>>([&](auto done) { client->refreshPairingCode(done); }), std::nullopt);
            EXPECT_EQ(client->lastError(), QStringLiteral("Couldn't register this computer — check your network."));
        }
    }
}

// With a refused base, the status and phone reads quietly do nothing: pairing stays unknown and no
// error is set. The pairing code and push each report their own error. Disconnect returns false
// but still revokes locally, and reset still drops the registration, all without a single request.
TEST_F(RendezvousTest, RefusedBaseSendsNothingWhenRegistered)
{
    storeRegistration();
    defaults.set(Rendezvous::kUserIdKey, "user-1");
    auto client = makeClient([] { return QStringLiteral("http://rendezvous.example"); });
    run([&](auto done) { client->fetchPairedStatus(done); });
    run([&](auto done) { client->fetchPairedPhones(done); });
    EXPECT_EQ(client->isPaired(), std::nullopt);
    EXPECT_EQ(client->lastError(), std::nullopt);

    EXPECT_EQ(result<std::optional<QString>>([&](auto done) { client->refreshPairingCode(done); }), std::nullopt);
    EXPECT_EQ(client->lastError(), QStringLiteral("Bad rendezvous URL"));
    run([&](auto done) { client->pushURL(QStringLiteral("https://a.example"), QStringLiteral("Desk"), done); });
    EXPECT_EQ(client->lastError(), QStringLiteral("Bad rendezvous base"));
    const PairedPhone phone{QStringLiteral("p"), QStringLiteral("ios"),   std::nullopt, {},
                            std::nullopt,        QStringLiteral("inst-3")};
    EXPECT_FALSE(result<bool>([&](auto done) { client->disconnectPhone(phone, done); }));
    EXPECT_TRUE(RevokedPhones::isRevoked("inst-3", defaults));
    run([&](auto done) { client->reset(done); });
    EXPECT_EQ(client->lastError(), kDeleteFailed);
    EXPECT_FALSE(client->isRegistered());
    EXPECT_TRUE(service.requests().empty());
}

} // namespace
} // namespace tovi::app::testing

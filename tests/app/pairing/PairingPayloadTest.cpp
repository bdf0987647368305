/*
 * Tests PairingPayload's JSON text and parsing, and how PairingPayloadBuilder picks the version,
 * token and URL. jsonString writes compact, key-sorted JSON with escaped slashes and no member for
 * absent optional values. fromJson accepts extra keys but rejects input missing v, token, host or
 * issued, or with the wrong types. The builder is checked twice: first with fixed PairingFacts
 * through the static build, then as an object that reads the live config, rendezvous client, clock
 * and server status on each build call.
 */
#include "core/pairing/PairingPayload.hpp"
#include "core/base/HttpClient.hpp"
#include "core/config/AppConfig.hpp"
#include "core/pairing/PairingPayloadBuilder.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "http/ServerCredentials.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// Keys come out in alphabetical order with no spaces, issued is a plain integer, and each "/" in
// the URL is written as "\/".
TEST(PairingPayload, JsonStringVersionTwoIsSortedCompactWithEscapedSlashes)
{
    const PairingPayload payload{2,
                                 QStringLiteral("https://a.example/x"),
                                 QStringLiteral("dev-1"),
                                 QStringLiteral("tok"),
                                 QStringLiteral("Desk"),
                                 1700000000123};
    EXPECT_EQ(payload.jsonString(),
              QStringLiteral(R"({"deviceId":"dev-1","host":"Desk","issued":1700000000123,"token":"tok",)"
                             R"("url":"https:\/\/a.example\/x","v":2})"));
}

// A version-one payload has no device id, so the deviceId member is left out entirely rather than
// written as null.
TEST(PairingPayload, JsonStringVersionOneHasNoDeviceIdMember)
{
    const PairingPayload payload{
        1, QStringLiteral("http://192.168.1.20:9876"), std::nullopt, QStringLiteral("abc"), QStringLiteral("Desk"), 5};
    EXPECT_EQ(payload.jsonString(),
              QStringLiteral(R"({"host":"Desk","issued":5,"token":"abc","url":"http:\/\/192.168.1.20:9876","v":1})"));
}

// Without a URL there is no url member. The quote, newline and slashes are escaped, while the
// curly apostrophe and emoji stay as they are. Reading the text back gives an equal payload.
TEST(PairingPayload, JsonStringLeavesOutAbsentUrlAndEscapesTextSafely)
{
    const PairingPayload payload{
        1, std::nullopt, std::nullopt, QStringLiteral("a\"b"), QStringLiteral("Ann’s \n<b>PC</b> / 🖥️"), 0};
    const QString json = payload.jsonString();
    EXPECT_EQ(json, QStringLiteral(R"({"host":"Ann’s \n<b>PC<\/b> \/ 🖥️","issued":0,"token":"a\"b","v":1})"));
    const auto back = PairingPayload::fromJson(json.toUtf8());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, payload);
}

TEST(PairingPayload, ReadsBackWhatItWrites)
{
    const PairingPayload payload{2,
                                 QStringLiteral("https://x.example"),
                                 QStringLiteral("d"),
                                 QStringLiteral("t"),
                                 QStringLiteral("h"),
                                 1712345678901};
    const auto back = PairingPayload::fromJson(payload.jsonString().toUtf8());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, payload);
}

// Unknown keys such as "extra" are ignored. url is optional but must be a string when present. A
// top-level array and non-JSON text both fail.
TEST(PairingPayload, ReadingNeedsTheRequiredKeys)
{
    struct Case {
        const char* name;
        const char* json;
        bool ok;
    };
    const Case kCases[] = {
        {"complete", R"({"v":1,"token":"t","host":"h","issued":3,"extra":true})", true},
        {"no v", R"({"token":"t","host":"h","issued":3})", false},
        {"no token", R"({"v":1,"host":"h","issued":3})", false},
        {"no host", R"({"v":1,"token":"t","issued":3})", false},
        {"no issued", R"({"v":1,"token":"t","host":"h"})", false},
        {"token not text", R"({"v":1,"token":5,"host":"h","issued":3})", false},
        {"url not text", R"({"v":1,"token":"t","host":"h","issued":3,"url":4})", false},
        {"not an object", R"([1,2])", false},
        {"not json", "v=1", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PairingPayload::fromJson(c.json).has_value(), c.ok);
    }
}

TEST(PairingPayloadBuilder, FillRules)
{
    struct Case {
        const char* name;
        bool registered;
        const char* publicURL;
        std::optional<QString> lanAddress;
        int wantVersion;
        const char* wantURL;
    };
    const Case kCases[] = {
        {"registered, public url", true, "https://t.example", QStringLiteral("192.168.1.5"), 2, "https://t.example"},
        {"registered, lan", true, "", QStringLiteral("192.168.1.5"), 2, "http://192.168.1.5:4321"},
        {"registered, no route", true, "", std::nullopt, 2, "http://127.0.0.1:4321"},
        {"unregistered, public url", false, "https://t.example", QStringLiteral("10.0.0.2"), 1, "https://t.example"},
        {"unregistered, lan", false, "", QStringLiteral("10.0.0.2"), 1, "http://10.0.0.2:4321"},
        {"unregistered, no route", false, "", std::nullopt, 1, "http://127.0.0.1:4321"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PairingFacts facts;
        if (c.registered) {
            facts.deviceId = QStringLiteral("dev-9");
            facts.rendezvousToken = QStringLiteral("rdv-token");
        }
        facts.serverToken = QStringLiteral("daemon-token");
        facts.publicURL = QString::fromUtf8(c.publicURL);
        facts.serverPort = 4321;
        facts.lanAddress = c.lanAddress;
        facts.host = QStringLiteral("Desk");
        const PairingPayload payload = PairingPayloadBuilder::build(facts, 77);
        EXPECT_EQ(payload.v, c.wantVersion);
        EXPECT_EQ(payload.url, QString::fromUtf8(c.wantURL));
        EXPECT_EQ(payload.token, c.registered ? QStringLiteral("rdv-token") : QStringLiteral("daemon-token"));
        EXPECT_EQ(payload.deviceId, c.registered ? std::optional(QStringLiteral("dev-9")) : std::nullopt);
        EXPECT_EQ(payload.host, QStringLiteral("Desk"));
        EXPECT_EQ(payload.issued, 77);
    }
}

// A device id without a rendezvous token is not a registration: the credentials fall back to
// version 1 with the server token and no device id.
TEST(PairingPayloadBuilder, DeviceIdWithoutStoredTokenIsVersionOne)
{
    PairingFacts facts;
    facts.deviceId = QStringLiteral("dev");
    facts.serverToken = QStringLiteral("daemon");
    facts.serverPort = 1;
    const PairingCredentials credentials = pairingCredentials(facts);
    EXPECT_EQ(credentials.version, 1);
    EXPECT_EQ(credentials.token, QStringLiteral("daemon"));
    EXPECT_FALSE(credentials.deviceId);
}

// The builder reads its sources on every build. With the server stopped the URL uses the settings'
// port 9876; once it runs on 5555 that port wins. A client built after the registration is stored
// gives version 2.
TEST(PairingPayloadBuilder, ReadsTheLiveSettingsClientAndServer)
{
    tovi::testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    ServerCredentials credentials;
    AppConfig config(defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool(), nullptr,
                     &credentials);
    config.setPort(9876);
    HttpClient http;
    testing::FakeClock clock;
    Rendezvous rendezvous(defaults, http, clock, RendezvousOptions{});
    testing::FakeServerStatus server; // stopped, nothing bound
    PairingEnvironment env;
    env.hostName = [] { return QStringLiteral("Desk"); };
    env.lanAddress = [] { return std::optional<QString>(); };
    env.server = &server;
    env.credentials = &credentials;
    const PairingPayloadBuilder builder(config, rendezvous, clock, env);

    PairingPayload payload = builder.build();
    EXPECT_EQ(payload.v, 1);
    EXPECT_EQ(payload.url, QStringLiteral("http://127.0.0.1:9876")); // no server bound yet: the settings' port
    EXPECT_EQ(payload.token, config.token());
    // issued is the fake clock's current time in milliseconds since the epoch.
    EXPECT_EQ(payload.issued, clock.now().toMSecsSinceEpoch());

    server.status.state = ServerState::running;
    server.port = 5555; // the server that phones must reach, whatever the settings say now
    EXPECT_EQ(builder.build().url, QStringLiteral("http://127.0.0.1:5555"));

    defaults.set(Rendezvous::kDeviceIdKey, "dev-1");
    defaults.set(Rendezvous::kTokenKey, "tok-1");
    Rendezvous registered(defaults, http, clock, RendezvousOptions{});
    payload = PairingPayloadBuilder(config, registered, clock, env).build();
    EXPECT_EQ(payload.v, 2);
    EXPECT_EQ(payload.deviceId, QStringLiteral("dev-1"));
    EXPECT_EQ(payload.token, QStringLiteral("tok-1"));
}

} // namespace
} // namespace tovi::app

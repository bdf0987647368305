// "Regenerate" as a phone sees it: after "Confirm" the daemon refuses every credential handed out
// before (the old daemon token and the rendezvous device token phones got by QR, LAN or code),
// whatever the pairing service answers when this computer registers again.
#include "app/settings/SettingsFixture.hpp"

#include "core/base/HttpClient.hpp"
#include "core/pairing/PairingPayloadBuilder.hpp"
#include "core/pairing/PhonesModel.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/ManualTimer.hpp"
#include "support/Patience.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeRendezvousService.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QTest>

#include <thread>

namespace tovi::app::testing {
namespace {

using tovi::testing::LoopbackClient;

enum class Reply { newToken, sameToken, unreachable };

// Runs a real Server on a background thread and a Rendezvous client against the fake pairing
// service, both over the fixture's shared credentials, so each token can be checked over loopback
// before and after Regenerate.
class RegenerateRevokes : public SettingsFixture, public ::testing::WithParamInterface<Reply> {
protected:
    // Order matters here: the server is bound and its port known before any request is made, and
    // the Rendezvous is built last because it reads `base`, `http` and the fixture's `defaults`
    // and `clock`.
    void SetUp() override
    {
        Config daemon;
        daemon.port = 0;
        // Seeds the daemon with the token AppConfig already holds, so the old daemon token is
        // accepted until Regenerate replaces it.
        daemon.token = config.token().toStdString();
        // /bin/false exits at once with a failure; the test only looks at how /run answers a
        // refused token.
        daemon.claudeBin = "/bin/false";
        index = std::make_unique<ProjectIndex>(daemon, timer);
        // The server is handed the same ServerCredentials the fixture's AppConfig was built over,
        // so token changes made through the config are the ones the running server checks.
        server = std::make_unique<Server>(daemon, *index, nullptr, keepAwake, ::tovi::testing::sandboxStores(),
                                          ::tovi::testing::processPools(), serverRoutes(), ServerLimits{}, credentials);
        // run blocks until stop, hence its own thread; TearDown stops it and then joins.
        thread = std::thread([this] { server->run(false); });
        // Port 0 lets the system choose; waitUntilListening yields the bound port or nothing, and
        // the assertion ends SetUp if binding failed.
        const auto bound = server->waitUntilListening();
        ASSERT_TRUE(bound);
        port = *bound;

        // Scripts the fake service's answer to the first registration; the test then expects the
        // device token "tok-1" from it.
        service.scriptRegisteredDevice();
        RendezvousOptions options;
        // `base` is read through this lambda on each call, so setting it later (the unreachable
        // case) redirects the next registration without rebuilding the Rendezvous.
        options.base = [this] { return base; };
        options.hostName = [] { return QStringLiteral("Desk"); };
        // Giving Rendezvous the shared credentials is what lets the server accept the device token
        // it receives.
        options.credentials = credentials.get();
        rendezvous = std::make_unique<Rendezvous>(defaults, http, clock, options);
    }

    void TearDown() override
    {
        // stop must come before join: join waits for run to return, and run returns only once the
        // server is stopped.
        server->stop();
        thread.join();
    }

    // The status of GET /health, POST /run and GET /run/<id>/stream with `token`.
    std::vector<int> statuses(const std::string& token)
    {
        // Each of the three requests below carries the same bearer header; the run id need not
        // exist, because only a 401 is expected for these tokens.
        const std::string auth = "Authorization: Bearer " + token + "\r\n";
        const std::string requests[] = {
            tovi::testing::getRequest("/health", auth),
            tovi::testing::postRequest("/run", R"({"prompt":"hi"})", auth + "Content-Type: application/json\r\n"),
            tovi::testing::getRequest("/run/0123456789abcdef/stream", auth),
        };
        std::vector<int> out;
        // A fresh loopback connection per request, so one refusal cannot affect the next request.
        for (const std::string& request : requests) {
            LoopbackClient client(port);
            client.send(request);
            const auto response = client.readResponse();
            // 0 marks a missing or unparsed response, which allRefused never matches.
            out.push_back(response ? response->status : 0);
        }
        return out;
    }

    int health(const std::string& token)
    {
        LoopbackClient client(port);
        client.send(tovi::testing::getRequest("/health", "Authorization: Bearer " + token + "\r\n"));
        const auto response = client.readResponse();
        return response ? response->status : 0;
    }

    // True only for exactly 401 on all three requests in order; any other status, including 0,
    // fails.
    static bool allRefused(const std::vector<int>& statuses) { return statuses == std::vector<int>{401, 401, 401}; }

    FakeRendezvousService service;
    // `service` is declared above `base`, so the fake service exists before its base address is
    // read here.
    QString base = service.base();
    HttpClient http;
    // A keep-awake bridge whose reader always answers true and whose writer ignores the value.
    KeepAwakeBridge keepAwake{[] { return true; }, [](bool) {}};
    ::tovi::testing::ManualTimer timer;
    // Members are destroyed in reverse order, so the server goes before the index it refers to.
    std::unique_ptr<ProjectIndex> index;
    std::unique_ptr<Server> server;
    // Must be joined before destruction (TearDown does so); destroying a joinable std::thread
    // terminates the program.
    std::thread thread;
    std::uint16_t port = 0;
    std::unique_ptr<Rendezvous> rendezvous;
};

TEST_P(RegenerateRevokes, OldDaemonAndDeviceTokensAreRefusedAtOnceAndForGood)
{
    bool registered = false;
    // qWaitFor below spins the event loop up to kPatienceMs until the callback has set
    // `registered`.
    rendezvous->registerIfNeeded(QStringLiteral("Desk"), [&registered] { registered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return registered; }, tovi::testing::kPatienceMs));
    const std::string oldDaemon = config.token().toStdString();
    // value_or turns "no device token" into an empty string, which then fails the "tok-1"
    // assertion.
    const std::string oldDevice = rendezvous->deviceToken().value_or(QString()).toStdString();
    ASSERT_EQ(oldDevice, "tok-1");
    // Both old credentials must work first, so the later 401s can only come from Regenerate.
    ASSERT_EQ(health(oldDaemon), 200);
    ASSERT_EQ(health(oldDevice), 200);

    // newToken scripts a 201 with a new id and token; sameToken leaves the scripted answer, so
    // "tok-1" comes back; unreachable points `base` at port 1 on loopback.
    switch (GetParam()) {
    case Reply::newToken:
        service.answerJson("POST", "/api/devices", 201, {{"id", "dev-2"}, {"token", "tok-2"}});
        break;
    case Reply::sameToken: // the orphan row is reused
        break;
    case Reply::unreachable:
        base = QStringLiteral("http://127.0.0.1:1");
        break;
    }

    bool again = false;
    SettingsSceneModel::Services settings = services();
    // Replaces the model's re-registration hook so Confirm drives this Rendezvous, and `again`
    // records that its callback fired.
    settings.registerAgain = [&] { rendezvous->registerAgain(QStringLiteral("Desk"), [&again] { again = true; }); };
    SettingsSceneModel model(settings);
    // askRegenerate opens the confirmation step and confirmRegenerate carries it out; Confirm
    // alone is not what the window does.
    model.askRegenerate();
    model.confirmRegenerate();

    // At once, before the service has answered anything.
    EXPECT_TRUE(allRefused(statuses(oldDaemon)));
    EXPECT_TRUE(allRefused(statuses(oldDevice)));
    // Waits for the re-registration callback; in the unreachable case it is still expected to
    // fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again; }, tovi::testing::kPatienceMs));
    EXPECT_TRUE(allRefused(statuses(oldDaemon)));
    EXPECT_TRUE(allRefused(statuses(oldDevice)));
    // The token that Regenerate wrote into the config is accepted by the same running server.
    EXPECT_EQ(health(config.token().toStdString()), 200);

    PhonesModel phones(*rendezvous, clock);
    PairingEnvironment environment;
    environment.credentials = credentials.get();
    // The credentials a QR or LAN pairing would hand out, gathered from the current config and
    // Rendezvous.
    const PairingCredentials handedOut = pairingCredentials(gatherPairingFacts(config, rendezvous.get(), environment));
    switch (GetParam()) {
    case Reply::newToken:
        EXPECT_EQ(rendezvous->deviceToken(), QStringLiteral("tok-2"));
        EXPECT_EQ(health("tok-2"), 200);
        EXPECT_TRUE(phones.codePairingNotice().isEmpty());
        EXPECT_EQ(handedOut.token, QStringLiteral("tok-2"));
        break;
    case Reply::sameToken:
        // The service returned the revoked "tok-1" again: Rendezvous keeps it but marks it
        // revoked, and the phones model tells code-paired phones to pair again by QR.
        EXPECT_EQ(rendezvous->deviceToken(), QStringLiteral("tok-1"));
        EXPECT_TRUE(rendezvous->deviceTokenRevoked());
        EXPECT_TRUE(phones.codePairingNotice().contains(QStringLiteral("phones paired by code must pair again by QR")));
        // A QR code or LAN approval hands out the new daemon token, never the revoked one.
        EXPECT_EQ(handedOut.token, config.token());
        break;
    case Reply::unreachable:
        EXPECT_FALSE(rendezvous->isRegistered());
        EXPECT_EQ(handedOut.token, config.token());
        break;
    }

    // After a restart the revoked device token stays refused, even if it is still stored.
    defaults.set(Rendezvous::kTokenKey, oldDevice);
    // Simulates a restart: fresh credentials and a config reloaded from the same defaults, with
    // oldDevice written back under the token key, so the refusal below must come from what was
    // persisted, not from memory.
    ServerCredentials restarted;
    AppConfig reloaded(defaults, settingsEnvironment(), ::tovi::testing::testWorkerPool(), nullptr, &restarted);
    EXPECT_FALSE(restarted.accepts(oldDevice));
    EXPECT_TRUE(restarted.isRevoked(oldDevice));
    // The reloaded snapshot's altToken comes out empty even though the stored key holds oldDevice.
    EXPECT_EQ(reloaded.snapshot().altToken, "");
}

INSTANTIATE_TEST_SUITE_P(ServiceReplies, RegenerateRevokes,
                         ::testing::Values(Reply::newToken, Reply::sameToken, Reply::unreachable),
                         [](const ::testing::TestParamInfo<Reply>& info) {
                             switch (info.param) {
                             case Reply::newToken:
                                 return std::string("NewToken");
                             case Reply::sameToken:
                                 return std::string("SameToken");
                             case Reply::unreachable:
                                 return std::string("Unreachable");
                             }
                             // Reached only by a value outside the three enumerators.
                             return std::string();
                         });

} // namespace
} // namespace tovi::app::testing

#pragma once
// What the rendezvous tests share: a Rendezvous aimed at a fake service over loopback, with its own
// defaults file and a fake clock, and waiting for an operation's completion.
#include "core/base/HttpClient.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "http/ServerCredentials.hpp"
#include "platform/UserDefaults.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeRendezvousService.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tovi::app::testing {

class RendezvousFixture : public ::testing::Test {
public:
    tovi::testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    HttpClient http;
    FakeClock clock;
    FakeRendezvousService service;
    ServerCredentials credentials{"main-token"};
    std::optional<QString> hardware = QStringLiteral("hw-1");
    std::vector<HttpRequest> sent; // as handed to the HTTP client
    bool operationDone = false;    // set by an operation's completion

    void storeRegistration(const char* deviceId = "dev-1", const char* token = "tok-1")
    {
        defaults.set(Rendezvous::kDeviceIdKey, deviceId);
        defaults.set(Rendezvous::kTokenKey, token);
    }

    std::unique_ptr<Rendezvous> makeClient(RendezvousBaseProvider base = {})
    {
        RendezvousOptions options;
        options.base = base ? std::move(base) : RendezvousBaseProvider([this] { return service.base(); });
        options.hostName = [] { return QStringLiteral("Desk"); };
        options.hardwareId = [this] { return hardware; };
        options.credentials = &credentials;
        auto client = std::make_unique<Rendezvous>(defaults, http, clock, std::move(options));
        client->setRequestHookForTesting([this](HttpRequest& request) { sent.push_back(request); });
        return client;
    }

    // Runs an operation whose completion takes no argument and waits for it.
    template<typename Start>
    void run(Start start)
    {
        bool finished = false;
        start([&finished] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, tovi::testing::kPatienceMs));
    }

    template<typename Result, typename Start>
    Result result(Start start)
    {
        std::optional<Result> value;
        start([&value](Result r) { value = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return value.has_value(); }, tovi::testing::kPatienceMs));
        return value.value_or(Result{});
    }
};

} // namespace tovi::app::testing

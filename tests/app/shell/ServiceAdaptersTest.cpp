/*
 * Tests the adapters that route run reports and registration to the rendezvous clients. It uses a
 * real HttpClient against a local FakeHttpServer. Each test points logging at its own temp folder
 * and restores it afterwards. base gives the fake server's root URL, and registerDevice stores a
 * device id, token and user id so the clients treat the device as already registered.
 */
#include "core/shell/ServiceAdapters.hpp"

#include "core/base/HttpClient.hpp"
#include "core/base/ToviLog.hpp"
#include "core/rendezvous/NotificationSender.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "core/rendezvous/TelemetrySender.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeHttpServer.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/WaitUntil.hpp"

#include <gtest/gtest.h>

namespace tovi::app::testing {
namespace {

class ServiceAdaptersTest : public ::testing::Test {
public:
    tovi::testing::TempDir dir;
    FakeClock clock;
    UserDefaults defaults{dir / "defaults.json"};
    HttpClient http;
    FakeHttpServer server;

    void SetUp() override { ToviLog::setFolderForTesting(dir / "log"); }
    void TearDown() override
    {
        ToviLog::flush();
        ToviLog::setFolderForTesting({});
    }
    RendezvousBaseProvider base()
    {
        // chopped(1) drops the root URL's trailing slash, so the clients can append paths that
        // begin with a slash.
        return [url = server.url(QStringLiteral("/")).toString()] { return url.chopped(1); };
    }
    void registerDevice()
    {
        defaults.set(Rendezvous::kDeviceIdKey, "dev-1");
        defaults.set(Rendezvous::kTokenKey, "tok-1");
        defaults.set(Rendezvous::kUserIdKey, "user-1");
    }
};

// One notify and one record should each send one request. The two may arrive in either order, so
// the paths are sorted before comparing.
TEST_F(ServiceAdaptersTest, AFinishedRunReachesThePushRelayAndTheTelemetry)
{
    registerDevice();
    server.setDefaultReply(FakeHttpReply::json(200, "{}"));
    NotificationSender notifications(defaults, http, base());
    TelemetrySender telemetry(defaults, http, base());
    SenderDispatchReporter reporter(notifications, telemetry);

    reporter.notifyDispatchComplete(std::nullopt, QStringLiteral("fix the build"), 0, QStringLiteral("desk"));
    reporter.record(1500, true);
    ASSERT_TRUE(server.waitForRequests(2));
    QStringList paths;
    for (const FakeHttpRequest& request : server.requests())
        paths << request.path();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/api/notifications/send"), QStringLiteral("/api/telemetry/run")}));
}

// Drives the client through the RendezvousService interface. With the keys already stored,
// registerIfNeeded calls done without any request, and pushURL then sends a single PUT whose body
// carries the URL.
TEST_F(ServiceAdaptersTest, RegistrationAndURLGoToTheRendezvousClient)
{
    registerDevice();
    server.setDefaultReply(FakeHttpReply::json(200, "{}"));
    Rendezvous rendezvous(defaults, http, clock, RendezvousOptions{.base = base()});
    RendezvousService& service = rendezvous; // as the start-up sequence sees it
    bool done = false;
    service.registerIfNeeded(QStringLiteral("desk"), [&] { done = true; });
    EXPECT_TRUE(waitUntil([&] { return done; })); // registered already: no request
    EXPECT_EQ(server.requestCount(), 0);

    service.pushURL(QStringLiteral("https://new.example"), QStringLiteral("desk"));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.lastRequest().method, QByteArray("PUT"));
    EXPECT_TRUE(server.lastRequest().body.contains("https://new.example"));
}

} // namespace
} // namespace tovi::app::testing

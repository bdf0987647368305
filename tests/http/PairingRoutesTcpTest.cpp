// LAN pairing end to end on a loopback socket: a phone starts a request, the approver answers
// from another thread as the application's alert does, and the phone's poll turns from pending to ready.
#include "pairing/LANPairCoordinator.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace tovi;
using namespace tovi::testing;

namespace {

// Answers each request on a thread of its own once the test allows it.
class ThreadedApprover : public LANPairApprover {
public:
    // Keeps a reference to the coordinator, which must outlive this approver and every thread it
    // starts.
    explicit ThreadedApprover(LANPairCoordinator& coordinator)
        : m_coordinator(coordinator)
    {
    }
    // Releases first so any thread still waiting wakes and finishes; joining threads that were
    // never released would block forever.
    ~ThreadedApprover() override
    {
        release();
        for (auto& thread : m_threads)
            thread.join();
    }
    // Starts one thread per request that approves it once release() is called; the phone name and
    // peer address are ignored, and only the id is copied into the thread.
    void requestLANPairApproval(const std::string& id, const std::string& phoneName, const std::string&) override
    {
        m_threads.emplace_back([this, id] {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_released; });
            // This fixed payload is what the phone's ready poll must echo back as url, token and
            // host.
            m_coordinator.approve(id, LANPairApprovalPayload{"http://192.168.1.5:9876", "secret-token", "studio"});
            ++m_approved;
            // Wakes waitApproved() as well as the other approval threads.
            m_changed.notify_all();
        });
    }
    // Waits until `count` approvals have been handed to the coordinator.
    bool waitApproved(int count)
    {
        std::unique_lock lock(m_mutex);
        // False when kPatience passes before the count is reached, so the test fails instead of
        // hanging.
        return m_changed.wait_for(lock, kPatience, [&] { return m_approved >= count; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    LANPairCoordinator& m_coordinator;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex; set once by release() and never cleared.
    bool m_released = false;
    int m_approved = 0;
    // Joined only in the destructor.
    std::vector<std::thread> m_threads;
};

} // namespace

TEST(LANPairRoutesOverTcp, PhonePollsUntilTheApprovalArrives)
{
    LANPairCoordinator coordinator;
    auto approver = std::make_shared<ThreadedApprover>(coordinator);
    coordinator.setApprover(approver);
    TestServerOptions options;
    options.lanPairCoordinator = &coordinator;
    // The server treats requests as coming from this local-network address instead of the loopback
    // socket's own, which the pairing routes refuse.
    options.peerAddress = "192.168.1.30";
    TestServer server(options);

    LoopbackClient phone(server.port());
    ASSERT_TRUE(phone.send(postRequest("/v1/lan-pair", R"({"phoneName":"Pixel 9"})")));
    auto started = phone.readResponse();
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 202) << started->raw;
    // The id in the 202 body is what the phone polls with.
    const std::string id = nlohmann::json::parse(started->body)["id"];

    ASSERT_TRUE(phone.send(getRequest("/v1/lan-pair/" + id)));
    auto pending = phone.readResponse();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->status, 202);
    EXPECT_EQ(pending->body, R"({"status":"pending"})");

    // Waiting for the approval before polling makes the next poll ready instead of racing the
    // approver thread.
    approver->release();
    ASSERT_TRUE(approver->waitApproved(1));
    ASSERT_TRUE(phone.send(getRequest("/v1/lan-pair/" + id)));
    std::optional<RawResponse> ready = phone.readResponse();
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->status, 200) << ready->raw;
    const nlohmann::json expected = {{"status", "ready"},
                                     {"url", "http://192.168.1.5:9876"},
                                     {"token", "secret-token"},
                                     {"host", "studio"}};
    EXPECT_EQ(nlohmann::json::parse(ready->body), expected);

    // Polling again after ready gives the same credentials.
    ASSERT_TRUE(phone.send(getRequest("/v1/lan-pair/" + id)));
    auto again = phone.readResponse();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(nlohmann::json::parse(again->body), expected);
}

TEST(LANPairRoutesOverTcp, ATunnelledRequestIsForbidden)
{
    LANPairCoordinator coordinator;
    TestServerOptions options;
    options.lanPairCoordinator = &coordinator;
    options.peerAddress = "192.168.1.30";
    TestServer server(options);
    // The request is created and approved directly on the coordinator, so a ready answer carrying
    // the token is waiting for any poll that gets through.
    auto id = coordinator.newRequest("Pixel", std::nullopt, "192.168.1.30");
    ASSERT_TRUE(id);
    coordinator.approve(*id, LANPairApprovalPayload{"u", "secret-token", "h"});

    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send(getRequest("/v1/lan-pair/" + *id, "Cf-Connecting-Ip: 198.51.100.7\r\n")));
    auto poll = client.readResponse();
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->status, 403);
    EXPECT_EQ(poll->header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(poll->body, "forbidden");
    // The token must appear nowhere in the raw response, headers included.
    EXPECT_EQ(poll->raw.find("secret-token"), std::string::npos);

    // Starting a new request with a forwarding header is refused too.
    ASSERT_TRUE(client.send(postRequest("/v1/lan-pair", R"({"phoneName":"x"})", "X-Forwarded-For: 198.51.100.7\r\n")));
    auto start = client.readResponse();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 403);

    // The same connection without the header is served.
    ASSERT_TRUE(client.send(getRequest("/v1/lan-pair/" + *id)));
    auto plain = client.readResponse();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
}

// A pairing request's id lets its holder fetch the token: a poll that fails inside the route is
// logged without it.
TEST(LANPairRoutesOverTcp, FailureLogLinesNeverShowTheRequestId)
{
    // Atomic because the server's threads call the clock while the test flips it.
    std::atomic<bool> clockFails{false};
    LANPairCoordinator coordinator([&clockFails] {
        if (clockFails.load())
            throw std::runtime_error("clock unavailable");
        return LANPairCoordinator::Clock::now();
    });
    TestServerOptions options;
    options.lanPairCoordinator = &coordinator;
    options.peerAddress = "192.168.1.30";
    TestServer server(options);
    LoopbackClient phone(server.port());
    ASSERT_TRUE(phone.send(postRequest("/v1/lan-pair", R"({"phoneName":"Pixel 9"})")));
    auto started = phone.readResponse();
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 202);
    const std::string id = nlohmann::json::parse(started->body)["id"];

    // Set only after the start succeeded, so only the poll's route hits the throwing clock.
    clockFails = true;
    ::testing::internal::CaptureStderr();
    LoopbackClient poll(server.port());
    ASSERT_TRUE(poll.send(getRequest("/v1/lan-pair/" + id)));
    auto r = poll.readResponse();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // The route's failure line puts an ellipsis where the id would be, and the id appears nowhere
    // in the captured stderr.
    EXPECT_NE(err.find("GET /v1/lan-pair/… failed: clock unavailable"), std::string::npos) << err;
    EXPECT_EQ(err.find(id), std::string::npos) << err;
}

// A web page's no-cors POST to the daemon on 127.0.0.1 reaches it over loopback: refused before
// anyone is asked.
TEST(LANPairRoutesOverTcp, ALoopbackPeerMayNotPair)
{
    LANPairCoordinator coordinator;
    auto approver = std::make_shared<ThreadedApprover>(coordinator);
    coordinator.setApprover(approver);
    TestServerOptions options;
    options.lanPairCoordinator = &coordinator;
    TestServer server(options); // no peer address set: the socket's own, 127.0.0.1
    LoopbackClient page(server.port());
    // A text/plain POST is a form a browser page can send without a preflight.
    ASSERT_TRUE(page.send(postRequest("/v1/lan-pair", R"({"phoneName":"Pixel 9"})", "Content-Type: text/plain\r\n")));
    auto answer = page.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(answer->body, "forbidden");
}

// The LAN pairing routes driven through a real HTTPSession over an in-memory connection whose
// peer address each test chooses; LANPairRoutesOverTcp covers the same routes on a loopback socket.
#include "http/FileRoutes.hpp"
#include "http/HTTPSession.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "platform/WorkerPool.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/Dispatcher.hpp"
#include "support/ManualTimer.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <memory>

using namespace std::chrono_literals;
using tovi::LANPairApprovalPayload;
using tovi::LANPairApprover;
using tovi::LANPairCoordinator;

namespace {

// Loop executor for the tests: post() only queues, and nothing runs until runAll().
class QueueLoop final : public tovi::LoopExecutor {
public:
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void runAll()
    {
        // Drains until empty, so tasks posted by a running task also run within the same call.
        while (!tasks.empty()) {
            // Moved out and popped before running, because the task may post more and grow the
            // deque.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::deque<std::function<void()>> tasks;
};

// In-memory Connection: the peer address is whatever the test passes, written bytes are appended
// to output, and each close only marks the connection closed.
class PeerConnection final : public tovi::Connection {
public:
    PeerConnection(std::string peer, std::shared_ptr<QueueLoop> loop)
        : m_peer(std::move(peer))
        , m_loop(std::move(loop))
    {
    }
    std::shared_ptr<tovi::LoopExecutor> executor() override { return m_loop; }
    bool isOpen() const override { return m_open; }
    std::string peerAddress() const override { return m_peer; }
    void write(std::string bytes) override { output += bytes; }
    // Streamed bodies are never written; the completion reports failure at once.
    void writeFrom(std::unique_ptr<tovi::BodySource>, std::function<void(bool)> done) override { done(false); }
    std::size_t pendingOutputBytes() const override { return 0; }
    void pauseReading() override {}
    void resumeReading() override {}
    void closeAfterWrites() override { m_open = false; }
    void closeAfterWritesAndDrain(std::chrono::milliseconds) override { m_open = false; }
    void close() override { m_open = false; }
    void setDeadline(std::chrono::milliseconds) override {}
    // Repeating tasks never fire: the callback is dropped and cancel() does nothing.
    std::shared_ptr<tovi::RepeatingTask> scheduleRepeating(std::chrono::milliseconds, std::chrono::milliseconds,
                                                           std::function<bool()>) override
    {
        struct Idle final : tovi::RepeatingTask {
            void cancel() override {}
        };
        return std::make_shared<Idle>();
    }
    std::string output;

private:
    std::string m_peer;
    std::shared_ptr<QueueLoop> m_loop;
    bool m_open = true;
};

// One parsed response; status stays 0 and the strings stay empty when the bytes hold no complete
// response head.
struct Answer {
    int status = 0;
    std::string contentType;
    std::string body;
    // Parses without exceptions, so a body that is not JSON gives a discarded value instead of
    // throwing.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

Answer parseAnswer(const std::string& bytes)
{
    Answer answer;
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    // No blank line ending the head, or fewer than 12 bytes: there is no status to read.
    if (headEnd == std::string::npos || bytes.size() < 12)
        return answer;
    // The three digits after the 9-character "HTTP/1.1 " prefix, so "HTTP/1.1 202 Accepted" gives
    // 202.
    answer.status = std::stoi(bytes.substr(9, 3));
    const std::string head = bytes.substr(0, headEnd);
    // Matches the header name only in lower case; 14 is the length of "content-type: ", and the
    // value runs to the end of its line, or to the end of the head when it is the last header.
    if (const std::size_t at = head.find("content-type: "); at != std::string::npos)
        answer.contentType = head.substr(at + 14, head.find("\r\n", at) - at - 14);
    // Everything after the blank line is the body; Content-Length and chunking are not
    // interpreted.
    answer.body = bytes.substr(headEnd + 4);
    return answer;
}

// Records each approval request instead of answering it, so the tests decide by hand what the
// coordinator hears.
class FakeApprover : public LANPairApprover {
public:
    void requestLANPairApproval(const std::string& id, const std::string& phoneName,
                                const std::string& peerAddress) override
    {
        // Kept in arrival order; asked pairs the id with the phone name, and peers holds the peer
        // address exactly as the approver received it.
        asked.emplace_back(id, phoneName);
        peers.push_back(peerAddress);
    }
    std::vector<std::pair<std::string, std::string>> asked;
    std::vector<std::string> peers;
};

class LANPairRoutes : public ::testing::Test {
protected:
    static tovi::Config testConfig()
    {
        tovi::Config config;
        // The API token; the pairing tests never send it, so routes that need it answer 401.
        config.token = "secret";
        return config;
    }

    // One request on a fresh connection from `peer`; `headers` are extra raw header lines.
    // `hostLine` is the raw Host header line ("" sends none).
    Answer send(const std::string& method, const std::string& target, const std::string& body = {},
                const std::string& peer = "192.168.1.30", const std::string& headers = {},
                const std::string& hostLine = "Host: mac.local\r\n")
    {
        // Each call gets its own loop, connection and session, so only the coordinator's state
        // carries over between requests.
        auto loop = std::make_shared<QueueLoop>();
        PeerConnection connection(peer, loop);
        // The session is given the stack-local connection, so below it is released and its queued
        // work drained before the connection leaves scope.
        auto session = std::make_shared<tovi::HTTPSession>(context, connection);
        // Content-Length is always sent, 0 for an empty body; hostLine is inserted verbatim, so an
        // empty one sends no Host header.
        const std::string request = method + " " + target + " HTTP/1.1\r\n" + hostLine + headers
                                    + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        session->onBytes(request.data(), request.size());
        // Runs whatever the session posted while handling the bytes, including the route's reply.
        loop->runAll();
        session.reset();
        // A second drain for tasks posted while the session was being released.
        loop->runAll();
        return parseAnswer(connection.output);
    }

    Answer startPairing(const std::string& phoneName = "Pixel")
    {
        // Sends a body of the form {"phoneName":<name>} from the default peer and Host.
        return send("POST", "/v1/lan-pair", nlohmann::json{{"phoneName", phoneName}}.dump());
    }

    // A clock the tests move by hand, shared by the coordinator and its ThisComputer; tests
    // advance it to reach expiry and address refresh.
    LANPairCoordinator::Clock::time_point now = LANPairCoordinator::Clock::time_point{} + 1000h;
    // This computer: "mac" with two interface addresses; the mDNS responder holds "mac-2.local".
    std::vector<std::string> ownAddresses{"192.168.1.9", "fe80::1c2a:3bff:fe4d:5e6f"};
    // Member order matters: the coordinator's lambdas read now and ownAddresses, and context below
    // refers to config, index, dispatcher, keepAwake and the coordinator, so each is declared
    // before its users.
    LANPairCoordinator coordinator{[this] { return now; },
                                   tovi::ThisComputer::Sources{[this] { return ownAddresses; },
                                                               [] { return std::string("Mac"); }, [this] { return now; }}};
    std::shared_ptr<FakeApprover> approver = std::make_shared<FakeApprover>();
    tovi::Config config = testConfig();
    ::tovi::testing::ManualTimer timer;
    tovi::ProjectIndex index{config, timer};
    tovi::Dispatcher dispatcher{config, tovi::testing::SandboxServices::instance().runs().loginShell,
                                tovi::testing::SandboxServices::instance().runs().runSupervisor,
                                tovi::testing::SandboxServices::instance().runs().environment};
    tovi::KeepAwakeBridge keepAwake{[] { return false; }, [](bool) {}};
    // The route table is the real serverRoutes(), so requests go through the same matching and
    // checks as in Server.
    tovi::ServerContext context{tovi::RouteContext{config, index, dispatcher, keepAwake, tovi::testing::sandboxStores(),
                                                   tovi::testing::testProcessPools().userInitiated, &coordinator},
                                std::make_shared<const tovi::RouteTable>(tovi::serverRoutes())};

    void SetUp() override
    {
        // Set per test, since each test's fixture holds a fresh FakeApprover.
        coordinator.setApprover(approver);
        // The advertised name is accepted as a Host naming this computer, alongside the computer's
        // own name.
        coordinator.thisComputer().setAdvertisedHostName("mac-2.local");
    }
};

TEST_F(LANPairRoutes, StartAnswersPendingWithANewIdAndAsksTheApprover)
{
    const Answer answer = startPairing("Ana's phone");
    ASSERT_EQ(answer.status, 202) << answer.body;
    EXPECT_EQ(answer.contentType, "application/json");
    const auto json = answer.json();
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json["status"], "pending");
    const std::string id = json["id"];
    // Exactly 32 characters, all lowercase hex digits.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(approver->asked.size(), 1u);
    // The approver hears the same id the phone got, together with the name that was sent.
    EXPECT_EQ(approver->asked[0], std::make_pair(id, std::string("Ana's phone")));
}

TEST_F(LANPairRoutes, StartRefusesBadBodies)
{
    struct Case {
        const char* name;
        std::string body;
        std::string answer;
    };
    // Bodies that do not parse as a JSON object answer bad json; objects whose phoneName is
    // absent, empty or not a string answer missing phoneName.
    const Case kCases[] = {
        {"array", R"(["phoneName"])", "bad json"},
        {"not json", "phoneName=x", "bad json"},
        {"empty body", "", "bad json"},
        {"invalid utf-8", "{\"phoneName\":\"\xFF\"}", "bad json"},
        {"missing", R"({"bearer":"x"})", "missing phoneName"},
        {"empty", R"({"phoneName":""})", "missing phoneName"},
        {"number", R"({"phoneName":7})", "missing phoneName"},
        {"null", R"({"phoneName":null})", "missing phoneName"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Answer answer = send("POST", "/v1/lan-pair", c.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(answer.body, c.answer);
    }
    // None of the refused bodies reached the approver.
    EXPECT_TRUE(approver->asked.empty());
}

TEST_F(LANPairRoutes, BearerThatIsNotTextCountsAsAbsent)
{
    // An auto-approve bearer is registered, yet a numeric bearer neither matches it nor is
    // refused: the request goes to the approver like one without a bearer.
    coordinator.setAutoApprove("auto", LANPairApprovalPayload{"u", "t", "h"});
    const Answer answer = send("POST", "/v1/lan-pair", R"({"phoneName":"P","bearer":42})");
    ASSERT_EQ(answer.status, 202);
    EXPECT_EQ(approver->asked.size(), 1u); // not rejected as a mismatch
}

TEST_F(LANPairRoutes, PollFollowsTheRequestToReady)
{
    const std::string id = startPairing().json()["id"];
    Answer poll = send("GET", "/v1/lan-pair/" + id);
    EXPECT_EQ(poll.status, 202);
    // Pending is a 202 carrying only a status field.
    EXPECT_EQ(poll.json(), (nlohmann::json{{"status", "pending"}}));

    // Approval between polls turns the next poll ready, with the payload's url, token and host.
    coordinator.approve(id, LANPairApprovalPayload{"https://mac.example", "tok", "studio"});
    const nlohmann::json ready = {{"status", "ready"}, {"url", "https://mac.example"}, {"token", "tok"}, {"host", "studio"}};
    for (int i = 0; i < 2; ++i) { // a second poll after ready still gets ready
        poll = send("GET", "/v1/lan-pair/" + id);
        EXPECT_EQ(poll.status, 200);
        EXPECT_EQ(poll.contentType, "application/json");
        EXPECT_EQ(poll.json(), ready);
    }
}

TEST_F(LANPairRoutes, ReadyCarriesTheDeviceIdOnlyWhenThereIsOne)
{
    const std::string id = startPairing().json()["id"];
    // The fourth payload field is the optional device id; without it the ready answer has no
    // deviceId key, as the exact match in PollFollowsTheRequestToReady shows.
    coordinator.approve(id, LANPairApprovalPayload{"u", "t", "h", std::string("dev-9")});
    EXPECT_EQ(send("GET", "/v1/lan-pair/" + id).json()["deviceId"], "dev-9");
}

TEST_F(LANPairRoutes, RejectedAndExpiredAnswerGone)
{
    const std::string rejected = startPairing().json()["id"];
    coordinator.reject(rejected);
    Answer poll = send("GET", "/v1/lan-pair/" + rejected);
    EXPECT_EQ(poll.status, 410);
    EXPECT_EQ(poll.json(), (nlohmann::json{{"error", "rejected"}}));

    const std::string expired = startPairing().json()["id"];
    // 61 seconds is past the waiting lifetime, so the poll reports expired.
    now += 61s;
    poll = send("GET", "/v1/lan-pair/" + expired);
    EXPECT_EQ(poll.status, 410);
    EXPECT_EQ(poll.json(), (nlohmann::json{{"error", "expired"}}));
    // Approving an expired request does not bring it back.
    coordinator.approve(expired, LANPairApprovalPayload{"u", "t", "h"});
    EXPECT_EQ(send("GET", "/v1/lan-pair/" + expired).json(), (nlohmann::json{{"error", "expired"}}));
}

TEST_F(LANPairRoutes, UnknownOrEmptyIdIsNotFound)
{
    // An empty id, a well-formed but unknown id, and an id holding a slash all answer 404.
    for (const std::string id : {"", "0123456789abcdef0123456789abcdef", "x/y"}) {
        SCOPED_TRACE(id);
        const Answer poll = send("GET", "/v1/lan-pair/" + id);
        EXPECT_EQ(poll.status, 404);
        EXPECT_EQ(poll.body, "not found");
    }
}

TEST_F(LANPairRoutes, TooManyWaitingRequestsAreRefused)
{
    // Each request comes from a different peer, so only the overall count of waiting requests is
    // reached.
    for (std::size_t i = 0; i < LANPairCoordinator::kMaxWaiting; ++i) {
        const std::string peer = "192.168.2." + std::to_string(i + 1);
        ASSERT_EQ(send("POST", "/v1/lan-pair", R"({"phoneName":"Pixel"})", peer).status, 202);
    }
    // One more request, from the default peer, is the first beyond kMaxWaiting.
    const Answer refused = startPairing();
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(refused.body, "too many requests");
    // The refused request never reached the approver.
    EXPECT_EQ(approver->asked.size(), LANPairCoordinator::kMaxWaiting);
}

TEST_F(LANPairRoutes, OnlyPeersOnTheLocalNetworkMayPair)
{
    const std::string id = startPairing().json()["id"];
    coordinator.approve(id, LANPairApprovalPayload{"u", "secret-token", "h"});
    struct Case {
        const char* peer;
        int status;
    };
    // Refused: loopback, a public IPv4 address, an IPv6 documentation address and an IPv4-mapped
    // public address. Allowed: private IPv4 ranges, a shared carrier-grade range address, an IPv6
    // unique-local address and an IPv4-mapped private one.
    const Case kCases[] = {{"127.0.0.1", 403},   {"10.1.2.3", 200},           {"100.100.1.1", 200},
                           {"fd00::5", 200},     {"::ffff:192.168.0.2", 200}, {"203.0.113.9", 403},
                           {"2001:db8::1", 403}, {"::ffff:8.8.8.8", 403}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.peer);
        const Answer poll = send("GET", "/v1/lan-pair/" + id, {}, c.peer);
        EXPECT_EQ(poll.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(poll.contentType, "text/plain; charset=utf-8");
            EXPECT_EQ(poll.body, "forbidden");
        }
        // For each peer, starting a request follows the same rule as polling.
        const Answer start = send("POST", "/v1/lan-pair", R"({"phoneName":"far"})", c.peer);
        EXPECT_EQ(start.status == 403, c.status == 403);
    }
    // Only the local peers' requests reached the approver.
    std::size_t local = 0;
    // Counts the allowed cases; the approver must have heard exactly that many requests named far,
    // so none came from a refused peer.
    for (const Case& c : kCases)
        local += c.status == 200 ? 1 : 0;
    std::size_t far = 0;
    for (const auto& asked : approver->asked)
        far += asked.second == "far" ? 1 : 0;
    EXPECT_EQ(far, local);
}

TEST_F(LANPairRoutes, ForwardedRequestsAreRefused)
{
    const std::string id = startPairing().json()["id"];
    coordinator.approve(id, LANPairApprovalPayload{"u", "secret-token", "h"});
    // Any forwarding header refuses the request, whatever the case of its name and even with an
    // empty value.
    for (const std::string header : {"X-Forwarded-For: 127.0.0.1\r\n", "Forwarded: for=10.0.0.1\r\n",
                                     "CF-Connecting-IP: 192.168.1.4\r\n", "cf-connecting-ip:\r\n"}) {
        SCOPED_TRACE(header);
        const Answer poll = send("GET", "/v1/lan-pair/" + id, {}, "192.168.1.30", header);
        EXPECT_EQ(poll.status, 403);
        EXPECT_EQ(poll.body, "forbidden");
        const std::size_t asked = approver->asked.size();
        EXPECT_EQ(send("POST", "/v1/lan-pair", R"({"phoneName":"x"})", "192.168.1.30", header).status, 403);
        // A refused start never reaches the approver.
        EXPECT_EQ(approver->asked.size(), asked);
    }
}

TEST_F(LANPairRoutes, WithoutACoordinatorBothRoutesAreNotFound)
{
    // Without a coordinator the pairing routes behave as if they did not exist.
    context.route.lanPairCoordinator = nullptr;
    for (const auto& [method, target] : {std::pair<std::string, std::string>{"POST", "/v1/lan-pair"},
                                         {"GET", "/v1/lan-pair/0123456789abcdef0123456789abcdef"}}) {
        SCOPED_TRACE(target);
        const Answer answer = send(method, target, R"({"phoneName":"P"})");
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, "not found");
        // Before any other check: a headless daemon has no pairing to protect.
        EXPECT_EQ(send(method, target, R"({"phoneName":"P"})", "198.51.100.1").status, 404);
        // Even a loopback peer sending an Origin and an unknown Host gets 404, not 403.
        EXPECT_EQ(send(method, target, R"({"phoneName":"P"})", "127.0.0.1", "Origin: null\r\n",
                       "Host: rebind.attacker.example\r\n")
                      .status,
                  404);
    }
}

TEST_F(LANPairRoutes, NeighbouringPathsNeedTheToken)
{
    // Only POST on the exact path and GET below it are pairing routes; these fall through to the
    // token check and answer 401, because no token is sent.
    EXPECT_EQ(send("GET", "/v1/lan-pair").status, 401);
    EXPECT_EQ(send("POST", "/v1/lan-pair/", R"({"phoneName":"P"})").status, 401);
    // A query string does not change which route matches.
    EXPECT_EQ(send("POST", "/v1/lan-pair?x=1", R"({"phoneName":"P"})").status, 202);
}

// What a web page in a browser on this computer can send, against what a phone sends: the peer
// (this computer or a phone), the Host (a rebinding name or one of this computer's) and the
// browser's own headers.
TEST_F(LANPairRoutes, OnlyPhonesOnTheNetworkMayPairNotBrowsersOnThisComputer)
{
    const std::string id = startPairing().json()["id"];
    coordinator.approve(id, LANPairApprovalPayload{"u", "secret-token", "h"});
    struct Case {
        const char* name;
        std::string peer;
        std::string hostLine;
        std::string headers;
        int status;
    };
    // A Host is accepted when it names this computer: an own address, the name with or without
    // .local in any case and with a trailing dot, the advertised mDNS name, or a bracketed IPv6
    // address with port; no Host at all is accepted too. Any Origin or Sec-Fetch header, an
    // unknown or empty Host, an unbracketed IPv6 Host, and any peer that is this computer
    // (loopback in any form, or an own address, mapped or zoned) are refused.
    const Case kCases[] = {
        {"phone by address", "192.168.1.30", "Host: 192.168.1.9:9876\r\n", "", 200},
        {"phone by name", "192.168.1.30", "Host: mac.local:9876\r\n", "", 200},
        {"phone by bare name", "192.168.1.30", "Host: MAC\r\n", "", 200},
        {"phone by name with dot", "192.168.1.30", "Host: Mac.Local.:9876\r\n", "", 200},
        {"phone by mDNS name", "192.168.1.30", "Host: mac-2.local\r\n", "", 200},
        {"phone by IPv6", "fe80::99", "Host: [fe80::1c2a:3bff:fe4d:5e6f]:9876\r\n", "", 200},
        {"phone without Host", "192.168.1.30", "", "", 200},
        {"phone, rebinding name", "192.168.1.30", "Host: rebind.attacker.example\r\n", "", 403},
        {"phone, other .local name", "192.168.1.30", "Host: printer.local\r\n", "", 403},
        {"phone, empty Host", "192.168.1.30", "Host: \r\n", "", 403},
        {"phone, bare IPv6", "192.168.1.30", "Host: fe80::1\r\n", "", 403},
        {"phone, Origin", "192.168.1.30", "Host: mac.local\r\n", "Origin: http://mac.local:9876\r\n", 403},
        {"phone, Origin null", "192.168.1.30", "Host: mac.local\r\n", "Origin: null\r\n", 403},
        {"phone, Sec-Fetch-Mode", "192.168.1.30", "Host: mac.local\r\n", "Sec-Fetch-Mode: no-cors\r\n", 403},
        {"phone, sec-fetch-site", "192.168.1.30", "Host: mac.local\r\n", "sec-fetch-site: same-origin\r\n", 403},
        {"loopback", "127.0.0.1", "Host: 127.0.0.1:9876\r\n", "", 403},
        {"other loopback", "127.8.9.10", "Host: 127.0.0.1:9876\r\n", "", 403},
        {"IPv6 loopback", "::1", "Host: [::1]:9876\r\n", "", 403},
        {"mapped loopback", "::ffff:127.0.0.1", "Host: 127.0.0.1\r\n", "", 403},
        {"own LAN address", "192.168.1.9", "Host: 192.168.1.9:9876\r\n", "", 403},
        {"own LAN address mapped", "::ffff:192.168.1.9", "Host: mac.local\r\n", "", 403},
        {"own link-local", "fe80::1c2a:3bff:fe4d:5e6f", "Host: mac.local\r\n", "", 403},
        {"own link-local with zone", "fe80::1c2a:3bff:fe4d:5e6f%2", "Host: mac.local\r\n", "", 403},
        {"loopback, rebinding", "127.0.0.1", "Host: rebind.attacker.example\r\n", "", 403},
        {"loopback, no-cors", "127.0.0.1", "Host: 127.0.0.1:9876\r\n",
         "Origin: http://evil.example\r\nSec-Fetch-Mode: no-cors\r\n", 403},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case is tried on both routes with the same peer, Host and headers.
        const Answer poll = send("GET", "/v1/lan-pair/" + id, {}, c.peer, c.headers, c.hostLine);
        EXPECT_EQ(poll.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(poll.body, "forbidden");
            EXPECT_EQ(poll.body.find("secret-token"), std::string::npos);
        }
        const std::size_t asked = approver->asked.size();
        const Answer start = send("POST", "/v1/lan-pair", R"({"phoneName":"P"})", c.peer, c.headers, c.hostLine);
        // Accepted cases start with 202 and reach the approver once; refused cases answer 403
        // without asking.
        EXPECT_EQ(start.status, c.status == 200 ? 202 : 403);
        EXPECT_EQ(approver->asked.size(), asked + (c.status == 200 ? 1 : 0));
        if (start.status == 202)
            coordinator.reject(start.json()["id"].get<std::string>()); // keeps the peer's places free
    }
}

TEST_F(LANPairRoutes, AnInterfaceAddressCountsAsThisComputerWithinSeconds)
{
    const std::string id = startPairing().json()["id"];
    coordinator.approve(id, LANPairApprovalPayload{"u", "t", "h"});
    // Before the address belongs to this computer, the peer counts as a phone.
    EXPECT_EQ(send("GET", "/v1/lan-pair/" + id, {}, "10.8.0.2").status, 200);
    ownAddresses.push_back("10.8.0.2"); // a VPN comes up
    // After kAddressesMaxAge the interface list is read again, so the new address now marks the
    // peer as this computer.
    now += tovi::ThisComputer::kAddressesMaxAge;
    EXPECT_EQ(send("GET", "/v1/lan-pair/" + id, {}, "10.8.0.2").status, 403);
    ownAddresses.pop_back();
    // Once the address is gone and another refresh is due, the peer counts as a phone again.
    now += tovi::ThisComputer::kAddressesMaxAge;
    EXPECT_EQ(send("GET", "/v1/lan-pair/" + id, {}, "10.8.0.2").status, 200);
}

TEST_F(LANPairRoutes, TheApproverLearnsThePeerAddress)
{
    send("POST", "/v1/lan-pair", R"({"phoneName":"Pixel"})", "::ffff:192.168.1.44");
    ASSERT_EQ(approver->asked.size(), 1u);
    // An IPv4-mapped peer reaches the approver in plain dotted form, without the mapping prefix.
    EXPECT_EQ(approver->peers.back(), "192.168.1.44");
}

} // namespace

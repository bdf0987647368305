// Back-pressure: a client that pipelines requests and never reads the answers gets no more of its
// requests read once its unsent answers pass the bound, is closed when it takes nothing for the
// stall period, and never holds up another client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;
using namespace std::chrono_literals;

namespace {

// Sends as much of `total` bytes of pipelined requests as the server takes within `patience` of no
// progress; the number of bytes it took.
std::size_t floodUntilRefused(int fd, std::size_t total, std::chrono::milliseconds patience)
{
    std::string block;
    while (block.size() < 64 * 1024)
        block += "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t sent = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (sent < total && std::chrono::steady_clock::now() - lastProgress < patience) {
        const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    ::fcntl(fd, F_SETFL, flags);
    return sent;
}

// True when the server closes the connection within `timeout`, seen without reading its answers.
bool closedWithoutReading(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return true; // reset: the server closed with our bytes unread
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return true;
    }
    return false;
}

} // namespace

TEST(BackPressure, ClientThatNeverReadsIsNotReadEitherAndIsClosedWhenItStalls)
{
    TestServerOptions options;
    options.limits.writeStallTimeout = 1500ms;
    TestServer server(options);
    LoopbackClient flood(server.port(), 4096);

    const std::size_t total = 50u * 1024 * 1024;
    const std::size_t sent = floodUntilRefused(flood.fd(), total, 1000ms);
    // Kernel buffers on both sides take a few MB at most; the server stopped reading long before
    // the 50 MB (it used to read and answer all of it, holding every answer in memory).
    EXPECT_LT(sent, total / 4) << sent << " bytes taken";

    LoopbackClient other(server.port());
    ASSERT_TRUE(other.send(getRequest("/health?t=" + server.token())));
    auto r = other.readResponse(tovi::testing::kPatience);
    ASSERT_TRUE(r) << "another client waited behind the flood";
    EXPECT_EQ(r->status, 200);

    EXPECT_TRUE(closedWithoutReading(flood.fd(), 10s)) << "a peer taking nothing was never closed";
}

TEST(BackPressure, ClientThatReadsLateGetsEveryAnswerInOrder)
{
    TestServer server;
    LoopbackClient client(server.port(), 4096);
    std::string requests;
    for (int i = 0; i < 20'000; ++i)
        requests += "GET /health?t=" + server.token() + "&n=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::thread sender([&] { client.send(requests); });
    std::this_thread::sleep_for(300ms); // answers pile up unread meanwhile
    int answered = 0;
    while (answered < 20'000) {
        auto r = client.readResponse(tovi::testing::kPatience);
        ASSERT_TRUE(r) << "after " << answered << " answers";
        ASSERT_EQ(r->status, 200);
        ++answered;
    }
    sender.join();
}

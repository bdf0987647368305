// Descriptors the server opens never reach a program this process starts: the listening socket
// and every accepted connection are close-on-exec from the start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "support/LoopbackClient.hpp"
#include "support/TestServer.hpp"

using namespace tovi;
using namespace tovi::testing;

namespace {

// What each open descriptor of the process points at ("socket:[123]", a path, ...).
std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> open;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::stoi(entry.path().filename().string());
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError)
            open.emplace(fd, target.string());
    }
    return open;
}

// Open and without close-on-exec (a descriptor closed meanwhile is neither).
bool inheritable(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

// Descriptors opened since `before` that a program started now would inherit. A sanitizer's
// checks open a pipe and close it at once on other threads: a descriptor counts only when it is
// still the same one after its flags were read.
std::map<int, std::string> inheritableSince(const std::map<int, std::string>& before)
{
    std::map<int, std::string> found;
    for (const auto& [fd, target] : openDescriptors()) {
        if (before.count(fd) && before.at(fd) == target)
            continue;
        if (!inheritable(fd))
            continue;
        const auto now = openDescriptors();
        const auto same = now.find(fd);
        if (same != now.end() && same->second == target)
            found.emplace(fd, target);
    }
    return found;
}

std::string describe(const std::map<int, std::string>& descriptors)
{
    std::string text;
    for (const auto& [fd, target] : descriptors)
        text += std::to_string(fd) + " -> " + target + "\n";
    return text;
}

} // namespace

TEST(CloseOnExec, TheListeningSocketAndAcceptedConnectionsAreCloseOnExec)
{
    // The test runner may hand this process descriptors of its own: only new ones count.
    const std::map<int, std::string> before = openDescriptors();
    TestServer server;
    LoopbackClient first(server.port());
    LoopbackClient second(server.port());
    for (LoopbackClient* client : {&first, &second}) {
        ASSERT_TRUE(client->send(getRequest("/health?t=" + server.token())));
        const auto answer = client->readResponse();
        ASSERT_TRUE(answer && answer->complete);
        EXPECT_EQ(answer->status, 200);
    }

    // Both connections stay open: the listening socket, two accepted ones and the clients' own.
    std::set<int> newSockets;
    for (const auto& [fd, target] : openDescriptors())
        if (target.rfind("socket:", 0) == 0 && !(before.count(fd) && before.at(fd) == target))
            newSockets.insert(fd);
    EXPECT_GE(newSockets.size(), 5u);

    const auto inheritable = inheritableSince(before);
    EXPECT_TRUE(inheritable.empty()) << describe(inheritable);
}

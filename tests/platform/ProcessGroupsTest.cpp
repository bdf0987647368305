#include "platform/ProcessGroups.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/Subprocess.hpp"
#include "support/Patience.hpp"
#include "support/ProcessHelpers.hpp"

namespace tovi {
namespace {

using namespace std::chrono_literals;

// A process group whose leader has gone, left with members that ignore SIGTERM or are stopped:
// ending it from outside leaves no live member, however they behave.
TEST(ProcessGroups, EndLeavesNoLiveMemberOfAGroupWhoseLeaderIsGone)
{
    testing::MarkedProcessReaper reaper(testing::uniqueMarker());
    Subprocess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c",
                         "trap '' TERM; /bin/sleep 300 & /bin/sleep 300 & "
                         "kill -STOP $!; echo started",
                         reaper.marker()};
    options.group = Subprocess::Group::own;
    options.output = Subprocess::Output::null;
    options.error = Subprocess::Output::null;
    options.environment = Subprocess::Environment{{"PATH", "/usr/bin:/bin"}, {"GROUP_MARKER", reaper.marker()}};
    Subprocess leader(options);
    ASSERT_TRUE(leader.start());
    const pid_t group = leader.pid(); // the leader of its own group
    ASSERT_EQ(leader.waitForExit(), ExitStatus{});
    EXPECT_TRUE(processgroups::hasLiveMember(group));

    EXPECT_TRUE(processgroups::end(group, 100ms));
    EXPECT_FALSE(processgroups::hasLiveMember(group));
    EXPECT_EQ(testing::processesCarrying(reaper.marker()), std::vector<pid_t>{});
    // A group without members is left alone.
    EXPECT_TRUE(processgroups::end(group, 100ms));
}

} // namespace
} // namespace tovi

#pragma once
// Run services of a test's own: the sandbox's data folders, a login shell that is never run (its
// PATH counts as captured, `loginPath`), pushes to `pushBase` (a closed loopback port unless a
// test names its relay) from a pool of their own, the completion hook the test gives, the run
// supervisor of the build tree (TOVI_TEST_RUN_SUPERVISOR) and the process's environment as it is
// at each start (so a test's ScopedEnv reaches its runs). Must outlive every server built on it
// and every run those started.
#include "platform/WorkerPool.hpp"
#include "run/LoginShellPath.hpp"
#include "run/PushRelay.hpp"
#include "run/RunServices.hpp"

#include <optional>
#include <string>

namespace tovi::testing {

inline constexpr const char* kClosedPushBase = "http://127.0.0.1:9";

class TestRunServices {
public:
    explicit TestRunServices(std::string pushBase = kClosedPushBase, Dispatcher::CompletionHook onComplete = {},
                             std::optional<std::string> loginPath = std::nullopt);
    TestRunServices(const TestRunServices&) = delete;
    TestRunServices& operator=(const TestRunServices&) = delete;

    const RunServices& runs() const { return m_runs; }
    LoginShellPath& loginShell() { return m_loginShell; }

private:
    WorkerPool m_pool{"tovi.testruns", 2};
    PushRelay m_push;
    LoginShellPath m_loginShell;
    const RunServices m_runs;
};

} // namespace tovi::testing

/*
 * Builds the run services for one test from its own worker pool, push relay and login shell, and
 * hands them to a single RunServices along with the sandbox's data folders.
 */
#include "support/TestRunServices.hpp"

#include "config/Config.hpp"
#include "platform/Paths.hpp"

namespace tovi::testing {

// m_pool, m_push and m_loginShell are declared before m_runs, so each one is built before m_runs
// takes a reference to it. Reordering these members would hand m_runs objects that have not been
// built yet.
TestRunServices::TestRunServices(std::string pushBase, Dispatcher::CompletionHook onComplete,
                                 std::optional<std::string> loginPath)
    : m_push(pushBase, m_pool)
    , m_loginShell("/bin/sh", m_pool, LoginShellPath::Captured{std::move(loginPath)})
    , m_runs{DataFolders::under(paths::dataFolder()),
             m_pool,
             m_loginShell,
             m_push,
             std::move(onComplete),
             TOVI_TEST_RUN_SUPERVISOR,
             processEnvironment}
{
}

} // namespace tovi::testing

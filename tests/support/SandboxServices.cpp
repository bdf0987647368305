/*
 * Builds the sandbox's services once, in member order: folders, notifications, settings and timer
 * exist before the ProcessServices that is given them.
 */
#include "support/SandboxServices.hpp"

#include "config/Config.hpp"
#include "platform/Paths.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestWorkerPool.hpp"

namespace tovi::testing {

SandboxServices::SandboxServices()
    : m_folders(DataFolders::under(paths::dataFolder()))
    , m_settings(sandboxRoot() / "sandbox-settings" / UserDefaults::kFileName)
    , m_timer("tovi.sandbox.timer")
    , m_process(m_folders, m_notifications, m_timer, testProcessPools().userInitiated, kClosedPushBase, "/bin/sh",
                TOVI_TEST_RUN_SUPERVISOR, processEnvironment, {})
{
}

SandboxServices& SandboxServices::instance()
{
    // Allocated and never deleted, so it is not destroyed at program exit.
    static SandboxServices* services = new SandboxServices;
    return *services;
}

} // namespace tovi::testing

#include "support/SandboxServices.hpp"

#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/WorkerPool.hpp"

namespace tovi::testing {

SandboxServices::SandboxServices()
    : m_folders(DataFolders::under(paths::dataFolder()))
    , m_timer("tovi.sandbox.timer")
    , m_process(m_folders, NotificationCenter::shared(), m_timer, WorkerPool::userInitiated(), kClosedPushBase, "/bin/sh",
                {})
{
}

SandboxServices& SandboxServices::instance()
{
    static SandboxServices* services = new SandboxServices;
    return *services;
}

} // namespace tovi::testing

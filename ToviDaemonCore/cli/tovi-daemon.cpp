// The headless daemon: configuration from the environment, the settings file (one that cannot be
// read stops the start with status 1), the project index with its first rebuild and watchers, and
// the server on the configured port until SIGINT or SIGTERM. The
// keep-awake switch is only stored (no sleep guard here) and there is no LAN-pairing approver, so
// the pairing routes answer "not found".
#include <csignal>
#include <exception>
#include <memory>

#include "config/Config.hpp"
#include "http/Server.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "platform/DataFolders.hpp"
#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessPools.hpp"
#include "platform/ThreadTimer.hpp"
#include "platform/UserDefaults.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/GitWorktree.hpp"
#include "run/ProcessServices.hpp"

#include <thread>

int main()
{
    using namespace tovi;
    // A peer that has gone away must cost a failed write, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    Config config;
    try {
        config = Config::fromEnvironment();
    } catch (const std::exception& e) {
        files::logLine(e.what());
        return 1;
    }
    if (const auto warning = config.shortTokenWarning())
        files::logLine(*warning);
    // The settings file, the pools and the notifications are never destroyed (and stay reachable),
    // like the stores below that use them: a run's threads, or a background rebuild, may still reach
    // them as the process exits.
    static UserDefaults& defaults = *new UserDefaults(paths::configFolder() / UserDefaults::kFileName);
    // The settings file holds the revoked phones and the keep-awake switch. One that exists but
    // cannot be read stops the start before anything listens: serving without it would let
    // revoked phones in, and nothing may write over it.
    if (const auto failure = defaults.readFailure()) {
        files::logLine("tovi-daemon: " + *failure);
        return 1;
    }
    static ProcessPools& pools = *new ProcessPools;
    static NotificationCenter& notifications = *new NotificationCenter;

    // Shared with the background rebuild, which may still be scanning when the server stops; so
    // the timer it waits on is never destroyed.
    Timer& timer = *new ThreadTimer("tovi.timer");
    auto index = std::make_shared<ProjectIndex>(config, timer);
    pools.utility.async([index] {
        index->rebuild();
        index->installWatchers();
    });

    // Never destroyed: a run's threads may still archive, push or read the PATH while the process exits.
    auto* services = new ProcessServices(DataFolders::under(paths::dataFolder()), notifications, timer, pools.userInitiated,
                                         pushRelayBaseFromEnvironment(),
                                         LoginShellPath::chooseShell(shellFromEnvironment()),
                                         Dispatcher::findRunSupervisor(), processEnvironment, {});
    KeepAwakeBridge keepAwake(defaults);
    std::shared_ptr<GitWorktree> worktrees = services->worktrees();
    try {
        Server server(config, *index, nullptr, keepAwake,
                      ServerStores{services->journals(), services->notes(), services->artifacts(), services->sessions(),
                                   defaults, services->runs(), services->worktrees()},
                      ServerPools{pools.userInitiated, pools.utility}, serverRoutes());
        // Merged and orphaned worktrees are pruned once the server is up; the watcher is joined
        // before the server goes, whether it bound or failed.
        std::thread pruneAfterStart([&server, worktrees] {
            if (server.waitUntilListening())
                pools.utility.async([worktrees] { worktrees->pruneMerged(); });
        });
        struct Joiner {
            std::thread& thread;
            ~Joiner() { thread.join(); }
        } joiner{pruneAfterStart};
        server.run(true);
    } catch (const std::exception& e) {
        files::logLine(std::string("tovi-daemon: ") + e.what());
        return 1;
    }
    return 0;
}

#pragma once
// The list of the user's project folders under the configured scan roots, newest first.
// rebuild() scans on the caller's thread and only publishes the finished list (with its time) on
// "tovi.projectindex", so rebuilds may overlap. A publication carries the order in which its scan
// started, and a scan that started before the one already published is dropped: the list never
// goes back to an older state of the folders, whatever order overlapping scans finish in. The
// published pair is immutable and swapped atomically: snapshot() and count() never wait for a
// rebuild, a queue or another reader, and always see one whole publication. installWatchers()
// watches each root folder itself (entries created, deleted or moved, the
// root deleted or moved; not file edits, not deeper folders) with inotify on one thread of its own
// and rebuilds on "tovi.projectindex.work" (a background-class thread) a debounce delay (500 ms,
// on the Timer passed in, which must outlive the index) after the last change.
// Destruction closes the watchers, cancels a pending rebuild and waits for one that is running on the
// work queue; a rebuild running on another caller's thread must end before the index is destroyed.
#include "config/Config.hpp"
#include "index/Project.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Timer.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tovi {

struct ProjectIndexSnapshot {
    std::shared_ptr<const std::vector<Project>> projects; // never null; newest mtime first
    double indexedAt = 0;                                 // ms since 1970 of the rebuild; 0 before the first

    const std::vector<Project>& list() const { return *projects; }
    std::size_t count() const { return projects->size(); }
};

class ProjectIndex {
public:
    static constexpr std::chrono::milliseconds kDebounce{500};

    // Scans nothing. Only config.scanRoots and config.scanDepth are used. Watcher rebuilds scan at
    // `watcherPriority`: the background class, so they never take a processor from an event loop,
    // and get only a small share while the machine is fully busy.
    ProjectIndex(Config config, Timer& timer, std::chrono::milliseconds debounce = kDebounce,
                 threads::Priority watcherPriority = threads::Priority::background);
    ~ProjectIndex();
    ProjectIndex(const ProjectIndex&) = delete;
    ProjectIndex& operator=(const ProjectIndex&) = delete;

    ProjectIndexSnapshot snapshot() const; // list and time read together
    std::size_t count() const;

    // Scans every root, replaces the list, prints "  Indexed <n> repos in <ms>ms across <roots>" to
    // standard output and returns n. Blocks for the whole scan. When a scan that started later has
    // already published, this one is dropped (no line is printed) and the count of the list
    // published at the time of return is returned: never a count older than this call's scan.
    std::size_t rebuild();

    // One watch per existing root folder; roots that are missing or cannot be watched are skipped.
    // Meant to be called once, after the first rebuild.
    void installWatchers();

    // The 30 folder names the walk never enters.
    static const std::unordered_set<std::string_view>& noiseDirs();
    // Builds the record of one folder (package name, README line, mtime of the item itself).
    static Project captureRepo(const std::string& path);

    std::uint64_t rebuildCountForTesting() const { return m_rebuildCount.load(); }
    std::uint64_t watchEventsForTesting() const { return m_watchEvents.load(); }
    std::size_t watchCountForTesting() const;
    bool hasPendingRebuildForTesting();
    SerialQueue& workQueueForTesting() { return m_workQueue; }
    // Runs inside every publication, on the index's queue, just before the new list goes out.
    void setPublishHookForTesting(std::function<void()> hook) { m_publishHook = std::move(hook); }
    // Runs on the rebuilding thread between the end of a scan and its publication, outside the
    // queue, so a test can make overlapping scans finish in the order it chooses.
    void setScanFinishedHookForTesting(std::function<void()> hook) { m_scanFinishedHook = std::move(hook); }

private:
    std::vector<Project> scanForRepos() const;
    void scheduleRebuildOnWorkQueue();
    void debouncedRebuildOnWorkQueue(Timer::Id debounce);
    void watchLoop(int inotifyFd, int wakeFd); // both stay open until the thread is joined
    void stopWatchers();

    const Config m_config;
    Timer& m_timer;
    const std::chrono::milliseconds m_debounce;

    // Written only on m_queue (so publications keep their order); read from any thread.
    std::atomic<std::shared_ptr<const ProjectIndexSnapshot>> m_published;
    // The number of the published list's scan (0 before the first); only touched on m_queue.
    std::uint64_t m_publishedScan = 0;
    // Scans started so far: a scan takes its number before it reads the file system.
    std::atomic<std::uint64_t> m_scansStarted{0};

    std::function<void()> m_publishHook;
    std::function<void()> m_scanFinishedHook;
    std::atomic<std::uint64_t> m_rebuildCount{0};
    std::atomic<std::uint64_t> m_watchEvents{0};

    // Watchers: one inotify instance for all roots, read by m_watchThread; m_wakeFd stops it.
    mutable std::mutex m_watchMutex;
    int m_inotifyFd = -1;
    int m_wakeFd = -1;
    std::vector<int> m_watches;
    std::thread m_watchThread;

    // Set on m_workQueue, and by destruction, under m_workMutex. The debounce timer's task only
    // hands the rebuild to m_workQueue; it never takes the lock.
    std::mutex m_workMutex;
    Timer::Id m_pendingRebuild = 0; // the debounce whose rebuild is still to run; 0: none
    bool m_closing = false;

    SerialQueue m_queue{"tovi.projectindex"};
    // Last: drained before the state above goes. Watcher rebuilds scan here.
    SerialQueue m_workQueue;
};

} // namespace tovi

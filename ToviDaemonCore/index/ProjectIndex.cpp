#include "index/ProjectIndex.hpp"

#include "platform/Files.hpp"
#include "platform/PathNames.hpp"
#include "platform/Text.hpp"
#include "platform/Trim.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovi {
namespace {

constexpr const char* kReadmeNames[] = {"README.md", "Readme.md", "readme.md", "README"};
constexpr std::size_t kReadmeCount = std::size(kReadmeNames);

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double mtimeMillis(const struct stat& st)
{
    return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

// The whole content of a regular file in `dirFd`; nullopt when it is missing, not a regular file
// (a FIFO is never waited on) or unreadable.
std::optional<std::string> readRegularAt(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    // Stop at the size fstat reported; a size of 0 may be a file that does not report one.
    while (st.st_size == 0 || got < static_cast<std::size_t>(st.st_size)) {
        if (got == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> packageName(int dirFd)
{
    auto bytes = readRegularAt(dirFd, "package.json");
    if (!bytes)
        return std::nullopt;
    auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto name = json.find("name");
    if (name == json.end() || !name->is_string())
        return std::nullopt;
    return name->get<std::string>();
}

// The first line that is not blank and not an HTML comment, trimmed of spaces and tabs.
std::optional<std::string> firstMeaningfulLine(std::string_view text)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = text::trimSpacesAndTabs(line);
        if (!line.empty() && line.substr(0, 4) != "<!--")
            return std::string(line);
        start = end + 1;
    }
    return std::nullopt;
}

// Which of the files a project record reads the folder's listing showed (all, when unknown).
struct Present {
    bool packageJson = true;
    bool readme[kReadmeCount] = {true, true, true, true};
};

std::optional<std::string> readmeLine(int dirFd, const Present& present)
{
    for (std::size_t i = 0; i < kReadmeCount; ++i) {
        if (!present.readme[i])
            continue;
        auto bytes = readRegularAt(dirFd, kReadmeNames[i]);
        if (!bytes || !text::isValidUtf8(*bytes))
            continue;
        return firstMeaningfulLine(*bytes); // the first readable README decides, even when it yields nothing
    }
    return std::nullopt;
}

Project capture(const std::string& path, int dirFd, const Present& present, double mtime)
{
    Project project;
    project.name = paths::lastComponent(path);
    project.path = path;
    if (dirFd >= 0) {
        if (present.packageJson)
            project.pkgName = packageName(dirFd);
        project.readmeLine = readmeLine(dirFd, present);
    }
    project.mtime = mtime;
    return project;
}

struct Entry {
    std::string name;
    unsigned char type; // DT_* from the listing; DT_UNKNOWN when the file system does not say
};

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

class Walker {
public:
    std::vector<Project> found;

    void walkRoot(const std::string& root, std::int64_t depth)
    {
        if (depth < 0 || !visited.insert(root).second)
            return;
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        walkOpened(root, fd, depth, true, MtimeSource{-1, nullptr, &root, false});
    }

private:
    std::unordered_set<std::string> visited;

    bool isFolderAt(int dirFd, const Entry& entry)
    {
        if (entry.type == DT_DIR)
            return true;
        if (entry.type != DT_LNK && entry.type != DT_UNKNOWN)
            return false;
        struct stat st {};
        return ::fstatat(dirFd, entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }

    // Where a folder's own modification time comes from: the item itself, a final link not followed.
    struct MtimeSource {
        int parentFd;
        const char* name;
        const std::string* rootPath; // a scan root
        bool maybeLink;
    };

    static double folderMtime(const MtimeSource& source, int fd)
    {
        struct stat st {};
        bool ok;
        if (source.rootPath)
            ok = ::lstat(source.rootPath->c_str(), &st) == 0;
        else if (source.maybeLink)
            ok = ::fstatat(source.parentFd, source.name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        else
            ok = ::fstat(fd, &st) == 0;
        return ok ? mtimeMillis(st) : 0.0;
    }

    // Reads every entry name of an open folder with getdents64 directly: no stream object, no
    // extra fstat or fcntl per folder. False when the listing fails.
    bool list(int fd, std::vector<Entry>& entries)
    {
        entries.clear();
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, m_buffer.get(), kListBufferSize);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            for (long at = 0; at < n;) {
                const auto* d = reinterpret_cast<const LinuxDirent64*>(m_buffer.get() + at);
                const char* name = d->d_name;
                at += d->d_reclen;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                entries.push_back({name, d->d_type});
            }
        }
    }

    // Takes ownership of fd.
    void walkOpened(const std::string& dir, int fd, std::int64_t depthLeft, bool isRoot, const MtimeSource& source)
    {
        std::vector<Entry> entries;
        if (!list(fd, entries)) {
            ::close(fd);
            return;
        }
        Present present{false, {false, false, false, false}};
        const Entry* git = nullptr;
        for (const Entry& entry : entries) {
            if (entry.name == ".git")
                git = &entry;
            else if (entry.name == "package.json")
                present.packageJson = true;
            for (std::size_t i = 0; i < kReadmeCount; ++i) {
                if (entry.name == kReadmeNames[i])
                    present.readme[i] = true;
            }
        }
        if (git && isFolderAt(fd, *git)) {
            found.push_back(capture(dir, fd, present, folderMtime(source, fd)));
            ::close(fd);
            return;
        }
        if (!isRoot)
            found.push_back(capture(dir, fd, present, folderMtime(source, fd)));
        if (depthLeft - 1 >= 0) {
            for (const Entry& entry : entries) {
                if (entry.name[0] == '.' || ProjectIndex::noiseDirs().count(entry.name))
                    continue;
                if (entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN)
                    continue;
                std::string child = paths::join(dir, entry.name);
                if (visited.count(child))
                    continue;
                // Opening with O_DIRECTORY is the folder test (links followed); it never blocks on a FIFO.
                const int childFd = ::openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
                if (childFd < 0)
                    continue;
                visited.insert(child);
                walkOpened(child, childFd, depthLeft - 1, false,
                           MtimeSource{fd, entry.name.c_str(), nullptr, entry.type != DT_DIR});
            }
        }
        ::close(fd);
    }

    static constexpr std::size_t kListBufferSize = 65536;
    std::unique_ptr<char[]> m_buffer{new char[kListBufferSize]};
};

} // namespace

ProjectIndex::ProjectIndex(Config config, Timer& timer, std::chrono::milliseconds debounce,
                           threads::Priority watcherPriority)
    : m_config(std::move(config))
    , m_timer(timer)
    , m_debounce(debounce)
    , m_published(std::make_shared<const ProjectIndexSnapshot>(
          ProjectIndexSnapshot{std::make_shared<const std::vector<Project>>(), 0}))
    , m_workQueue("tovi.projectindex.work", watcherPriority)
{
}

ProjectIndex::~ProjectIndex()
{
    stopWatchers();
    // Not a task on the work queue: its background-class thread may wait long for a processor on
    // a busy machine. A rebuild running there is still waited for, by the queue's destruction.
    std::lock_guard lock(m_workMutex);
    m_closing = true;
    if (m_pendingRebuild != 0)
        m_timer.cancel(std::exchange(m_pendingRebuild, 0));
}

const std::unordered_set<std::string_view>& ProjectIndex::noiseDirs()
{
    // Never destroyed: the index's scan and a run's start run on threads the program does not join,
    // which may still be working while the process exits and destroys its statics.
    static const auto& names = *new const std::unordered_set<std::string_view>{
        "node_modules", ".git",    ".hg",     ".svn",        "Pods",        "Carthage",      "build",       "dist",
        "out",          "target",  "vendor",  "DerivedData", ".next",       ".nuxt",         ".turbo",      ".cache",
        ".gradle",      ".venv",   "venv",    "env",         "__pycache__", ".pytest_cache", ".mypy_cache", "coverage",
        ".idea",        ".vscode", "Library", ".Trash",      ".expo",       ".terraform"};
    return names;
}

Project ProjectIndex::captureRepo(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const double mtime = ::lstat(path.c_str(), &st) == 0 ? mtimeMillis(st) : 0.0;
    Project project = capture(path, fd, Present{}, mtime);
    if (fd >= 0)
        ::close(fd);
    return project;
}

ProjectIndexSnapshot ProjectIndex::snapshot() const { return *m_published.load(std::memory_order_acquire); }

std::size_t ProjectIndex::count() const { return m_published.load(std::memory_order_acquire)->count(); }

std::vector<Project> ProjectIndex::scanForRepos() const
{
    Walker walker;
    for (const std::string& root : m_config.scanRoots)
        walker.walkRoot(root, m_config.scanDepth);
    return std::move(walker.found);
}

std::size_t ProjectIndex::rebuild()
{
    // Taken before the walk: a later number means a scan that saw at least every change this one saw.
    const std::uint64_t scan = m_scansStarted.fetch_add(1) + 1;
    const double t0 = nowSeconds();
    std::vector<Project> found = scanForRepos();
    std::stable_sort(found.begin(), found.end(), [](const Project& a, const Project& b) { return a.mtime > b.mtime; });
    const double t1 = nowSeconds();
    if (m_scanFinishedHook)
        m_scanFinishedHook();
    const std::size_t n = found.size();
    auto published = std::make_shared<const ProjectIndexSnapshot>(
        ProjectIndexSnapshot{std::make_shared<const std::vector<Project>>(std::move(found)), t1 * 1000});
    // A watcher rebuild in the background class can finish long after a rebuild that started later
    // (a POST /reindex just after a folder was made): its list would hide that folder until the
    // next change in a root, so it gives way.
    const std::optional<std::size_t> newer = m_queue.sync([&]() -> std::optional<std::size_t> {
        if (scan < m_publishedScan)
            return m_published.load(std::memory_order_acquire)->count();
        if (m_publishHook)
            m_publishHook();
        m_publishedScan = scan;
        m_published.store(std::move(published), std::memory_order_release);
        return std::nullopt;
    });
    m_rebuildCount.fetch_add(1);
    if (newer)
        return *newer;

    std::string roots;
    for (const std::string& root : m_config.scanRoots) {
        if (!roots.empty())
            roots += ", ";
        roots += root;
    }
    const auto ms = static_cast<std::int64_t>(t1 * 1000 - t0 * 1000);
    files::printLine("  Indexed " + std::to_string(n) + " repos in " + std::to_string(ms) + "ms across " + roots);
    return n;
}

void ProjectIndex::installWatchers()
{
    std::lock_guard lock(m_watchMutex);
    if (m_inotifyFd < 0) {
        m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotifyFd < 0)
            return;
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd < 0) {
            ::close(m_inotifyFd);
            m_inotifyFd = -1;
            return;
        }
    }
    // Only the root folder itself: its own entries coming and going, and the root deleted or moved.
    constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                    | IN_ONLYDIR;
    for (const std::string& root : m_config.scanRoots) {
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const int wd = ::inotify_add_watch(m_inotifyFd, root.c_str(), kMask);
        if (wd >= 0)
            m_watches.push_back(wd);
    }
    // The descriptors go to the thread as it is made: stopWatchers() may clear the members before
    // the thread first runs, and a thread that read them then would poll nothing for ever.
    if (!m_watchThread.joinable() && !m_watches.empty())
        m_watchThread = std::thread([this, inotifyFd = m_inotifyFd, wakeFd = m_wakeFd] { watchLoop(inotifyFd, wakeFd); });
}

std::size_t ProjectIndex::watchCountForTesting() const
{
    std::lock_guard lock(m_watchMutex);
    return m_watches.size();
}

bool ProjectIndex::hasPendingRebuildForTesting()
{
    return m_workQueue.sync([this] {
        std::lock_guard lock(m_workMutex);
        return m_pendingRebuild != 0;
    });
}

void ProjectIndex::watchLoop(int inotifyFd, int wakeFd)
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return;
        }
        std::uint64_t events = 0;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (!(event->mask & IN_IGNORED))
                ++events;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        m_watchEvents.fetch_add(events); // one step per read, so a counted event implies all before it
        for (std::uint64_t i = 0; i < events; ++i)
            m_workQueue.async([this] { scheduleRebuildOnWorkQueue(); });
    }
}

void ProjectIndex::scheduleRebuildOnWorkQueue()
{
    std::lock_guard lock(m_workMutex);
    if (m_closing)
        return;
    m_timer.cancel(m_pendingRebuild);
    // The id is known only once scheduled: it is read on this queue, after this function returns.
    auto debounce = std::make_shared<Timer::Id>(0);
    *debounce = m_timer.schedule(m_debounce, [this, debounce] {
        m_workQueue.async([this, debounce] { debouncedRebuildOnWorkQueue(*debounce); });
    });
    m_pendingRebuild = *debounce;
}

void ProjectIndex::debouncedRebuildOnWorkQueue(Timer::Id debounce)
{
    {
        std::lock_guard lock(m_workMutex);
        // A change handled after the debounce ran (ahead of this task on the queue) starts
        // another wait, and that one's rebuild does the work.
        if (m_closing || m_pendingRebuild != debounce)
            return;
        m_pendingRebuild = 0;
    }
    rebuild();
}

void ProjectIndex::stopWatchers()
{
    std::thread thread;
    int inotifyFd, wakeFd;
    {
        std::lock_guard lock(m_watchMutex);
        thread = std::move(m_watchThread);
        inotifyFd = std::exchange(m_inotifyFd, -1);
        wakeFd = std::exchange(m_wakeFd, -1);
        m_watches.clear();
    }
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // never join ourselves; the loop sees the wake-up and ends
        else
            thread.join();
    }
    // Closing the inotify instance removes all its watches.
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

} // namespace tovi

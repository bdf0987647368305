/*
 * Sets up the per-process sandbox and the file, environment and port helpers that tests use. A
 * function-local static Sandbox is forced into being during static initialisation. It makes a
 * unique folder under TMPDIR, points HOME and the XDG variables into it, and removes it at exit.
 * Each TempDir is created inside that root, so test folders also stay in the sandbox.
 */
#include "support/TestEnvironment.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi::testing {
namespace {

std::filesystem::path makeUniqueFolder(const std::filesystem::path& parent, const std::string& prefix)
{
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place and creates the folder; a failure throws instead of
    // returning a path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed in " + parent.string());
    return pattern;
}

struct Sandbox {
    std::filesystem::path root;
    Sandbox()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        root = makeUniqueFolder(tmp && *tmp ? tmp : "/tmp", "tovi-test-");
        // Only home is created; the XDG folders are only named here, and whatever uses them must
        // create them.
        std::filesystem::create_directories(root / "home");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "home/.local/state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "home/.cache").c_str(), 1);
        // No test may reach the real push relay: unless a test names its own loopback relay,
        // pushes go to a closed loopback port.
        ::setenv("TOVI_PUSH_BASE", "http://127.0.0.1:9", 1);
        ::unsetenv("TOVI_DAEMON_TOKEN");
        ::unsetenv("TOVI_ALT_TOKEN");
    }
    ~Sandbox()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Sandbox& sandbox()
{
    static Sandbox instance;
    return instance;
}

// Set up before main so that nothing reads the real home folder.
[[maybe_unused]] const bool kSandboxReady = (sandbox(), true);

} // namespace

std::filesystem::path sandboxRoot() { return sandbox().root; }

TempDir::TempDir()
    : m_path(makeUniqueFolder(sandbox().root, "t-"))
{
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Make read-only blobs and folders removable.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Each folder is chmodded when it is visited, before increment() descends into it, so its
        // entries can be listed and removed. Symlinks are skipped so no folder they point to is
        // changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(EnvValues values)
{
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        // m_saved is a map, so each name appears once, and the destructor restores it to the value
        // it had before this object.
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void writeFile(const std::filesystem::path& path, const std::string& bytes, int mode)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    // Applied after the write, so a read-only mode cannot stop the bytes from going in.
    if (mode >= 0)
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::filesystem::path fixturePath(const std::string& relative)
{
    const char* env = std::getenv("TOVI_TEST_FIXTURES");
    // A non-empty TOVI_TEST_FIXTURES overrides the folder built into the program.
    return std::filesystem::path(env && *env ? env : TOVI_TEST_FIXTURES) / relative;
}

std::uint16_t unusedListenPort()
{
    // The kernel's ephemeral range starts at 32768 unless a machine was set up otherwise.
    constexpr int kLowest = 20000;
    constexpr int kCount = 32768 - kLowest;
    // A random start spreads concurrent test processes over the 12768 ports from 20000 to 32767.
    // For example, start 12767 tries 32767 first and then wraps to 20000.
    const int start = int(std::random_device{}() % kCount);
    for (int i = 0; i < kCount; ++i) {
        const auto port = std::uint16_t(kLowest + (start + i) % kCount);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Binding on INADDR_ANY succeeds only if the port is free on every address. The socket is
        // closed at once, so the port is known to be free only at this moment.
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    throw std::runtime_error("no free port below the ephemeral range");
}

int startedNice()
{
    // getpriority() can return -1 as a real nice value, so only errno, cleared first, shows a
    // failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    if (errno != 0)
        throw std::runtime_error("cannot read the program's nice value");
    return nice;
}

} // namespace tovi::testing

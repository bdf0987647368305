#include "run/LoginShellPath.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/Files.hpp"
#include "platform/Split.hpp"
#include "platform/Subprocess.hpp"
#include "platform/Text.hpp"
#include "platform/Trim.hpp"
#include "platform/WorkerPool.hpp"

namespace tovi::LoginShellPath {

namespace {

constexpr std::string_view kMarker = "<<TOVI-PATH>>";
constexpr const char* kCaptureCommand = "printf '%s%s%s' '<<TOVI-PATH>>' \"$PATH\" '<<TOVI-PATH>>'";
constexpr const char* kWhichClaudeCommand = "printf '%s' \"<<TOVI-PATH>>$(command -v claude)<<TOVI-PATH>>\"";
constexpr std::size_t kMaxShellOutput = 1u << 20;

struct Shared {
    std::mutex lock;
    std::optional<std::string> captured;
    bool primed = false;
};

Shared& shared()
{
    // Never destroyed: a run starting on another thread may read it while the process exits.
    static Shared* instance = new Shared;
    return *instance;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> passwordShell()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell)
        return std::nullopt;
    return std::string(found->pw_shell);
}

std::vector<std::string> splitPath(const std::string& text)
{
    const std::vector<std::string_view> pieces = text::splitNonEmpty(text, ':');
    return std::vector<std::string>(pieces.begin(), pieces.end());
}

std::optional<std::string> capture() { return runMarked(kCaptureCommand); }

} // namespace

std::filesystem::path shellPath()
{
    if (const char* shell = std::getenv("SHELL"); shell && isExecutableFile(shell))
        return shell;
    if (auto shell = passwordShell(); shell && isExecutableFile(*shell))
        return *shell;
    if (isExecutableFile("/bin/zsh"))
        return "/bin/zsh";
    return "/bin/sh";
}

std::optional<std::string> runMarked(const std::string& command, std::chrono::milliseconds timeout)
{
    Subprocess::Options options;
    options.executable = shellPath();
    options.arguments = {"-lc", command};
    options.input = Subprocess::Input::null;
    options.output = Subprocess::Output::pipe;
    options.error = Subprocess::Output::null;
    options.group = Subprocess::Group::own;
    const Subprocess::RunResult result = Subprocess::run(std::move(options), {timeout, kMaxShellOutput});
    if (result.spawnError || !text::isValidUtf8(result.output))
        return std::nullopt;
    // A shell that printed both markers and then hung still counts: its output is kept.
    const std::string& out = result.output;
    const std::size_t first = out.find(kMarker);
    const std::size_t last = out.rfind(kMarker);
    if (first == std::string::npos || last == std::string::npos)
        return std::nullopt;
    const std::size_t begin = first + kMarker.size();
    if (last < begin)
        return std::nullopt;
    std::string candidate = out.substr(begin, last - begin);
    if (candidate.find('/') == std::string::npos)
        return std::nullopt;
    return candidate;
}

void prime()
{
    {
        std::lock_guard lock(shared().lock);
        if (std::exchange(shared().primed, true))
            return;
    }
    // Not on the background-class pool: the shell would inherit its class, and on a busy machine
    // miss its time limit.
    WorkerPool::userInitiated().async([] {
        std::optional<std::string> result = capture();
        {
            std::lock_guard lock(shared().lock);
            shared().captured = result;
        }
        if (!result)
            files::logLine("tovi-daemon: login-shell PATH capture failed; using static fallback");
        else
            files::logLine("tovi-daemon: login-shell PATH captured (" + std::to_string(splitPath(*result).size())
                           + " entries)");
    });
}

std::vector<std::string> entries()
{
    std::optional<std::string> copy;
    {
        std::lock_guard lock(shared().lock);
        copy = shared().captured;
    }
    return copy ? splitPath(*copy) : std::vector<std::string>{};
}

std::optional<std::string> whichClaude()
{
    std::optional<std::string> candidate = runMarked(kWhichClaudeCommand);
    if (!candidate)
        return std::nullopt;
    std::string path(text::trimBytes(*candidate, " \t\n\r\v\f"));
    if (path.empty() || !isExecutableFile(path))
        return std::nullopt;
    return path;
}

void setCapturedForTesting(std::optional<std::string> captured)
{
    std::lock_guard lock(shared().lock);
    shared().primed = true;
    shared().captured = std::move(captured);
}

void resetForTesting()
{
    std::lock_guard lock(shared().lock);
    shared().primed = false;
    shared().captured.reset();
}

} // namespace tovi::LoginShellPath

/*
 * Runs the user's login shell with "-lc" and a command that prints its result between two copies
 * of a marker, then keeps only the text between the first and the last marker, so anything the
 * shell's startup files print around it is ignored. prime() hands the PATH capture to the worker
 * pool once. The worker writes its result into a State held by shared_ptr, so a capture still
 * running keeps that State alive, and entries() reads it under the same lock. whichClaude() does
 * the same extraction on the calling thread and then requires the trimmed path to be an executable
 * regular file.
 */
#include "run/LoginShellPath.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string_view>

#include "platform/Files.hpp"
#include "platform/Split.hpp"
#include "platform/Subprocess.hpp"
#include "platform/Text.hpp"
#include "platform/Trim.hpp"
#include "platform/WorkerPool.hpp"

namespace tovi {

namespace {

constexpr std::string_view kMarker = "<<TOVI-PATH>>";
constexpr const char* kCaptureCommand = "printf '%s%s%s' '<<TOVI-PATH>>' \"$PATH\" '<<TOVI-PATH>>'";
// An empty lookup still prints two adjacent markers; runMarked rejects the empty text between them
// because it holds no "/".
constexpr const char* kWhichClaudeCommand = "printf '%s' \"<<TOVI-PATH>>$(command -v claude)<<TOVI-PATH>>\"";
// The output cap handed to Subprocess::run: 1 MiB of shell output.
constexpr std::size_t kMaxShellOutput = 1u << 20;

// stat follows symbolic links, so a link to an executable file counts; an executable directory
// does not, because S_ISREG rejects it.
bool isRunnableFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> passwordShell()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; the buffer then falls back to 16384 bytes.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, a missing entry or a null shell field all give nullopt, so chooseShell
    // falls through to the fixed shells.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell)
        return std::nullopt;
    return std::string(found->pw_shell);
}

std::vector<std::string> splitPath(const std::string& text)
{
    // Empty pieces are dropped: "/usr/bin::/bin:" gives two entries.
    const std::vector<std::string_view> pieces = text::splitNonEmpty(text, ':');
    return std::vector<std::string>(pieces.begin(), pieces.end());
}

} // namespace

struct LoginShellPath::State {
    std::mutex lock;
    std::optional<std::string> captured;
    bool primed = false;
};

LoginShellPath::LoginShellPath(std::filesystem::path shell, WorkerPool& pool)
    : m_shell(std::move(shell))
    , m_pool(pool)
    , m_state(std::make_shared<State>())
{
}

LoginShellPath::LoginShellPath(std::filesystem::path shell, WorkerPool& pool, Captured captured)
    : LoginShellPath(std::move(shell), pool)
{
    // Setting primed makes prime() return at once; a nullopt path stands for a capture that
    // failed.
    m_state->primed = true;
    m_state->captured = std::move(captured.path);
}

std::filesystem::path LoginShellPath::chooseShell(const std::optional<std::string>& shellVariable)
{
    if (shellVariable && isRunnableFile(*shellVariable))
        return *shellVariable;
    if (auto shell = passwordShell(); shell && isRunnableFile(*shell))
        return *shell;
    if (isRunnableFile("/bin/zsh"))
        return "/bin/zsh";
    return "/bin/sh";
}

std::optional<std::string> LoginShellPath::runMarked(const std::filesystem::path& shell, const std::string& command,
                                                     std::chrono::milliseconds timeout)
{
    Subprocess::Options options;
    options.executable = shell;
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
    // Example: for "motd<<TOVI-PATH>>/usr/bin:/bin<<TOVI-PATH>>", first is 4, begin is 4 + 13 = 17
    // and last is 30, so the candidate is the 13 bytes "/usr/bin:/bin".
    const std::size_t last = out.rfind(kMarker);
    if (first == std::string::npos || last == std::string::npos)
        return std::nullopt;
    const std::size_t begin = first + kMarker.size();
    // With a single marker, first equals last, so last falls below begin and the output is
    // rejected.
    if (last < begin)
        return std::nullopt;
    std::string candidate = out.substr(begin, last - begin);
    if (candidate.find('/') == std::string::npos)
        return std::nullopt;
    return candidate;
}

void LoginShellPath::prime()
{
    {
        std::lock_guard lock(m_state->lock);
        // The flag is set under the lock before the work is queued, so only the first caller
        // starts a capture and a failed one is never retried.
        if (std::exchange(m_state->primed, true))
            return;
    }
    // The task copies the shared State and the shell path rather than using this, so it stays
    // valid without this object.
    m_pool.async([state = m_state, shell = m_shell] {
        std::optional<std::string> result = runMarked(shell, kCaptureCommand);
        {
            std::lock_guard lock(state->lock);
            // A failure is stored too, as nullopt, so entries() returns an empty list from then
            // on.
            state->captured = result;
        }
        if (!result)
            files::logLine("tovi-daemon: login-shell PATH capture failed; using static fallback");
        else
            files::logLine("tovi-daemon: login-shell PATH captured (" + std::to_string(splitPath(*result).size())
                               + " entries)",
                           LineSink::Level::info);
    });
}

std::vector<std::string> LoginShellPath::entries() const
{
    std::optional<std::string> copy;
    {
        std::lock_guard lock(m_state->lock);
        // Only the string is copied under the lock; splitting happens outside it.
        copy = m_state->captured;
    }
    return copy ? splitPath(*copy) : std::vector<std::string>{};
}

std::optional<std::string> LoginShellPath::whichClaude() const { return whichClaude(m_shell); }

std::optional<std::string> LoginShellPath::whichClaude(const std::filesystem::path& shell)
{
    std::optional<std::string> candidate = runMarked(shell, kWhichClaudeCommand);
    if (!candidate)
        return std::nullopt;
    // Surrounding whitespace is trimmed before the path is checked for an executable file.
    std::string path(text::trimBytes(*candidate, " \t\n\r\v\f"));
    if (path.empty() || !isRunnableFile(path))
        return std::nullopt;
    return path;
}

} // namespace tovi

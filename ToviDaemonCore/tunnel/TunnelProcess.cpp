/*
 * start() finds the tool through the configured locator, launches it under the state lock and
 * stores it. Its reader threads then feed ingest(), and its exit thread calls handleExit().
 * ingest() rebuilds whole UTF-8 text per stream under the ingest lock and searches it for the
 * public URL. Once the URL is found, ingest() moves the state from starting to running and reports
 * the URL. handleExit() lets the last output drain, parks the finished process and records a
 * failure unless a stop came first.
 */
#include "tunnel/TunnelProcess.hpp"

#include "platform/Subprocess.hpp"
#include "platform/Text.hpp"

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi {
namespace {

// How long the exit handler waits for the tool's last output to be read.
constexpr std::chrono::seconds kFinalOutputWait{1};

// The characters a host may contain here are ASCII letters, digits, dot, underscore and hyphen.
bool isHostCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool isExecutableFile(const std::filesystem::path& path)
{
    // stat follows symbolic links, so a link to an executable counts; S_ISREG rejects folders, and
    // access() checks execute permission for this process.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path runningProgramFolder()
{
    std::error_code error;
    // If reading the running binary's link fails, the folder comes back empty and
    // cloudflaredCandidates() leaves it out.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

} // namespace

// Default Options leave locate empty, so start() on an object built this way always ends in the
// not-found failed state.
TunnelProcess::TunnelProcess(std::int64_t port, Callback onURLAssigned, Callback logHook)
    : TunnelProcess(port, std::move(onURLAssigned), std::move(logHook), Options{})
{
}

TunnelProcess::TunnelProcess(std::int64_t port, Callback onURLAssigned, Callback logHook, Options options)
    : m_port(port)
    , m_onURLAssigned(std::move(onURLAssigned))
    , m_logHook(std::move(logHook))
    , m_options(std::move(options))
{
}

TunnelProcess::~TunnelProcess()
{
    std::unique_ptr<Subprocess> running;
    std::unique_ptr<Subprocess> exited;
    {
        std::lock_guard lock(m_stateLock);
        // Setting stopped first means an exit handled during teardown records no failure.
        m_state = State::stopped();
        running = std::move(m_process);
        exited = std::move(m_exited);
    }
    // Outside the lock: these wait for callbacks that may still need it. A tool still running is
    // killed rather than left to hold a tunnel nobody watches.
    running.reset();
    exited.reset();
}

void TunnelProcess::start()
{
    std::unique_ptr<Subprocess> previous;
    {
        std::lock_guard lock(m_stateLock);
        // A process whose exit has not yet been handled makes start() a no-op.
        if (m_process)
            return;
        previous = std::move(m_exited);
    }
    // The previous run's process is destroyed outside the lock, because its teardown may wait on
    // callbacks that take that lock.
    previous.reset();

    const std::optional<std::filesystem::path> executable = m_options.locate ? m_options.locate() : std::nullopt;
    if (!executable) {
        std::lock_guard lock(m_stateLock);
        m_state = State::failed("cloudflared binary not found (looked alongside executable, common paths, and PATH)");
        return;
    }

    {
        std::lock_guard lock(m_ingestLock);
        // Clearing the captured URL and both stream buffers lets the new run report its own URL,
        // with no partial text left from an earlier run.
        m_capturedURL.reset();
        m_output = {};
        m_error = {};
    }

    Subprocess::Options options;
    options.executable = *executable;
    options.arguments = {"tunnel",          "--url",     "http://127.0.0.1:" + std::to_string(m_port),
                         "--no-autoupdate", "--metrics", "127.0.0.1:0",
                         "--loglevel",      "info"};
    options.input = Subprocess::Input::null;
    options.output = Subprocess::Output::pipe;
    options.error = Subprocess::Output::pipe;
    // Its own group, so stopping it also reaches anything it started.
    options.group = Subprocess::Group::own;
    Subprocess::Callbacks callbacks;
    callbacks.onOutput = [this](std::string_view chunk) { ingest(Stream::output, chunk); };
    callbacks.onError = [this](std::string_view chunk) { ingest(Stream::error, chunk); };
    callbacks.onExit = [this](ExitStatus status) { handleExit(status); };
    auto process = std::make_unique<Subprocess>(std::move(options), std::move(callbacks));

    std::unique_ptr<Subprocess> unlaunched;
    {
        // Launched under the lock, so the exit handler and stop() always find it stored.
        std::lock_guard lock(m_stateLock);
        // This is checked again because another start() may have stored a process since the first
        // check.
        if (m_process)
            return;
        m_state = State::starting();
        if (auto launched = process->start(); launched) {
            m_process = std::move(process);
        } else {
            // The state keeps the spawn error, and the unlaunched process is destroyed at return,
            // after the lock is released.
            m_state = State::failed("spawn failed: " + launched.error().message);
            unlaunched = std::move(process);
        }
    }
}

void TunnelProcess::stop()
{
    std::lock_guard lock(m_stateLock);
    // Stopped is set before the signal, so handleExit() and ingest() both see the stop and keep
    // it.
    m_state = State::stopped();
    // kill() only sends the signal; the process's callbacks never hold its lock while calling us.
    if (m_process)
        m_process->kill(SIGTERM);
}

TunnelProcess::State TunnelProcess::state() const
{
    std::lock_guard lock(m_stateLock);
    return m_state;
}

std::optional<std::string> TunnelProcess::assignedURL() const
{
    std::lock_guard lock(m_stateLock);
    // Only the running state carries a URL; a failed state's text is a reason.
    if (m_state.kind() != State::Kind::running)
        return std::nullopt;
    return m_state.text();
}

void TunnelProcess::ingest(Stream stream, std::string_view bytes)
{
    std::string piece;
    std::optional<std::string> found;
    {
        std::lock_guard lock(m_ingestLock);
        StreamIngest& ingest = stream == Stream::output ? m_output : m_error;
        ingest.carry.append(bytes);
        // Example: if a read ends with two bytes of a three-byte character, those two bytes stay
        // in carry until the next read completes it.
        const std::size_t complete = text::completeUtf8Prefix(ingest.carry);
        piece = ingest.carry.substr(0, complete);
        ingest.carry.erase(0, complete);
        // An empty piece means only part of a character has arrived, so there is nothing to log or
        // search yet.
        if (piece.empty() || !text::isValidUtf8(piece))
            return; // a read that is not UTF-8 is dropped whole
        // Once the URL is captured, later output is only logged and is never buffered or searched.
        if (!m_capturedURL) {
            std::string& buffer = ingest.buffer;
            buffer += piece;
            found = findTunnelURL(buffer, m_options.quickTunnelDomain);
            if (found) {
                // Both buffers are emptied because no further search happens in this run.
                m_capturedURL = found;
                m_output.buffer.clear();
                m_error.buffer.clear();
            } else if (buffer.size() > kMaxIngestBytes) {
                // Keep the tail, so a URL whose beginning just arrived can still be completed.
                std::size_t cut = buffer.size() - kKeptIngestBytes;
                // Example: a 32,001-byte buffer is cut at 24,001, keeping 8,000 bytes. Fewer are
                // kept if the cut moves past continuation bytes (10xxxxxx), so the tail always
                // starts on a character.
                while (cut < buffer.size() && (static_cast<unsigned char>(buffer[cut]) & 0xC0) == 0x80)
                    ++cut;
                buffer.erase(0, cut);
            }
        }
    }

    // The hook runs outside both locks and receives every decoded piece, including the one that
    // holds the URL.
    if (m_logHook)
        m_logHook(piece);
    if (!found)
        return;
    {
        std::lock_guard lock(m_stateLock);
        // A stop that came first stays in force.
        if (m_state.kind() != State::Kind::starting)
            return;
        m_state = State::running(*found);
    }
    // The URL is reported at most once per start, because m_capturedURL stops further matches.
    if (m_onURLAssigned)
        m_onURLAssigned(*found);
}

void TunnelProcess::handleExit(ExitStatus status)
{
    Subprocess* process = nullptr;
    {
        std::lock_guard lock(m_stateLock);
        // Only the pointer is taken under the lock; waiting while holding it would block stop()
        // and state() for up to a second.
        process = m_process.get();
    }
    // The last words before an exit usually say why; let the readers hand them over first.
    // Only this handler and the destructor (which waits for it) release m_process.
    if (process)
        process->finishOutput(std::chrono::steady_clock::now() + kFinalOutputWait);

    std::lock_guard lock(m_stateLock);
    // Moving the process out of m_process lets a later start() launch again, since start() only
    // checks m_process.
    if (m_process)
        m_exited = std::move(m_process);
    // Example: exit code 1 without an earlier stop gives failed with "status 1", but after stop()
    // or the destructor the state stays stopped.
    if (m_state.kind() != State::Kind::stopped)
        m_state = State::failed("cloudflared exited (status " + std::to_string(status.code) + ")");
}

std::optional<std::filesystem::path> TunnelProcess::locateCloudflared(const std::filesystem::path& home,
                                                                      std::string_view pathVariable)
{
    return firstExecutable(cloudflaredCandidates(runningProgramFolder(), home, pathVariable));
}

std::vector<std::filesystem::path> TunnelProcess::cloudflaredCandidates(const std::filesystem::path& programFolder,
                                                                        const std::filesystem::path& home,
                                                                        std::string_view pathVariable)
{
    std::vector<std::filesystem::path> candidates;
    if (!programFolder.empty())
        candidates.push_back(programFolder / "cloudflared");
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"})
        candidates.push_back(std::filesystem::path(folder) / "cloudflared");
    if (!home.empty())
        candidates.push_back(home / ".local/bin/cloudflared");
    // Relative entries would make the answer depend on the daemon's working folder.
    while (!pathVariable.empty()) {
        // Example: "/usr/bin::bin:/opt/x" adds /usr/bin/cloudflared and /opt/x/cloudflared. The
        // empty and relative entries are skipped, and folders already listed are kept again.
        const std::size_t colon = pathVariable.find(':');
        const std::string_view entry = pathVariable.substr(0, colon);
        if (!entry.empty() && entry.front() == '/')
            candidates.push_back(std::filesystem::path(entry) / "cloudflared");
        if (colon == std::string_view::npos)
            break;
        pathVariable.remove_prefix(colon + 1);
    }
    return candidates;
}

std::optional<std::filesystem::path> TunnelProcess::firstExecutable(const std::vector<std::filesystem::path>& candidates)
{
    // Order decides the result: the earliest executable candidate wins.
    for (const std::filesystem::path& candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// This search matches the free findTunnelURL, and it is the one ingest() reaches by name lookup
// inside the class.
std::optional<std::string> TunnelProcess::findTunnelURL(std::string_view text, std::string_view domain)
{
    constexpr std::string_view kScheme = "https://";
    const std::string suffix = "." + std::string(domain);
    std::size_t from = 0;
    for (std::size_t start; (start = text.find(kScheme, from)) != std::string_view::npos;) {
        const std::size_t hostBegin = start + kScheme.size();
        std::size_t runEnd = hostBegin;
        while (runEnd < text.size() && isHostCharacter(text[runEnd]))
            ++runEnd;
        // Like a greedy pattern: the longest host part that is still followed by the domain.
        for (std::size_t end = runEnd; end > hostBegin; --end) {
            // end never passes runEnd, which is at most the text's size, so compare() cannot
            // throw; a suffix that would run past the text compares unequal.
            if (text.compare(end, suffix.size(), suffix) == 0)
                return std::string(text.substr(start, end + suffix.size() - start));
        }
        from = hostBegin;
    }
    return std::nullopt;
}

} // namespace tovi

#include "run/Dispatcher.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/Files.hpp"
#include "platform/ProcessGroups.hpp"
#include "platform/ProcessStat.hpp"
#include "platform/Split.hpp"
#include "platform/Subprocess.hpp"
#include "platform/Text.hpp"
#include "platform/Trim.hpp"
#include "run/LoginShellPath.hpp"
#include "run/OutputLines.hpp"

namespace tovi {

namespace {

constexpr const char* kDefaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr std::size_t kSummaryLimit = 80;
constexpr std::size_t kSummaryKept = 77;

// Orders runs of digits by their value, so v9.1.0 < v18.2.0 < v20.11.1.
bool naturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
                ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
                ++endB;
            std::string_view runA(a.data() + i, endA - i), runB(b.data() + j, endB - j);
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            if (runA.size() != runB.size())
                return runA.size() < runB.size();
            if (runA != runB)
                return runA < runB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

std::optional<std::string> newestNvmBin(const std::filesystem::path& home)
{
    const std::filesystem::path root = home / ".nvm/versions/node";
    std::error_code error;
    std::filesystem::directory_iterator it(root, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> versions;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == 'v')
            versions.push_back(std::move(name));
    }
    if (versions.empty())
        return std::nullopt;
    std::sort(versions.begin(), versions.end(), naturalLess);
    return root.string() + "/" + versions.back() + "/bin";
}

std::string absoluteExecutable(const std::string& claudeBin)
{
    if (claudeBin.empty())
        return claudeBin;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(claudeBin, error);
    return error ? claudeBin : absolute.string();
}

std::string doneData(std::int32_t code) { return "{\"code\":" + std::to_string(code) + "}"; }

std::string leftOutLineText(std::uint64_t bytes)
{
    return "Tovi left out an output line of " + std::to_string(bytes) + " bytes: longer than a stream event can carry.";
}

constexpr const char* kRunSupervisorName = "tovi-run-supervisor";
// What the supervisor gives its unit between SIGTERM and SIGKILL; the same when this process has to
// end the unit itself.
constexpr std::chrono::milliseconds kUnitGrace{2000};

void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// One native int from the supervisor's report pipe; the errno of the failed read, or ECHILD at
// the pipe's end, when none came whole.
tl::expected<int, int> readReportValue(int fd)
{
    int value = 0;
    if (!processstat::readInt(fd, value))
        return tl::unexpected(errno == 0 ? ECHILD : errno);
    return value;
}

// The supervisor's start report: 0 and the tool's process group once the tool runs, else the
// errno of its failed start; an errno of its own when the report cannot be read.
int readStartReport(int fd, pid_t& toolGroup)
{
    const tl::expected<int, int> started = readReportValue(fd);
    if (!started)
        return started.error();
    if (*started != 0)
        return *started;
    const tl::expected<int, int> group = readReportValue(fd);
    if (!group)
        return group.error();
    toolGroup = static_cast<pid_t>(*group);
    return 0;
}

ExitStatus decodeWaitStatus(int status)
{
    if (WIFSIGNALED(status))
        return ExitStatus{WTERMSIG(status), true};
    return ExitStatus{WIFEXITED(status) ? WEXITSTATUS(status) : -1, false};
}

} // namespace

struct Dispatcher::Table {
    std::mutex liveLock;
    std::map<std::uint64_t, std::shared_ptr<Run>> liveProcesses;
    std::uint64_t nextId = 1;
    bool ending = false; // endLiveRuns() was called: every run is ended as soon as it has started
};

// One started tool. Its subprocess's callbacks hold it; it lets go of the subprocess at the end
// of its termination work, which ends the cycle.
struct Dispatcher::Run {
    std::shared_ptr<SSESink> sink;
    ExitHandler onExit;
    CompletionHook onComplete; // the dispatcher's, copied: the run may outlive it
    std::string promptSummary;
    std::string cwd;
    Subprocess::Clock::time_point startedAt;
    std::weak_ptr<Table> table;
    std::uint64_t id = 0;
    std::unique_ptr<Subprocess> process;
    // The control pipe's writing end: closing it asks the supervisor to end the unit.
    std::atomic<int> control{-1};
    // Set before the launch is decided: the report pipe's reading end (non-blocking), where the
    // supervisor's end report arrives, and the tool's process group.
    int report = -1;
    pid_t toolGroup = 0;

    ~Run()
    {
        endUnit();
        closeDescriptor(report);
    }

    // Whether the supervisor started the tool; the termination work waits for the answer.
    enum class Launch { pending, started, failed };
    std::mutex launchLock;
    std::condition_variable launchDecided;
    Launch launch = Launch::pending;

    // The run lock: guards the standard-output lines and the error tail, never held around a sink.
    std::mutex lock;
    OutputLines outputLines{kMaxOutputLineFrameBytes};
    std::string errorTail; // error-output bytes of a character not yet complete

    void onOutput(std::string_view chunk);
    void sendLines(const std::vector<OutputLines::Line>& lines);
    void onError(std::string_view chunk);
    void onTerminated(ExitStatus status);
    void decideLaunch(Launch outcome)
    {
        {
            std::lock_guard guard(launchLock);
            launch = outcome;
        }
        launchDecided.notify_all();
    }
    void endUnit()
    {
        if (const int fd = control.exchange(-1); fd >= 0)
            ::close(fd);
    }
};

void Dispatcher::Run::onOutput(std::string_view chunk)
{
    std::vector<OutputLines::Line> lines;
    {
        std::lock_guard guard(lock);
        // Lines are cut at line-feed bytes first, so a character split across reads is whole again.
        outputLines.add(chunk, lines);
    }
    sendLines(lines);
}

// Each line as an unnamed event; in place of a line left out, a "stderr" event that says so.
void Dispatcher::Run::sendLines(const std::vector<OutputLines::Line>& lines)
{
    for (const OutputLines::Line& line : lines) {
        if (line.text)
            sink->writeSSE(std::nullopt, *line.text);
        else
            sink->writeSSE("stderr", jsonString(leftOutLineText(line.bytes)));
    }
}

void Dispatcher::Run::onError(std::string_view chunk)
{
    std::string complete;
    {
        std::lock_guard guard(lock);
        errorTail.append(chunk);
        const std::size_t cut = text::completeUtf8Prefix(errorTail);
        complete = errorTail.substr(0, cut);
        errorTail.erase(0, cut);
    }
    if (complete.empty())
        return; // only the first bytes of a character so far: wait for the rest
    sink->writeSSE("stderr", jsonString(text::isValidUtf8(complete) ? std::string_view(complete) : "<binary>"));
}

void Dispatcher::Run::onTerminated(ExitStatus status)
{
    {
        std::unique_lock guard(launchLock);
        launchDecided.wait(guard, [this] { return launch != Launch::pending; });
        if (launch == Launch::failed)
            return; // dispatch() reports the failure and lets go of the subprocess
    }
    // The supervisor ends only once the tool and every process of its unit are gone, and then
    // reports the tool's status. Without that report it was ended early (a tool that killed it by
    // name): the tool's process group, which holds the tool and the jobs that stayed with it, is
    // ended from here before the exit work. The keeper is in the supervisor's own group.
    endUnit();
    const tl::expected<int, int> toolEnd = readReportValue(report);
    closeDescriptor(report);
    if (toolEnd) {
        status = decodeWaitStatus(*toolEnd);
    } else {
        files::logLine("[dispatcher] run supervisor ended before its run, status=" + std::to_string(status.code)
                       + (status.signaled ? " (signal)" : "") + "; ending the tool's process group");
        processgroups::end(process->pid(), kUnitGrace);
        if (!processgroups::end(toolGroup, kUnitGrace))
            files::logLine("[dispatcher] processes of the tool's group " + std::to_string(toolGroup) + " outlived SIGKILL");
    }
    const std::int32_t code = status.code;
    files::logLine("[dispatcher] claude exited, status=" + std::to_string(code), LineSink::Level::debug);

    // Every line the tool wrote comes before "done"; a process outside the unit that still holds
    // the pipes gets kOutputGrace, then what the pipes already hold is read and they are closed.
    process->finishOutput(Subprocess::Clock::now() + kOutputGrace);

    std::vector<OutputLines::Line> lastLine;
    std::string restOfError;
    {
        std::lock_guard guard(lock);
        outputLines.finish(lastLine);
        restOfError = std::exchange(errorTail, {});
    }
    if (!restOfError.empty())
        sink->writeSSE("stderr", jsonString("<binary>"));
    sendLines(lastLine);

    if (onExit) {
        try {
            onExit(code);
        } catch (const std::exception& error) {
            files::logLine(std::string("tovi-daemon: run exit work failed: ") + error.what());
        } catch (...) {
            files::logLine("tovi-daemon: run exit work failed");
        }
    }
    sink->writeSSE("done", doneData(code));
    sink->finish();

    std::shared_ptr<Run> keepAlive; // this run may be the table's last reference to itself
    if (std::shared_ptr<Table> live = table.lock()) {
        std::lock_guard guard(live->liveLock);
        if (auto it = live->liveProcesses.find(id); it != live->liveProcesses.end()) {
            keepAlive = std::move(it->second);
            live->liveProcesses.erase(it);
        }
    }

    if (const CompletionHook& hook = onComplete) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Subprocess::Clock::now() - startedAt);
        DispatchCompletion completion{promptSummary, code, cwd, static_cast<std::int64_t>(elapsed.count())};
        if (std::optional<RunArchiveFailure> failure = sink->archiveFailure()) {
            completion.archived = false;
            completion.noteTitle = std::move(failure->noteTitle);
            completion.archiveError = std::move(failure->reason);
        }
        try {
            hook(completion);
        } catch (const std::exception& error) {
            files::logLine(std::string("tovi-daemon: dispatch-complete hook failed: ") + error.what());
        } catch (...) {
            files::logLine("tovi-daemon: dispatch-complete hook failed");
        }
    }

    // Letting go of the subprocess here (on its own waiter thread) frees its callbacks, and with
    // them the last references to this run once this thread ends.
    std::unique_ptr<Subprocess> finished = std::move(process);
}

Dispatcher::Dispatcher(Config config, const LoginShellPath& loginShell, std::string runSupervisor,
                       Subprocess::EnvironmentSource environment, CompletionHook onComplete)
    : m_config(std::move(config))
    , m_loginShell(loginShell)
    , m_runSupervisor(std::move(runSupervisor))
    , m_environment(std::move(environment))
    , m_onComplete(std::move(onComplete))
    , m_table(std::make_shared<Table>())
{
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::dispatch(const std::string& prompt, const std::string& cwd, const std::optional<std::string>& sessionId,
                          const std::vector<std::string>& extraDirs, const std::optional<std::string>& artifactsDir,
                          std::shared_ptr<SSESink> sink, ExitHandler onExit)
{
    auto run = std::make_shared<Run>();
    run->sink = std::move(sink);
    run->onExit = std::move(onExit);
    run->onComplete = m_onComplete;
    run->promptSummary = promptSummary(prompt);
    run->cwd = cwd;
    run->table = m_table;

    const std::string executable = absoluteExecutable(m_config.claudeBin);
    Invocation call = invocation(prompt, sessionId, extraDirs, artifactsDir);
    Subprocess::Options options;
    // The supervisor starts the tool (its first argument) with the arguments after it, in the
    // working folder and environment it got itself.
    options.executable = m_runSupervisor;
    options.arguments.push_back(executable);
    options.arguments.insert(options.arguments.end(), std::make_move_iterator(call.arguments.begin()),
                             std::make_move_iterator(call.arguments.end()));
    options.workingDirectory = cwd;
    // A bare command name has no folder of its own for PATH (the daemon's folder must not get in).
    options.environment = claudeEnvironment(m_config.claudeBin.find('/') == std::string::npos ? m_config.claudeBin
                                                                                              : executable,
                                            m_loginShell.entries(), m_environment(), m_config.homeFolder);
    if (artifactsDir && !artifactsDir->empty())
        (*options.environment)["TOVI_ARTIFACTS_DIR"] = *artifactsDir;
    if (call.standardInput) {
        options.input = Subprocess::Input::bytes;
        options.inputBytes = std::move(*call.standardInput);
    }
    options.output = Subprocess::Output::pipe;
    options.error = Subprocess::Output::pipe;
    // Out of the daemon's session, so a terminal's signals reach the daemon, never the run.
    options.group = Subprocess::Group::session;
    // A supervisor stopped (by a tool that found it) would hold its run forever.
    options.continueWhenStopped = true;

    auto failLaunch = [&](const std::string& message) {
        {
            std::lock_guard guard(m_table->liveLock);
            m_table->liveProcesses.erase(run->id);
        }
        run->decideLaunch(Run::Launch::failed);
        run->endUnit();
        // The callbacks of a subprocess that never ran (or whose supervisor gave up) hold the run;
        // they go with it.
        std::unique_ptr<Subprocess> failed = std::move(run->process);
        failed.reset();
        run->sink->writeSSE("stderr", jsonString("spawn failed: " + message));
        run->sink->writeSSE("done", doneData(-1));
        run->sink->finish();
    };

    // Both pipes are close-on-exec here: only the supervisor gets an end, as descriptor 3 or 4.
    int controlPipe[2] = {-1, -1};
    int reportPipe[2] = {-1, -1};
    if (::pipe2(controlPipe, O_CLOEXEC) != 0 || ::pipe2(reportPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int* fd : {&controlPipe[0], &controlPipe[1], &reportPipe[0], &reportPipe[1]})
            closeDescriptor(*fd);
        failLaunch(std::strerror(error));
        return;
    }
    options.passDescriptors = {controlPipe[0], reportPipe[1]};
    run->control = controlPipe[1];

    run->startedAt = Subprocess::Clock::now();
    Subprocess::Callbacks callbacks;
    callbacks.onOutput = [run](std::string_view chunk) { run->onOutput(chunk); };
    callbacks.onError = [run](std::string_view chunk) { run->onError(chunk); };
    callbacks.onExit = [run](ExitStatus status) { run->onTerminated(status); };
    run->process = std::make_unique<Subprocess>(std::move(options), std::move(callbacks));

    // Entered before the launch so the termination work, which may come at once, finds it.
    {
        std::lock_guard guard(m_table->liveLock);
        run->id = m_table->nextId++;
        m_table->liveProcesses.emplace(run->id, run);
    }
    auto started = run->process->start();
    closeDescriptor(controlPipe[0]);
    closeDescriptor(reportPipe[1]);
    if (!started) {
        closeDescriptor(reportPipe[0]);
        if (::access(m_runSupervisor.c_str(), X_OK) != 0)
            failLaunch("cannot run " + m_runSupervisor + ": " + started.error().message);
        else
            failLaunch(started.error().message);
        return;
    }
    const int report = readStartReport(reportPipe[0], run->toolGroup);
    if (report != 0) {
        closeDescriptor(reportPipe[0]);
        failLaunch(std::strerror(report));
        return;
    }
    // The end report is read once the supervisor has been reaped: whatever it wrote is there then.
    ::fcntl(reportPipe[0], F_SETFL, O_NONBLOCK);
    run->report = reportPipe[0];
    run->decideLaunch(Run::Launch::started);
    // An end asked for while the tool was being started could not reach it yet.
    std::lock_guard guard(m_table->liveLock);
    if (m_table->ending)
        run->endUnit();
}

Dispatcher::Environment Dispatcher::claudeEnvironment(const std::string& claudeBin,
                                                      const std::vector<std::string>& loginShellEntries,
                                                      Environment inherited, const std::filesystem::path& homeFolder)
{
    Environment environment = std::move(inherited);
    // The tool and everything it runs see the run's files, never the daemon's credentials.
    environment.erase("TOVI_DAEMON_TOKEN");
    environment.erase("TOVI_ALT_TOKEN");

    const std::string home = homeFolder.string();
    std::vector<std::string> fixed;
    if (const std::size_t slash = claudeBin.rfind('/'); slash != std::string::npos)
        fixed.push_back(claudeBin.substr(0, slash));
    fixed.push_back(home + "/.local/bin");
    fixed.push_back("/opt/homebrew/bin");
    fixed.push_back("/usr/local/bin");
    if (auto nvm = newestNvmBin(home))
        fixed.push_back(*nvm);

    std::vector<std::string> ordered = loginShellEntries;
    for (const std::string& folder : fixed) {
        std::error_code error;
        if (!folder.empty() && std::filesystem::exists(folder, error))
            ordered.push_back(folder);
    }
    const auto inheritedEntry = environment.find("PATH");
    const std::string inheritedPath = inheritedEntry != environment.end() ? inheritedEntry->second : kDefaultPath;
    for (std::string_view piece : text::splitNonEmpty(inheritedPath, ':'))
        ordered.emplace_back(piece);

    std::vector<std::string> unique;
    for (std::string& entry : ordered) {
        if (!entry.empty() && std::find(unique.begin(), unique.end(), entry) == unique.end())
            unique.push_back(std::move(entry));
    }
    std::string path;
    for (const std::string& entry : unique) {
        if (!path.empty())
            path += ':';
        path += entry;
    }
    environment["PATH"] = path;
    return environment;
}

Dispatcher::Invocation Dispatcher::invocation(const std::string& prompt, const std::optional<std::string>& sessionId,
                                              const std::vector<std::string>& extraDirs,
                                              const std::optional<std::string>& artifactsDir)
{
    Invocation call;
    call.arguments = {"-p", "--output-format=stream-json", "--verbose"};
    if (sessionId && !sessionId->empty()) {
        call.arguments.push_back("--resume");
        call.arguments.push_back(*sessionId);
    }
    for (const std::string& folder : extraDirs) {
        if (folder.empty())
            continue;
        call.arguments.push_back("--add-dir");
        call.arguments.push_back(folder);
    }
    if (artifactsDir && !artifactsDir->empty()) {
        call.arguments.push_back("--add-dir");
        call.arguments.push_back(*artifactsDir);
    }
    // An argument ends at its first NUL: the rest of the prompt (the deliverables paragraph too)
    // would be lost, so each NUL becomes U+FFFD. The archive keeps the prompt as it was sent.
    std::string text;
    text.reserve(prompt.size());
    for (char c : prompt) {
        if (c == '\0')
            text += "\xEF\xBF\xBD";
        else
            text.push_back(c);
    }
    // A long prompt would pass the kernel's limit for one argument; a prompt that looks like an
    // option must stay the prompt, hence the end-of-options marker before it.
    if (text.size() > kMaxPromptArgumentBytes) {
        call.standardInput = std::move(text);
    } else {
        call.arguments.push_back("--");
        call.arguments.push_back(std::move(text));
    }
    return call;
}

std::string Dispatcher::promptSummary(std::string_view prompt)
{
    std::string_view first;
    std::size_t start = 0;
    while (start <= prompt.size()) {
        const std::size_t end = std::min(prompt.find_first_of("\r\n", start), prompt.size());
        const std::string_view piece = text::trimSpacesAndTabs(prompt.substr(start, end - start));
        if (!piece.empty()) {
            first = piece;
            break;
        }
        start = end + 1;
    }
    if (first.empty())
        return {};
    const std::string line = text::sanitizeUtf8(first);
    if (text::graphemeCount(line) <= kSummaryLimit)
        return line;
    return text::graphemePrefix(line, kSummaryKept) + "\u2026";
}

std::string Dispatcher::jsonString(std::string_view input)
{
    const std::string valid = text::sanitizeUtf8(input);
    std::string out;
    out.reserve(valid.size() + 2);
    out += '"';
    for (const char c : valid) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::size_t Dispatcher::endLiveRuns()
{
    std::lock_guard guard(m_table->liveLock);
    m_table->ending = true;
    for (const auto& [id, run] : m_table->liveProcesses) {
        run->endUnit();
        // A stopped supervisor would read the request only once it runs again.
        if (run->process)
            run->process->kill(SIGCONT);
    }
    return m_table->liveProcesses.size();
}

std::string Dispatcher::findRunSupervisor()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return findRunSupervisor(error ? std::filesystem::path() : self);
}

std::string Dispatcher::findRunSupervisor(const std::filesystem::path& executable)
{
    if (executable.empty())
        return kRunSupervisorName;
    std::error_code error;
    const std::filesystem::path beside = executable.parent_path() / kRunSupervisorName;
    const std::filesystem::path installed = executable.parent_path().parent_path() / "libexec" / "tovi"
                                            / kRunSupervisorName;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed.string();
    return beside.string();
}

std::size_t Dispatcher::liveRunCountForTesting() const
{
    std::lock_guard guard(m_table->liveLock);
    return m_table->liveProcesses.size();
}

} // namespace tovi

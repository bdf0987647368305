#pragma once
// Runs `cloudflared` as a child process that opens a quick tunnel to the daemon's loopback port,
// watches its output for the tunnel's public https URL and reports that URL once per start; every
// piece of the tool's output also goes to the log callback. Both callbacks run on the child's
// reader threads (standard output and error on separate ones), never under a lock, and must not
// destroy this object. Nothing blocks except the destructor, which kills a tool still running and
// waits for the reader and exit threads.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class Subprocess;
struct ExitStatus;

class TunnelProcess {
public:
    class State {
    public:
        enum class Kind { running, failed, stopped, starting };

        static State running(std::string url) { return State(Kind::running, std::move(url)); }
        static State failed(std::string message) { return State(Kind::failed, std::move(message)); }
        static State stopped() { return State(Kind::stopped, {}); }
        static State starting() { return State(Kind::starting, {}); }

        Kind kind() const { return m_kind; }
        // The public URL while running; the reason when failed; empty otherwise.
        const std::string& text() const { return m_text; }

        friend bool operator==(const State&, const State&) = default;

    private:
        State(Kind kind, std::string text)
            : m_kind(kind)
            , m_text(std::move(text))
        {
        }
        Kind m_kind;
        std::string m_text;
    };

    using Callback = std::function<void(const std::string&)>;
    using Locator = std::function<std::optional<std::filesystem::path>()>;

    struct Options {
        // The quick-tunnel service's domain that the public URL ends in.
        std::string quickTunnelDomain = "trycloudflare.com";
        // Where the tool is: locateCloudflared() over the home folder and PATH of the process, bound
        // where the program is wired; none: the tool is not found.
        Locator locate;
    };

    static constexpr std::size_t kMaxIngestBytes = 32'000;
    static constexpr std::size_t kKeptIngestBytes = 8'000;

    TunnelProcess(std::int64_t port, Callback onURLAssigned, Callback logHook);
    TunnelProcess(std::int64_t port, Callback onURLAssigned, Callback logHook, Options options);
    ~TunnelProcess();
    TunnelProcess(const TunnelProcess&) = delete;
    TunnelProcess& operator=(const TunnelProcess&) = delete;

    // Starts the tool unless one is still running; failures end up in state().
    void start();
    // Asks the running tool to terminate (SIGTERM) and returns; its exit keeps the state stopped.
    void stop();
    State state() const;
    // The URL while running, else nullopt.
    std::optional<std::string> assignedURL() const;

    // First executable among cloudflaredCandidates() for this process, `home` and `pathVariable`.
    static std::optional<std::filesystem::path> locateCloudflared(const std::filesystem::path& home,
                                                                  std::string_view pathVariable);
    // In order: next to the running program, /opt/homebrew/bin, /usr/local/bin, /usr/bin,
    // ~/.local/bin, then each absolute PATH entry.
    static std::vector<std::filesystem::path> cloudflaredCandidates(const std::filesystem::path& programFolder,
                                                                    const std::filesystem::path& home,
                                                                    std::string_view pathVariable);
    static std::optional<std::filesystem::path> firstExecutable(const std::vector<std::filesystem::path>& candidates);
    // The first "https://" + [A-Za-z0-9._-]+ + "." + domain in the text (longest such host).
    static std::optional<std::string> findTunnelURL(std::string_view text, std::string_view domain);

private:
    enum class Stream { output, error };

    void ingest(Stream stream, std::string_view bytes);
    void handleExit(ExitStatus status);

    const std::int64_t m_port;
    const Callback m_onURLAssigned;
    const Callback m_logHook;
    const Options m_options;

    // What one output stream has brought that is not yet matched.
    struct StreamIngest {
        std::string carry;  // an unfinished UTF-8 character at the end of the last read
        std::string buffer; // searched for the URL; its own per stream, so a read from the other
                            // stream cannot land inside a URL split across two reads
    };

    // Output of both streams is taken in under one lock.
    std::mutex m_ingestLock;
    StreamIngest m_output;
    StreamIngest m_error;
    std::optional<std::string> m_capturedURL;

    mutable std::mutex m_stateLock; // guards the state and both processes
    State m_state = State::stopped();
    std::unique_ptr<Subprocess> m_process; // the tool until its exit has been handled
    std::unique_ptr<Subprocess> m_exited;  // kept until the next start or our end: its own exit
                                           // thread cannot release it
};

} // namespace tovi

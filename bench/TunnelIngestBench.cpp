// Feeds N MB of ASCII tool output without a URL through TunnelManager::ingest in 4 KiB chunks on
// one core; prints the throughput and the largest buffer seen after a chunk.
// Usage: tovi_tunnel_ingest_bench [megabytes, default 100]
#include "core/ports/ProcessLauncher.hpp"
#include "core/ports/StatusProbe.hpp"
#include "core/reachability/TunnelManager.hpp"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace tovi::app;

// A clock whose monotonic time stays at zero and whose timers only hand out increasing ids without
// ever calling back, so no timed work runs during the feed.
class IdleClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::milliseconds monotonic() const override { return {}; }
    TimerId startTimer(std::chrono::milliseconds, QObject*, std::function<void()>) override { return ++m_next; }
    void cancelTimer(TimerId) override {}

private:
    TimerId m_next = 0;
};

// Answers every status request at once with 0, calling the callback before returning.
class NoProbe final : public StatusProbe {
public:
    void get(const QUrl&, std::chrono::milliseconds, QObject*, std::function<void(int)> done) override { done(0); }
};

// Every launch fails with an error, so no child process is ever started.
class NoLauncher final : public ProcessLauncher {
public:
    tl::expected<std::unique_ptr<ChildProcess>, QString> launch(const QString&, const QStringList&, ChildCallbacks) override
    {
        return tl::unexpected(QStringLiteral("not in the benchmark"));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;

    IdleClock clock;
    NoProbe probe;
    NoLauncher launcher;
    // The log callback discards every message, so logging costs nothing in the timing.
    TunnelManager manager(clock, launcher, probe, nullptr, [](LogLevel, const QString&, const QString&) {}, {});

    // Lines like the tool's own log, without a quick-tunnel URL.
    std::string text;
    // Repeats the sample line until the text reaches 1 MiB (1,048,576 bytes); the last line may
    // take it slightly past that.
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "2026-12-12T17:00:00Z INF Registered tunnel connection connIndex=" + std::to_string(i % 4)
                + " connection=abc location=ams07 protocol=quic ip=198.51.100.7 https://example.com/x\n";
    const std::size_t total = static_cast<std::size_t>(megabytes) * 1'000'000;
    constexpr std::size_t kChunk = 4096;

    std::size_t fed = 0;
    std::size_t largest = 0;
    const auto begin = std::chrono::steady_clock::now();
    while (fed < total) {
        // Taking the offset modulo the text size minus 4096 keeps every 4096-byte slice inside the
        // text, while the slices still start mid-line.
        const std::size_t at = fed % (text.size() - kChunk);
        // Only the last chunk is shorter: 100 MB is 24,414 chunks of 4096 bytes plus 256 bytes.
        const std::size_t n = std::min(kChunk, total - fed);
        manager.ingest(std::string_view(text).substr(at, n));
        largest = std::max(largest, manager.ingestBufferBytes());
        fed += n;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("ingest: %.1f MB in %.3f s = %.1f MB/s; largest buffer after a chunk %zu characters; state %s\n", fed / 1e6,
                seconds, fed / 1e6 / seconds, largest,
                manager.state().kind() == TunnelState::Kind::stopped ? "no URL" : "changed");
    // Exit status 1 when the buffer ever grew past kMaxIngestCharacters after a chunk, so a
    // calling script can fail on it.
    return largest <= TunnelManager::kMaxIngestCharacters ? 0 : 1;
}

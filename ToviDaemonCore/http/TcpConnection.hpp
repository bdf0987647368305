#pragma once
// One accepted TCP connection on its event loop, carrying its HTTPSession. Reads at most 16 times
// per loop turn, writes with non-blocking gathered writes as the socket drains, and owns the
// connection's deadline and repeating tasks. Every member runs on the connection's loop; the
// connection lives as long as an asio operation or timer still refers to it.
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "http/Connection.hpp"

namespace tovi {

class EventLoop;
class HTTPSession;
struct ServerContext;

class TcpConnection final : public Connection, public std::enable_shared_from_this<TcpConnection> {
public:
    static constexpr int kMaxReadsPerTurn = 16;

    TcpConnection(std::shared_ptr<EventLoop> loop, asio::ip::tcp::socket socket);
    ~TcpConnection() override;

    // On the loop: installs the session and starts reading.
    void start(const ServerContext& context);
    // Keeps `slot` (the peer's count of open connections) until this connection is destroyed.
    void holdPeerSlot(std::shared_ptr<void> slot) { m_peerSlot = std::move(slot); }

    std::shared_ptr<LoopExecutor> executor() override;
    bool isOpen() const override { return m_open; }
    std::string peerAddress() const override { return m_peerAddress; }
    void write(std::string bytes) override;
    void writeFrom(std::unique_ptr<BodySource> source, std::function<void(bool complete)> done) override;
    std::size_t pendingOutputBytes() const override { return m_pendingBytes; }
    void setPendingOutputObserver(std::function<void(std::size_t pending)> observer) override
    {
        m_pendingObserver = std::move(observer);
    }
    void pauseReading() override;
    void resumeReading() override;
    void notifyWhenWritten(std::function<void()> drained) override;
    void setWriteStallTimeout(std::chrono::milliseconds timeout) override { m_writeStallTimeout = timeout; }
    void closeAfterWrites() override;
    void closeAfterWritesAndDrain(std::chrono::milliseconds drainFor) override;
    void close() override;
    void setDeadline(std::chrono::milliseconds fromNow) override;
    std::shared_ptr<RepeatingTask> scheduleRepeating(std::chrono::milliseconds firstAfter, std::chrono::milliseconds period,
                                                     std::function<bool()> task) override;

private:
    class Repeating;
    using Clock = std::chrono::steady_clock;

    void armRead();
    void readSome();
    void flush();
    void afterWritesDone();
    void armDeadlineTimer();
    void onDeadline();
    void armStallTimer();
    void pendingChanged();

    const std::shared_ptr<EventLoop> m_loop;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    std::shared_ptr<HTTPSession> m_session;
    std::string m_peerAddress;
    bool m_open = true;
    bool m_readPaused = false;
    bool m_readWaiting = false;
    bool m_peerClosed = false;
    bool m_writeWaiting = false;
    bool m_flushing = false;
    bool m_closeWhenWritten = false;
    bool m_drainWhenWritten = false;
    bool m_draining = false;
    std::chrono::milliseconds m_drainFor{0};
    std::deque<std::string> m_output;
    std::size_t m_frontOffset = 0;
    std::size_t m_pendingBytes = 0;
    std::unique_ptr<BodySource> m_source;
    std::function<void(bool)> m_sourceDone;
    std::chrono::milliseconds m_deadlineLength{0};
    Clock::time_point m_deadline{};
    bool m_deadlineSet = false;
    bool m_timerArmed = false;
    Clock::time_point m_timerAt{};
    std::vector<std::weak_ptr<Repeating>> m_repeating;
    std::function<void()> m_whenWritten;
    // Write progress: a peer that takes nothing for m_writeStallTimeout while output waits is closed.
    std::chrono::milliseconds m_writeStallTimeout{60'000};
    asio::steady_timer m_stallTimer;
    bool m_stallArmed = false;
    Clock::time_point m_lastProgress{};
    bool m_heldLargeBuffers = false; // memory is handed back to the system when it closes
    std::shared_ptr<void> m_peerSlot;
    std::function<void(std::size_t)> m_pendingObserver;
};

} // namespace tovi

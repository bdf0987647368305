#pragma once
// The server's event loops: one thread per processor core, each running its own asio io_context.
// A connection lives on one loop for its whole life. shutdown() closes every connection, refuses
// connections handed to a loop after that, stops each loop's context and joins the threads within
// a bounded time: a loop still busy after the grace period is logged and left behind, so the
// process can always end. Tasks posted to a stopped loop are dropped.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "http/Connection.hpp"

namespace tovi {

class TcpConnection;

class EventLoop final : public LoopExecutor, public std::enable_shared_from_this<EventLoop> {
public:
    EventLoop();
    ~EventLoop() override;

    void post(std::function<void()> task) override;
    asio::io_context& context() { return m_context; }
    bool isCurrent() const { return m_threadId == std::this_thread::get_id(); }

    // Connections of this loop, so shutdown can close them (loop thread only). add() is false once
    // the loop has closed its connections for good: the caller must close that connection.
    [[nodiscard]] bool add(const std::shared_ptr<TcpConnection>& connection);
    void remove(const TcpConnection* connection);
    void closeAll();
    // Bytes the loop's open connections have queued and the sockets have not taken (loop thread).
    std::size_t unsentOutputBytes() const;

    // Scratch space for socket reads: every read on this loop finishes before the next starts.
    std::vector<char>& readBuffer() { return m_readBuffer; }

    // Runs the loop until it is stopped or has nothing left to do. An exception escaping a task is
    // logged with its text and the loop goes on.
    void runOnThisThread();
    // From any thread: closes every connection on the loop, then stops its context.
    void stopAfterClosing();

private:
    asio::io_context m_context{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::mutex m_postMutex;
    bool m_stopped = false;       // guarded by m_postMutex: no task is queued once it is set
    bool m_closedForGood = false; // loop thread only
    std::thread::id m_threadId;
    std::vector<std::weak_ptr<TcpConnection>> m_connections;
    std::vector<char> m_readBuffer;
};

class EventLoopGroup {
public:
    static constexpr std::chrono::milliseconds kStopGrace{3'000};

    // `stopGrace`: how long shutdown() waits for all loops to end.
    explicit EventLoopGroup(std::size_t threads, std::chrono::milliseconds stopGrace = kStopGrace);
    ~EventLoopGroup(); // shutdown()
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    const std::shared_ptr<EventLoop>& loop(std::size_t index) const { return m_loops[index]; }
    const std::shared_ptr<EventLoop>& next(); // round robin
    std::size_t size() const { return m_loops.size(); }

    // Closes every connection, stops every loop and joins the threads; a loop that has not ended
    // within the grace period is logged and its thread detached. Safe to call twice; must not be
    // called from one of the group's own threads.
    void shutdown();

private:
    const std::chrono::milliseconds m_stopGrace;
    std::vector<std::shared_ptr<EventLoop>> m_loops;
    std::vector<std::thread> m_threads;
    std::vector<std::future<void>> m_ended;
    std::atomic<std::size_t> m_next{0};
    std::once_flag m_shutdown;
};

} // namespace tovi

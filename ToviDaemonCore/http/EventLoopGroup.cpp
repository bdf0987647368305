#include "http/EventLoopGroup.hpp"

#include <algorithm>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "http/TcpConnection.hpp"
#include "platform/Files.hpp"

namespace tovi {

EventLoop::EventLoop()
    : m_work(asio::make_work_guard(m_context))
    , m_readBuffer(64 * 1024)
{
    // The loop's reactor (an epoll, an event and a timer descriptor) is made now, while the server
    // starts. Made on first use, it would be made when the listener first hands this loop a socket,
    // and with the process out of descriptors that throws out of the accept loop.
    asio::steady_timer reactorNow(m_context);
}

EventLoop::~EventLoop() = default;

void EventLoop::post(std::function<void()> task)
{
    {
        // Checked and queued under the lock the stop takes: a task either runs before the loop's
        // final stop or is dropped here, never left in a queue nobody runs (where it would keep
        // what it holds, this loop included, alive for good).
        std::lock_guard lock(m_postMutex);
        if (!m_stopped) {
            asio::post(m_context, std::move(task));
            return;
        }
    }
    // Dropped outside the lock: destroying the task may release objects whose destructors post.
}

bool EventLoop::add(const std::shared_ptr<TcpConnection>& connection)
{
    // A socket accepted just before the listener closed may be handed over after closeAll() ran:
    // taking it would keep this loop running for as long as that client stays.
    if (m_closedForGood)
        return false;
    // Forget connections that have gone, so the list stays as long as the live ones.
    if (m_connections.size() >= 64 && m_connections.size() % 64 == 0) {
        std::erase_if(m_connections, [](const std::weak_ptr<TcpConnection>& c) { return c.expired(); });
    }
    m_connections.push_back(connection);
    return true;
}

void EventLoop::remove(const TcpConnection* connection)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(), [connection](const auto& weak) {
        auto c = weak.lock();
        return !c || c.get() == connection;
    });
    if (it != m_connections.end()) {
        std::swap(*it, m_connections.back());
        m_connections.pop_back();
    }
}

void EventLoop::closeAll()
{
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto& weak : connections) {
        if (auto c = weak.lock())
            c->close();
    }
}

std::size_t EventLoop::unsentOutputBytes() const
{
    std::size_t bytes = 0;
    for (const auto& weak : m_connections) {
        if (auto c = weak.lock(); c && c->isOpen())
            bytes += c->pendingOutputBytes();
    }
    return bytes;
}

void EventLoop::runOnThisThread()
{
    m_threadId = std::this_thread::get_id();
    for (;;) {
        try {
            m_context.run();
            break;
        } catch (const std::exception& e) {
            files::logLine(std::string("tovi-daemon: event loop task failed: ") + e.what());
        } catch (...) {
            files::logLine("tovi-daemon: event loop task failed with an unknown exception");
        }
    }
    // A forced stop leaves completions of the closed connections ready but not run; running them
    // now lets go of the connections they hold.
    if (m_context.stopped()) {
        m_context.restart();
        try {
            m_context.poll();
        } catch (...) {
        }
    }
}

void EventLoop::stopAfterClosing()
{
    asio::post(m_context, [self = shared_from_this()] {
        {
            std::lock_guard lock(self->m_postMutex);
            self->m_stopped = true;
        }
        self->m_closedForGood = true;
        self->closeAll();
        self->m_work.reset();
        // Whatever still holds the context (an operation nothing will complete) must not keep the
        // thread: the completions the close pass queued run first, then the loop ends.
        asio::post(self->m_context, [self] { self->m_context.stop(); });
    });
}

EventLoopGroup::EventLoopGroup(std::size_t threads, std::chrono::milliseconds stopGrace)
    : m_stopGrace(stopGrace)
{
    threads = std::max<std::size_t>(threads, 1);
    for (std::size_t i = 0; i < threads; ++i)
        m_loops.push_back(std::make_shared<EventLoop>());
    for (auto& loop : m_loops) {
        std::promise<void> ended;
        m_ended.push_back(ended.get_future());
        m_threads.emplace_back([loop, ended = std::move(ended)]() mutable {
            loop->runOnThisThread();
            ended.set_value();
        });
    }
}

EventLoopGroup::~EventLoopGroup() { shutdown(); }

const std::shared_ptr<EventLoop>& EventLoopGroup::next()
{
    return m_loops[m_next.fetch_add(1, std::memory_order_relaxed) % m_loops.size()];
}

void EventLoopGroup::shutdown()
{
    std::call_once(m_shutdown, [this] {
        for (auto& loop : m_loops)
            loop->stopAfterClosing();
        const auto deadline = std::chrono::steady_clock::now() + m_stopGrace;
        for (std::size_t i = 0; i < m_threads.size(); ++i) {
            if (m_ended[i].wait_until(deadline) == std::future_status::ready) {
                m_threads[i].join();
                continue;
            }
            // Stuck inside a task: nothing more can be done from here without ending the process.
            files::logLine("tovi-daemon: event loop " + std::to_string(i) + " did not stop within "
                           + std::to_string(m_stopGrace.count()) + " ms; leaving it");
            m_loops[i]->context().stop();
            m_threads[i].detach();
        }
        m_threads.clear();
    });
}

} // namespace tovi

#include "http/EventLoopGroup.hpp"

#include <algorithm>

#include <asio/post.hpp>

#include "http/TcpConnection.hpp"

namespace tovi {

EventLoop::EventLoop() : m_work(asio::make_work_guard(m_context)), m_readBuffer(64 * 1024) {}

EventLoop::~EventLoop() = default;

void EventLoop::post(std::function<void()> task)
{
    if (m_stopped.load(std::memory_order_acquire))
        return;
    asio::post(m_context, std::move(task));
}

void EventLoop::add(const std::shared_ptr<TcpConnection>& connection)
{
    // Forget connections that have gone, so the list stays as long as the live ones.
    if (m_connections.size() >= 64 && m_connections.size() % 64 == 0) {
        std::erase_if(m_connections, [](const std::weak_ptr<TcpConnection>& c) { return c.expired(); });
    }
    m_connections.push_back(connection);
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

void EventLoop::runOnThisThread()
{
    m_threadId = std::this_thread::get_id();
    for (;;) {
        try {
            m_context.run();
            return;
        } catch (const std::exception&) {
            // Connection code catches its own failures; anything else must not end the loop.
        }
    }
}

void EventLoop::stopAfterClosing()
{
    asio::post(m_context, [self = shared_from_this()] {
        self->m_stopped.store(true, std::memory_order_release);
        self->closeAll();
        self->m_work.reset();
    });
}

EventLoopGroup::EventLoopGroup(std::size_t threads)
{
    threads = std::max<std::size_t>(threads, 1);
    for (std::size_t i = 0; i < threads; ++i)
        m_loops.push_back(std::make_shared<EventLoop>());
    for (auto& loop : m_loops)
        m_threads.emplace_back([loop] { loop->runOnThisThread(); });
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
        for (auto& thread : m_threads)
            thread.join();
        m_threads.clear();
    });
}

} // namespace tovi

#include "http/ChannelSSESink.hpp"

#include "http/HTTPHandler.hpp"
#include "run/JournalFrame.hpp"

namespace tovi {

ChannelSSESink::ChannelSSESink(std::weak_ptr<HTTPHandler> handler, std::shared_ptr<LoopExecutor> loop)
    : m_handler(std::move(handler))
    , m_loop(std::move(loop))
{
}

// The heartbeat stops by itself once the sink is gone (it holds the sink weakly).
ChannelSSESink::~ChannelSSESink() = default;

std::shared_ptr<ChannelSSESink> ChannelSSESink::start(HTTPHandler& handler, std::chrono::milliseconds heartbeatPeriod)
{
    auto sink = std::make_shared<ChannelSSESink>(handler.weak_from_this(), handler.connection().executor());
    std::weak_ptr<ChannelSSESink> weakSink = sink;
    sink->m_heartbeat = handler.connection().scheduleRepeating(heartbeatPeriod, heartbeatPeriod, [weakSink] {
        auto self = weakSink.lock();
        if (!self || self->m_closed)
            return false;
        auto http = self->m_handler.lock();
        return http && http->writeStreamChunk(": hb\n\n");
    });
    return sink;
}

void ChannelSSESink::writeFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data)
{
    if (!m_active.load(std::memory_order_relaxed))
        return;
    m_loop->post([self = shared_from_this(), text = formatSSEFrame(seq, event, data),
                  replayed = m_replaying.load(std::memory_order_relaxed)] { self->sendOnLoop(text, replayed); });
}

void ChannelSSESink::sendOnLoop(const std::string& payload, bool replayed)
{
    if (m_closed)
        return;
    auto http = m_handler.lock();
    if (!http || !http->writeStreamChunk(payload, replayed))
        m_active.store(false, std::memory_order_relaxed);
}

void ChannelSSESink::finishStream()
{
    m_loop->post([self = shared_from_this()] { self->finishOnLoop(); });
}

void ChannelSSESink::finishOnLoop()
{
    if (m_closed)
        return;
    m_closed = true;
    m_active.store(false, std::memory_order_relaxed);
    if (m_heartbeat) {
        m_heartbeat->cancel();
        m_heartbeat.reset();
    }
    if (auto http = m_handler.lock())
        http->endStream();
}

bool ChannelSSESink::isActive() const { return m_active.load(std::memory_order_relaxed) && !m_handler.expired(); }

} // namespace tovi

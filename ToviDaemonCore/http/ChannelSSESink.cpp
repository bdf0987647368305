/*
 * Moves journal frames from whatever thread writes them onto the connection's loop. writeFrame
 * formats a frame, counts it against the backlog and queues it under the mutex, posting at most
 * one drain task at a time. drainOnLoop takes the whole queue and sends each frame in order.
 * finishOnLoop drains once more before it ends the stream. m_active is the shared stop flag: a
 * refused backlog, a failed write or the finish clears it, and frames written after that are
 * dropped.
 */
#include "http/ChannelSSESink.hpp"

#include "http/HTTPSession.hpp"
#include "run/JournalFrame.hpp"

namespace tovi {

ChannelSSESink::ChannelSSESink(std::weak_ptr<HTTPSession> session, std::shared_ptr<LoopExecutor> loop)
    : m_session(std::move(session))
    , m_loop(std::move(loop))
{
}

// The heartbeat stops by itself once the sink is gone (it holds the sink weakly).
ChannelSSESink::~ChannelSSESink() = default;

std::shared_ptr<ChannelSSESink> ChannelSSESink::start(HTTPSession& session, std::chrono::milliseconds heartbeatPeriod,
                                                      std::shared_ptr<StreamBacklogs::Stream> backlog)
{
    // The session is held weakly so the sink never keeps it alive; every send first checks that it
    // still exists.
    auto sink = std::make_shared<ChannelSSESink>(session.weak_from_this(), session.connection().executor());
    sink->setBacklog(std::move(backlog));
    std::weak_ptr<ChannelSSESink> weakSink = sink;
    // The first beat comes after one full period. Returning false stops the task once the sink is
    // gone or finished, or once a heartbeat write fails.
    sink->m_heartbeat = session.connection().scheduleRepeating(heartbeatPeriod, heartbeatPeriod, [weakSink] {
        auto self = weakSink.lock();
        if (!self || self->m_closed)
            return false;
        auto http = self->m_session.lock();
        return http && http->writeStreamChunk(": hb\n\n");
    });
    return sink;
}

void ChannelSSESink::writeFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data)
{
    if (!m_active.load(std::memory_order_relaxed))
        return;
    std::string text = formatSSEFrame(seq, event, data);
    // The frame counts against the bound on the writer's thread, before it is queued; a refusal
    // stops the sink for good.
    if (m_backlog && !m_backlog->queue(text.size())) {
        m_active.store(false, std::memory_order_relaxed); // dropped: its connection is closing
        return;
    }
    bool post = false;
    {
        std::lock_guard lock(m_pendingMutex);
        // The replay mark is read when the frame is queued, so a frame keeps it even if
        // setReplaying(false) runs before the drain.
        m_pending.push_back({std::move(text), m_replaying.load(std::memory_order_relaxed)});
        // Only the write that finds no drain pending posts one; later writes join the same queue
        // until that drain swaps it out.
        post = !std::exchange(m_drainPosted, true);
    }
    if (post)
        m_loop->post([self = shared_from_this()] { self->drainOnLoop(); });
}

void ChannelSSESink::drainOnLoop()
{
    std::deque<PendingFrame> frames;
    {
        std::lock_guard lock(m_pendingMutex);
        // Swapping under the lock and clearing the flag lets writers queue frames and post a new
        // drain while this batch is sent outside the lock.
        frames.swap(m_pending);
        m_drainPosted = false;
    }
    for (PendingFrame& frame : frames) {
        sendOnLoop(frame.text, frame.replayed);
        std::string().swap(frame.text); // handed to the connection: not held twice
    }
}

void ChannelSSESink::sendOnLoop(const std::string& payload, bool replayed)
{
    // Each frame is released from the bound even when it is dropped just below, so every byte
    // counted in writeFrame is given back.
    if (m_backlog && !m_backlog->unqueue(payload.size()))
        m_active.store(false, std::memory_order_relaxed);
    if (m_closed || !m_active.load(std::memory_order_relaxed))
        return;
    auto http = m_session.lock();
    // A session that has gone or a refused chunk stops the stream for every later frame.
    if (!http || !http->writeStreamChunk(payload, replayed))
        m_active.store(false, std::memory_order_relaxed);
}

void ChannelSSESink::finishStream()
{
    // Posted rather than run at once because the caller may be on any thread; it runs after any
    // drain already posted.
    m_loop->post([self = shared_from_this()] { self->finishOnLoop(); });
}

void ChannelSSESink::finishOnLoop()
{
    // A second finish does nothing.
    if (m_closed)
        return;
    drainOnLoop(); // every frame written before the end was asked for comes before it
    m_closed = true;
    m_active.store(false, std::memory_order_relaxed);
    if (m_heartbeat) {
        m_heartbeat->cancel();
        m_heartbeat.reset();
    }
    if (auto http = m_session.lock())
        http->endStream();
}

// False after a failure or the finish, or once the session object has been destroyed.
bool ChannelSSESink::isActive() const { return m_active.load(std::memory_order_relaxed) && !m_session.expired(); }

} // namespace tovi

#pragma once
// One connection's event stream as a journal subscriber. Frame text is built on the caller's
// thread and written on the connection's loop; nothing waits for a write. A ": hb" comment goes out
// every heartbeat period. finishStream() ends the chunked response and closes the connection,
// once. When the client has gone, writes are dropped and isActive() turns false.
//
// A resume replays the journal's retained frames at once, often more than a stream may queue for a
// client that stopped reading. Frames written while the sink is marked as replaying go out whole
// however far past that cap they reach, so a client that resumes far behind is not cut off before
// it could read; live frames then queue up to the cap behind them.
#include <atomic>
#include <chrono>
#include <memory>

#include "run/JournalSubscriber.hpp"

namespace tovi {

class HTTPHandler;
class LoopExecutor;
class RepeatingTask;

class ChannelSSESink : public JournalSubscriber, public std::enable_shared_from_this<ChannelSSESink> {
public:
    // Call on the connection's loop, after the stream head has been written.
    static std::shared_ptr<ChannelSSESink> start(HTTPHandler& handler, std::chrono::milliseconds heartbeatPeriod);

    void writeFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data) override;
    void finishStream() override;
    bool isActive() const override;
    // Marks the frames written until it is cleared as a resume's replay (the journal writes them
    // from within subscribe()).
    void setReplaying(bool replaying) { m_replaying.store(replaying, std::memory_order_relaxed); }

    ChannelSSESink(std::weak_ptr<HTTPHandler> handler, std::shared_ptr<LoopExecutor> loop);
    ~ChannelSSESink() override;

private:
    void sendOnLoop(const std::string& payload, bool replayed);
    void finishOnLoop();

    const std::weak_ptr<HTTPHandler> m_handler;
    const std::shared_ptr<LoopExecutor> m_loop;
    std::atomic<bool> m_active{true};
    std::atomic<bool> m_replaying{false};
    bool m_closed = false;                      // loop thread only
    std::shared_ptr<RepeatingTask> m_heartbeat; // loop thread only
};

} // namespace tovi

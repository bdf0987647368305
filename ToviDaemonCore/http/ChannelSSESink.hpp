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
//
// Every frame counts in the server's bound on what all streams hold from the moment it is built,
// before it reaches the connection (a replay builds all its frames at once). A stream dropped for
// that bound takes no further frame and discards those still on their way.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "http/StreamBacklogs.hpp"
#include "run/JournalSubscriber.hpp"

namespace tovi {

class HTTPSession;
class LoopExecutor;
class RepeatingTask;

class ChannelSSESink : public JournalSubscriber, public std::enable_shared_from_this<ChannelSSESink> {
public:
    // Call on the connection's loop, after the stream head has been written. `backlog`: the
    // stream's share of the server's bound (null: no bound in sum).
    static std::shared_ptr<ChannelSSESink> start(HTTPSession& session, std::chrono::milliseconds heartbeatPeriod,
                                                 std::shared_ptr<StreamBacklogs::Stream> backlog);

    void writeFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data) override;
    void finishStream() override;
    bool isActive() const override;
    // Marks the frames written until it is cleared as a resume's replay (the journal writes them
    // from within subscribe()).
    void setReplaying(bool replaying) { m_replaying.store(replaying, std::memory_order_relaxed); }

    ChannelSSESink(std::weak_ptr<HTTPSession> session, std::shared_ptr<LoopExecutor> loop);
    ~ChannelSSESink() override;

private:
    struct PendingFrame {
        std::string text;
        bool replayed = false;
    };
    void drainOnLoop();
    void sendOnLoop(const std::string& payload, bool replayed);
    void setBacklog(std::shared_ptr<StreamBacklogs::Stream> backlog) { m_backlog = std::move(backlog); }
    void finishOnLoop();

    const std::weak_ptr<HTTPSession> m_session;
    const std::shared_ptr<LoopExecutor> m_loop;
    std::shared_ptr<StreamBacklogs::Stream> m_backlog; // set once by start()
    std::atomic<bool> m_active{true};
    std::atomic<bool> m_replaying{false};
    // Frames on their way to the loop, in journal order. One drain task at a time takes them all:
    // the loop's own queue would let a frame posted from another thread overtake those posted
    // from the loop thread within the task that is running (a resume's replay).
    std::mutex m_pendingMutex;
    std::deque<PendingFrame> m_pending;         // guarded by m_pendingMutex
    bool m_drainPosted = false;                 // guarded by m_pendingMutex
    bool m_closed = false;                      // loop thread only
    std::shared_ptr<RepeatingTask> m_heartbeat; // loop thread only
};

} // namespace tovi

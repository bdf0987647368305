#pragma once
// The output that event-stream connections hold and the socket has not taken yet, summed over one
// server. A stream's figure is what its connection has queued plus the frames on their way to the
// connection (posted to its loop, a resume's replay among them). When the sum passes its bound,
// the stream furthest behind (the largest figure) is dropped: it takes no further frame, its
// connection is closed, and its client resumes from the journal on a new connection. Streams
// report from any thread; a drop runs the stream's callback outside the lock (the callback posts
// to that stream's loop). Thread-safe.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace tovi {

class StreamBacklogs : public std::enable_shared_from_this<StreamBacklogs> {
public:
    class Stream;

    explicit StreamBacklogs(std::size_t maxTotalBytes);

    // Registers a stream with no backlog; it counts until the returned handle goes. `drop` is
    // called at most once, on whichever thread reported the figure that passed the bound.
    std::shared_ptr<Stream> add(std::function<void()> drop);

    std::size_t totalBytesForTesting() const;

private:
    struct Change {
        bool setOutput = false;
        std::size_t output = 0;
        std::size_t queuedAdded = 0;
        std::size_t queuedTaken = 0;
    };
    // Applies the change, then drops streams furthest behind while the sum is over the bound.
    // False when the stream has been dropped (also by this very change).
    bool apply(Stream& stream, const Change& change);
    void remove(Stream& stream);

    const std::size_t m_maxTotalBytes;
    mutable std::mutex m_mutex;
    std::set<Stream*> m_streams; // guarded by m_mutex, as are the figures of every stream
    std::size_t m_total = 0;
};

class StreamBacklogs::Stream {
public:
    Stream(std::shared_ptr<StreamBacklogs> owner, std::function<void()> drop);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The stream's connection now has `bytes` queued.
    void update(std::size_t bytes) { m_owner->apply(*this, Change{.setOutput = true, .output = bytes}); }
    // A frame of `bytes` is on its way to the connection. False when the stream has been dropped:
    // the frame is not to be sent.
    [[nodiscard]] bool queue(std::size_t bytes) { return m_owner->apply(*this, Change{.queuedAdded = bytes}); }
    // A frame queued before has reached the connection's loop. False when the stream has been
    // dropped meanwhile: the frame is to be discarded.
    [[nodiscard]] bool unqueue(std::size_t bytes) { return m_owner->apply(*this, Change{.queuedTaken = bytes}); }

private:
    friend class StreamBacklogs;
    std::size_t figure() const { return m_output + m_queued; }

    const std::shared_ptr<StreamBacklogs> m_owner;
    std::function<void()> m_drop;
    std::size_t m_output = 0;
    std::size_t m_queued = 0;
    bool m_dropping = false; // no longer counted: its connection is about to close
};

} // namespace tovi

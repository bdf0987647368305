#pragma once
// The output that event-stream connections have queued and the socket has not taken yet, summed
// over one server. When the sum passes its bound, the stream furthest behind (the largest backlog)
// is dropped: its client resumes from the journal on a new connection. Each stream reports its
// figure from its own loop; a drop runs the stream's callback outside the lock (the callback posts
// to that stream's loop). Thread-safe.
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
    // The stream's backlog is now `bytes`.
    void update(Stream& stream, std::size_t bytes);

    std::size_t totalBytesForTesting() const;

private:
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

    void update(std::size_t bytes) { m_owner->update(*this, bytes); }

private:
    friend class StreamBacklogs;
    const std::shared_ptr<StreamBacklogs> m_owner;
    std::function<void()> m_drop;
    std::size_t m_bytes = 0;
    bool m_dropping = false; // no longer counted: its connection is about to close
};

} // namespace tovi

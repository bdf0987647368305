#pragma once
// The transport side of one client connection, as its HTTPSession sees it. TcpConnection
// implements it on an asio socket; tests and the fuzz target use an in-memory one. Every call
// happens on the connection's own event-loop thread; other threads reach it only through
// executor()->post(). Output is queued in order and written as the socket drains.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tovi {

// Runs tasks on one event-loop thread. Posting after the loop has stopped is allowed: the task is
// then destroyed without running. Safe to call from any thread.
class LoopExecutor {
public:
    virtual ~LoopExecutor() = default;
    virtual void post(std::function<void()> task) = 0;
};

// A response body produced piece by piece while the socket drains (file downloads), so a large
// body is never held in the output queue whole. Called on the connection's loop.
class BodySource {
public:
    enum class Status { more, end, failed };
    virtual ~BodySource() = default;
    // Appends at most maxBytes to `out`. `end` may come with bytes; `failed` ends the response
    // short, and the connection is closed because the announced length cannot be met.
    virtual Status read(std::string& out, std::size_t maxBytes) = 0;
};

// A repeating task on a connection's loop; cancel() (loop thread) stops it, and so does the task
// returning false. It also stops when the connection closes.
class RepeatingTask {
public:
    virtual ~RepeatingTask() = default;
    virtual void cancel() = 0;
};

class Connection {
public:
    virtual ~Connection() = default;

    virtual std::shared_ptr<LoopExecutor> executor() = 0;
    virtual bool isOpen() const = 0;
    virtual std::string peerAddress() const = 0;

    // Queues bytes; they go out after everything queued before them.
    virtual void write(std::string bytes) = 0;
    // Queues a body that is pulled from `source` as the socket drains; `done` runs on the loop
    // once the source has ended (true) or failed or the connection closed (false).
    virtual void writeFrom(std::unique_ptr<BodySource> source, std::function<void(bool complete)> done) = 0;
    // Bytes queued and not yet taken by the socket.
    virtual std::size_t pendingOutputBytes() const = 0;
    // Runs on the loop with pendingOutputBytes() after it changed (bytes queued, taken by the
    // socket, dropped by a close). A newer observer replaces an older one; closing drops it.
    virtual void setPendingOutputObserver(std::function<void(std::size_t pending)>) {}

    // Reading: the session asks for no more input while a request is being answered.
    virtual void pauseReading() = 0;
    virtual void resumeReading() = 0;

    // Runs `drained` once on the loop when every queued byte has been taken by the socket (at once
    // when nothing waits); a newer call replaces an older one, and closing drops it.
    virtual void notifyWhenWritten(std::function<void()> drained) { drained(); }
    // A peer that takes no byte for this long while output waits is closed (zero: never).
    virtual void setWriteStallTimeout(std::chrono::milliseconds) {}

    // Closes once everything queued has been written.
    virtual void closeAfterWrites() = 0;
    // Writes what is queued, shuts the write side, reads and discards whatever the client still
    // sends for at most `drainFor`, then closes (so the client reads the answer, not a reset).
    virtual void closeAfterWritesAndDrain(std::chrono::milliseconds drainFor) = 0;
    // Closes now; queued output is dropped.
    virtual void close() = 0;

    // One deadline per connection: when it passes the connection is closed. A new call replaces
    // the previous deadline; a zero duration clears it.
    virtual void setDeadline(std::chrono::milliseconds fromNow) = 0;

    virtual std::shared_ptr<RepeatingTask> scheduleRepeating(std::chrono::milliseconds firstAfter,
                                                             std::chrono::milliseconds period,
                                                             std::function<bool()> task) = 0;
};

} // namespace tovi

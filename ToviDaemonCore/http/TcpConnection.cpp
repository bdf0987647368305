/*
 * Drives one accepted socket on its loop. Reading waits for readiness, then reads up to 16 times
 * before waiting again, handing the bytes to the HTTPSession. Writing sends a queue of strings, or
 * a BodySource pulled part by part, with non-blocking gathered writes, and waits for writability
 * when the socket is full. A close or drain asked for after writes takes effect at the end of
 * flush once the queue and source are empty. Timers serve the idle deadline, the write stall check
 * and each repeating task, and close cancels them all.
 */
#include "http/TcpConnection.hpp"

#include <array>
#include <malloc.h>

#include <asio/buffer.hpp>
#include <asio/error.hpp>

#include "http/EventLoopGroup.hpp"
#include "http/HTTPSession.hpp"
#include "platform/Files.hpp"

namespace tovi {

namespace {
// A streamed body is pulled in parts of this size whenever the queue has run dry.
constexpr std::size_t kSourcePartBytes = 262'144;
// At most this many queued strings go into one gathered write; the rest go in the next pass of
// flush's loop.
constexpr std::size_t kMaxGather = 16;
// A connection that queued more than this returns freed memory to the system when it closes.
constexpr std::size_t kLargeBufferBytes = 1 << 20;

// The first `count` buffers of an array, as a buffer sequence for one gathered write.
struct BufferRange {
    using value_type = asio::const_buffer;
    using const_iterator = const asio::const_buffer*;
    const asio::const_buffer* first;
    const asio::const_buffer* last;
    const_iterator begin() const { return first; }
    const_iterator end() const { return last; }
};
} // namespace

// A task on a timer, tied to the connection only by a weak pointer, so a pending task never keeps
// the connection alive. It runs only while the connection is open.
class TcpConnection::Repeating final : public RepeatingTask, public std::enable_shared_from_this<Repeating> {
public:
    Repeating(asio::io_context& context, std::weak_ptr<TcpConnection> connection, std::chrono::milliseconds period,
              std::function<bool()> task)
        : m_timer(context)
        , m_connection(std::move(connection))
        , m_period(period)
        , m_task(std::move(task))
    {
    }

    void arm(std::chrono::milliseconds after)
    {
        m_timer.expires_after(after);
        // The handler holds the task itself. A cancelled timer reports an error, and the handler
        // stops there.
        m_timer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (ec || self->m_cancelled)
                return;
            auto connection = self->m_connection.lock();
            if (!connection || !connection->isOpen())
                return;
            bool again = false;
            try {
                // A task that throws is treated as asking to stop. It returns true to be run again
                // after the period.
                again = self->m_task();
            } catch (...) {
                again = false;
            }
            if (again && !self->m_cancelled)
                self->arm(self->m_period);
        });
    }

    // The flag stops a handler that is already queued, which the timer's cancel cannot recall.
    void cancel() override
    {
        m_cancelled = true;
        m_timer.cancel();
    }

private:
    asio::steady_timer m_timer;
    std::weak_ptr<TcpConnection> m_connection;
    std::chrono::milliseconds m_period;
    std::function<bool()> m_task;
    bool m_cancelled = false;
};

TcpConnection::TcpConnection(std::shared_ptr<EventLoop> loop, asio::ip::tcp::socket socket)
    : m_loop(std::move(loop))
    , m_socket(std::move(socket))
    , m_timer(m_loop->context())
    , m_stallTimer(m_loop->context())
{
}

TcpConnection::~TcpConnection()
{
    // The handler refers to this connection; it goes first.
    m_session.reset();
}

void TcpConnection::start(const ServerContext& context)
{
    asio::error_code ec;
    // Errors from these socket settings are ignored, and the peer address stays empty when the
    // endpoint cannot be read.
    m_socket.non_blocking(true, ec);
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
    m_socket.set_option(asio::socket_base::reuse_address(true), ec);
    auto remote = m_socket.remote_endpoint(ec);
    if (!ec)
        m_peerAddress = remote.address().to_string();
    // The connection joins its loop before the session exists. Reading starts only after the
    // session is installed, because readSome hands bytes to it.
    if (!m_loop->add(shared_from_this())) {
        close(); // the loop is shutting down
        return;
    }
    m_session = std::make_shared<HTTPSession>(context, *this);
    armRead();
}

std::shared_ptr<LoopExecutor> TcpConnection::executor() { return m_loop; }

// --- Reading ----------------------------------------------------------------------------------

void TcpConnection::armRead()
{
    // No second wait starts while one is pending or after the peer's input has ended. A paused
    // connection does not read either, unless a drain is discarding the rest of the input.
    if (!m_open || m_readWaiting || m_peerClosed || (m_readPaused && !m_draining))
        return;
    m_readWaiting = true;
    m_socket.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
        self->m_readWaiting = false;
        if (ec || !self->m_open)
            return;
        self->readSome();
    });
}

void TcpConnection::readSome()
{
    std::vector<char>& buffer = m_loop->readBuffer();
    // The loop's shared buffer is overwritten by each read, so onBytes must be done with the bytes
    // when it returns. After 16 reads the connection waits again instead of reading on.
    for (int i = 0; i < kMaxReadsPerTurn && m_open; ++i) {
        if (m_readPaused && !m_draining)
            return; // resumeReading() arms the next wait
        asio::error_code ec;
        const std::size_t n = m_socket.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            break;
        if (ec) {
            // The end of the client's input ends the connection (no half-open connections): an
            // answer still being prepared is then never written.
            m_peerClosed = true;
            close();
            return;
        }
        if (m_draining)
            continue; // a refused request's remaining bytes are dropped
        try {
            m_session->onBytes(buffer.data(), n);
        } catch (...) {
            // The handler catches route failures itself; this is the last line of defence.
            files::logLine("tovi-daemon: connection failed while reading a request");
            close();
            return;
        }
    }
    armRead();
}

void TcpConnection::pauseReading() { m_readPaused = true; }

void TcpConnection::resumeReading()
{
    m_readPaused = false;
    armRead();
}

// --- Writing ----------------------------------------------------------------------------------

void TcpConnection::notifyWhenWritten(std::function<void()> drained)
{
    // A closed connection never calls `drained`. With nothing queued and no source it runs at
    // once; otherwise it replaces any earlier callback, and flush runs it when all is written.
    if (!m_open)
        return;
    if (m_output.empty() && !m_source) {
        drained();
        return;
    }
    m_whenWritten = std::move(drained);
}

void TcpConnection::write(std::string bytes)
{
    // Bytes are dropped once a close-and-drain has been asked for or is under way, and empty
    // strings are ignored. Passing 1 MiB (1,048,576 bytes) pending marks the connection for memory
    // trimming on close.
    if (!m_open || bytes.empty() || m_drainWhenWritten || m_draining)
        return;
    m_pendingBytes += bytes.size();
    if (m_pendingBytes > kLargeBufferBytes)
        m_heldLargeBuffers = true;
    m_output.push_back(std::move(bytes));
    flush();
    pendingChanged();
}

void TcpConnection::pendingChanged()
{
    if (m_pendingObserver)
        m_pendingObserver(m_pendingBytes);
}

void TcpConnection::writeFrom(std::unique_ptr<BodySource> source, std::function<void(bool complete)> done)
{
    // A closed connection reports an incomplete body to `done` at once.
    if (!m_open) {
        if (done)
            done(false);
        return;
    }
    m_source = std::move(source);
    m_sourceDone = std::move(done);
    flush();
}

void TcpConnection::flush()
{
    // m_flushing keeps a callback run from inside flush from entering it again. While a write wait
    // is pending, that wait's handler calls flush instead.
    if (m_flushing || m_writeWaiting || !m_open)
        return;
    m_flushing = true;
    auto self = shared_from_this(); // callbacks below may close and release the last reference
    while (m_open) {
        if (m_output.empty()) {
            if (!m_source)
                break;
            std::string part;
            // The source is read only when the queue is empty, in parts of up to 256 KiB, and each
            // part adds to the pending count.
            const BodySource::Status status = m_source->read(part, kSourcePartBytes);
            if (!part.empty()) {
                m_pendingBytes += part.size();
                m_output.push_back(std::move(part));
            }
            // Any status but `more` ends the source: done hears true only for `end`, and the loop
            // goes on to write the last part.
            if (status != BodySource::Status::more) {
                m_source.reset();
                auto done = std::move(m_sourceDone);
                m_sourceDone = nullptr;
                if (done)
                    done(status == BodySource::Status::end);
            }
            continue;
        }
        std::array<asio::const_buffer, kMaxGather> buffers;
        std::size_t count = 0;
        for (auto it = m_output.begin(); it != m_output.end() && count < kMaxGather; ++it, ++count) {
            // Only the front string can be partly written; m_frontOffset skips its bytes already
            // sent.
            const std::size_t skip = count == 0 ? m_frontOffset : 0;
            buffers[count] = asio::buffer(it->data() + skip, it->size() - skip);
        }
        asio::error_code ec;
        std::size_t written = m_socket.write_some(BufferRange{buffers.data(), buffers.data() + count}, ec);
        // The socket is full, so the connection waits for it to take more, with the stall timer
        // watching for a peer that takes nothing.
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            armStallTimer();
            m_writeWaiting = true;
            m_socket.async_wait(asio::socket_base::wait_write, [self](const asio::error_code& waitError) {
                self->m_writeWaiting = false;
                if (waitError || !self->m_open)
                    return;
                self->flush();
            });
            m_flushing = false;
            return;
        }
        if (ec) {
            m_flushing = false;
            close();
            return;
        }
        m_pendingBytes -= written;
        if (written > 0) {
            m_lastProgress = Clock::now();
            pendingChanged();
        }
        // Example: with the queue "abc", "defg", offset 1 and 4 bytes written, the 2 bytes left of
        // "abc" are popped, then the offset into "defg" becomes 2.
        while (written > 0) {
            const std::size_t left = m_output.front().size() - m_frontOffset;
            if (written >= left) {
                written -= left;
                m_output.pop_front();
                m_frontOffset = 0;
            } else {
                m_frontOffset += written;
                written = 0;
            }
        }
    }
    m_flushing = false;
    // `drained` may write or close, so the state is checked again before the close or drain that
    // follows the writes.
    if (m_open && m_output.empty() && !m_source) {
        if (auto drained = std::move(m_whenWritten)) {
            m_whenWritten = nullptr;
            drained();
        }
        if (m_open && m_output.empty() && !m_source)
            afterWritesDone();
    }
}

void TcpConnection::armStallTimer()
{
    // Only one stall timer runs at a time, and a timeout of zero or less disables it. With no
    // progress yet, the clock starts at this first wait.
    if (m_stallArmed || m_writeStallTimeout.count() <= 0 || !m_open)
        return;
    if (m_lastProgress == Clock::time_point{})
        m_lastProgress = Clock::now();
    m_stallArmed = true;
    // It fires at the last progress plus the timeout. If bytes were written meanwhile, it is set
    // again from the newer progress time instead of closing.
    m_stallTimer.expires_at(m_lastProgress + m_writeStallTimeout);
    m_stallTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        self->m_stallArmed = false;
        if (ec || !self->m_open || !self->m_writeWaiting)
            return; // closed, or the output drained meanwhile
        if (Clock::now() - self->m_lastProgress >= self->m_writeStallTimeout) {
            self->close(); // the peer took nothing for the whole period
            return;
        }
        self->armStallTimer();
    });
}

void TcpConnection::afterWritesDone()
{
    // A drain half-closes the send side and keeps reading, discarding input, until a fixed
    // deadline closes the connection.
    if (m_drainWhenWritten && !m_draining) {
        m_draining = true;
        asio::error_code ec;
        m_socket.shutdown(asio::socket_base::shutdown_send, ec);
        // A zero length keeps onDeadline from extending this deadline while bytes are pending.
        m_deadlineLength = std::chrono::milliseconds(0);
        m_deadline = Clock::now() + m_drainFor;
        m_deadlineSet = true;
        armDeadlineTimer();
        armRead();
    } else if (m_closeWhenWritten) {
        close();
    }
}

void TcpConnection::closeAfterWrites()
{
    m_closeWhenWritten = true;
    // If anything is queued or a write is in progress, the end of flush calls afterWritesDone
    // instead.
    if (m_output.empty() && !m_source && !m_writeWaiting && !m_flushing)
        close();
}

void TcpConnection::closeAfterWritesAndDrain(std::chrono::milliseconds drainFor)
{
    m_drainWhenWritten = true;
    m_drainFor = drainFor;
    if (m_output.empty() && !m_source && !m_writeWaiting && !m_flushing)
        afterWritesDone();
}

void TcpConnection::close()
{
    if (!m_open)
        return;
    // The flag goes first, so handlers already queued find the connection closed and stop.
    m_open = false;
    asio::error_code ec;
    m_timer.cancel();
    m_stallTimer.cancel();
    m_whenWritten = nullptr;
    for (auto& weak : m_repeating) {
        if (auto task = weak.lock())
            task->cancel();
    }
    m_repeating.clear();
    m_socket.shutdown(asio::socket_base::shutdown_both, ec);
    m_socket.close(ec);
    m_output.clear();
    m_pendingBytes = 0;
    // The observer is moved out before it hears 0, so it is told exactly once.
    if (auto observer = std::move(m_pendingObserver)) {
        m_pendingObserver = nullptr;
        observer(0);
    }
    m_frontOffset = 0;
    m_source.reset();
    m_sourceDone = nullptr;
    m_loop->remove(this);
    if (m_heldLargeBuffers) {
        // A flood of output is freed by now; give the pages back instead of keeping the peak.
        std::deque<std::string>().swap(m_output);
        ::malloc_trim(0);
    }
}

// --- Deadline and repeating tasks ----------------------------------------------------------

void TcpConnection::setDeadline(std::chrono::milliseconds fromNow)
{
    if (m_draining)
        return; // the drain's own deadline stands
    m_deadlineLength = fromNow;
    if (fromNow.count() <= 0) {
        m_deadlineSet = false; // a pending wake-up finds nothing to do
        return;
    }
    m_deadline = Clock::now() + fromNow;
    m_deadlineSet = true;
    armDeadlineTimer();
}

void TcpConnection::armDeadlineTimer()
{
    if (!m_open || !m_deadlineSet)
        return;
    // A wake-up already due no later than the deadline re-checks then; moving a timer costs more
    // than one spare wake-up.
    if (m_timerArmed && m_timerAt <= m_deadline)
        return;
    m_timerArmed = true;
    m_timerAt = m_deadline;
    m_timer.expires_at(m_deadline);
    m_timer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec == asio::error::operation_aborted) {
            // Moved to an earlier time (a newer wait is pending) or closed.
            return;
        }
        self->m_timerArmed = false;
        self->onDeadline();
    });
}

void TcpConnection::onDeadline()
{
    if (!m_open || !m_deadlineSet)
        return;
    // The deadline was moved later after this wake-up was set, so the connection waits again for
    // the new time.
    if (Clock::now() < m_deadline) {
        armDeadlineTimer();
        return;
    }
    // Example: a 30 s idle deadline that expires with bytes still pending moves to now plus 30 s.
    // Only a deadline reached with nothing pending, or during a drain, closes the connection.
    if (!m_draining && m_pendingBytes > 0 && m_deadlineLength.count() > 0) {
        // Still writing: the idle clock starts again when the output has drained.
        m_deadline = Clock::now() + m_deadlineLength;
        armDeadlineTimer();
        return;
    }
    close();
}

std::shared_ptr<RepeatingTask> TcpConnection::scheduleRepeating(std::chrono::milliseconds firstAfter,
                                                                std::chrono::milliseconds period,
                                                                std::function<bool()> task)
{
    auto repeating = std::make_shared<Repeating>(m_loop->context(), weak_from_this(), period, std::move(task));
    // On a closed connection the task is returned but never armed. Expired entries are pruned
    // before a new one is kept, so close can cancel every task still alive.
    if (m_open) {
        repeating->arm(firstAfter);
        std::erase_if(m_repeating, [](const std::weak_ptr<Repeating>& r) { return r.expired(); });
        m_repeating.push_back(repeating);
    }
    return repeating;
}

} // namespace tovi

/*
 * Keeps the running sum of every registered stream's figure. Every change goes through apply under
 * one mutex, which then evicts the largest streams until the sum fits the bound. A handle's
 * destruction removes its stream and subtracts whatever that stream still counts.
 */
#include "http/StreamBacklogs.hpp"

#include <vector>

namespace tovi {

StreamBacklogs::StreamBacklogs(std::size_t maxTotalBytes)
    : m_maxTotalBytes(maxTotalBytes)
{
}

StreamBacklogs::Stream::Stream(std::shared_ptr<StreamBacklogs> owner, std::function<void()> drop)
    : m_owner(std::move(owner))
    , m_drop(std::move(drop))
{
}

StreamBacklogs::Stream::~Stream() { m_owner->remove(*this); }

std::shared_ptr<StreamBacklogs::Stream> StreamBacklogs::add(std::function<void()> drop)
{
    // shared_from_this requires this object to be owned by a shared_ptr, and each handle then
    // keeps its owner alive.
    auto stream = std::make_shared<Stream>(shared_from_this(), std::move(drop));
    std::lock_guard lock(m_mutex);
    m_streams.insert(stream.get());
    return stream;
}

bool StreamBacklogs::apply(Stream& stream, const Change& change)
{
    std::vector<std::function<void()>> drops;
    bool kept = true;
    {
        std::lock_guard lock(m_mutex);
        if (stream.m_dropping)
            return false;
        m_total -= stream.figure();
        if (change.setOutput)
            stream.m_output = change.output;
        stream.m_queued += change.queuedAdded;
        // Taking more than is queued clamps the count to zero instead of wrapping it.
        stream.m_queued -= std::min(stream.m_queued, change.queuedTaken);
        m_total += stream.figure();
        while (m_total > m_maxTotalBytes) {
            Stream* furthest = nullptr;
            // Ties go to the first candidate in pointer order. Example: with a bound of 100, A at
            // 60 and B at 30, B queues 20, so the sum is 110. A is dropped, the sum falls to 50,
            // and B's call returns true.
            for (Stream* candidate : m_streams) {
                if (!candidate->m_dropping && (!furthest || candidate->figure() > furthest->figure()))
                    furthest = candidate;
            }
            if (!furthest)
                break;
            // Dropped once; its bytes stop counting now, as they go with its connection.
            furthest->m_dropping = true;
            m_total -= furthest->figure();
            furthest->m_output = 0;
            furthest->m_queued = 0;
            drops.push_back(std::move(furthest->m_drop));
            if (furthest == &stream)
                kept = false;
        }
    }
    // The callbacks run after the lock is released, so a callback that reports back to this object
    // cannot deadlock on it.
    for (auto& drop : drops) {
        if (drop)
            drop();
    }
    return kept;
}

void StreamBacklogs::remove(Stream& stream)
{
    std::lock_guard lock(m_mutex);
    // A dropped stream left the sum when it was dropped, so only a stream still counted subtracts
    // here.
    if (m_streams.erase(&stream) && !stream.m_dropping)
        m_total -= stream.figure();
}

std::size_t StreamBacklogs::totalBytesForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

} // namespace tovi

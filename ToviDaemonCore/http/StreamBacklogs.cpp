#include "http/StreamBacklogs.hpp"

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
    auto stream = std::make_shared<Stream>(shared_from_this(), std::move(drop));
    std::lock_guard lock(m_mutex);
    m_streams.insert(stream.get());
    return stream;
}

void StreamBacklogs::update(Stream& stream, std::size_t bytes)
{
    std::function<void()> drop;
    {
        std::lock_guard lock(m_mutex);
        if (stream.m_dropping)
            return;
        m_total = m_total - stream.m_bytes + bytes;
        stream.m_bytes = bytes;
        if (m_total <= m_maxTotalBytes)
            return;
        Stream* furthest = nullptr;
        for (Stream* candidate : m_streams) {
            if (!candidate->m_dropping && (!furthest || candidate->m_bytes > furthest->m_bytes))
                furthest = candidate;
        }
        // Dropped once; its bytes stop counting now, as they go with its connection.
        furthest->m_dropping = true;
        m_total -= furthest->m_bytes;
        furthest->m_bytes = 0;
        drop = std::move(furthest->m_drop);
    }
    if (drop)
        drop();
}

void StreamBacklogs::remove(Stream& stream)
{
    std::lock_guard lock(m_mutex);
    if (m_streams.erase(&stream) && !stream.m_dropping)
        m_total -= stream.m_bytes;
}

std::size_t StreamBacklogs::totalBytesForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

} // namespace tovi

/*
 * Hands out an in-memory body from a moving offset, at most maxBytes per call.
 */
#include "http/BytesBodySource.hpp"

#include <algorithm>

namespace tovi {

BodySource::Status BytesBodySource::read(std::string& out, std::size_t maxBytes)
{
    // The count is what remains, capped by the request. The call that takes the last byte returns
    // end, and an empty body returns end on its first call with nothing appended.
    const std::size_t n = std::min(maxBytes, m_bytes.size() - m_offset);
    out.append(m_bytes, m_offset, n);
    m_offset += n;
    return m_offset == m_bytes.size() ? Status::end : Status::more;
}

std::unique_ptr<BodySource> makeBytesBodySource(std::string bytes)
{
    return std::make_unique<BytesBodySource>(std::move(bytes));
}

} // namespace tovi

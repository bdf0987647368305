/*
 * Counts the bytes the inner source produces against the length the head announced, and turns
 * every mismatch into either end or failed.
 */
#include "http/CountedBodySource.hpp"

#include <algorithm>

namespace tovi {

BodySource::Status CountedBodySource::read(std::string& out, std::size_t maxBytes)
{
    const std::uint64_t left = m_expected - m_sent;
    if (!m_inner)
        return Status::failed;
    const std::size_t start = out.size();
    // Once nothing is left, the inner source is not read at all. Otherwise the request is capped
    // at what remains: expected 10, sent 8 and maxBytes 4096 asks for 2.
    Status status = left == 0 ? Status::end : m_inner->read(out, std::size_t(std::min<std::uint64_t>(maxBytes, left)));
    const std::uint64_t got = out.size() - start;
    // The inner source appended more than it was asked for: the extra bytes are trimmed and the
    // read fails.
    if (got > left) {
        out.resize(start + std::size_t(left));
        return Status::failed;
    }
    m_sent += got;
    if (status == Status::more && m_sent == m_expected) {
        // The announced length is reached; a file that grew meanwhile is cut there.
        return Status::end;
    }
    // The inner source ended early, e.g. a file that shrank to 6 of 10 bytes, so the read fails
    // and the connection closes.
    if (status == Status::end && m_sent != m_expected)
        return Status::failed;
    return status;
}

} // namespace tovi

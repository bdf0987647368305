/*
 * Reads an owned file descriptor as a response body: each read() appends at most one part to the
 * caller's string and reports more, end (a zero-byte read) or failed, and the destructor closes
 * the descriptor.
 */
#include "http/FileBodySource.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tovi {

FileBodySource::~FileBodySource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

BodySource::Status FileBodySource::read(std::string& out, std::size_t maxBytes)
{
    if (m_fd < 0)
        return Status::failed;
    const std::size_t want = std::min(maxBytes, kPartBytes);
    const std::size_t start = out.size();
    // Grown first so ::read writes straight into the string; trimmed after to the bytes actually
    // read, or back to its old size on error so earlier content stays intact.
    out.resize(start + want);
    ssize_t n;
    do {
        // Retried when a signal interrupts the read before any data.
        n = ::read(m_fd, out.data() + start, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        out.resize(start);
        return Status::failed;
    }
    out.resize(start + std::size_t(n));
    return n == 0 ? Status::end : Status::more;
}

std::unique_ptr<BodySource> makeFileBodySource(int fd) { return std::make_unique<FileBodySource>(fd); }

} // namespace tovi

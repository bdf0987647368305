#include "sessions/LineReader.hpp"

#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tovi {

std::unique_ptr<LineReader> LineReader::open(const std::filesystem::path& path)
{
    int fd = files::openRegularFileForReading(path);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<LineReader>(new LineReader(fd));
}

LineReader::~LineReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Appends up to one chunk, never letting the unreturned bytes exceed maxBuffered. False at the end
// of the file or on a read error.
bool LineReader::fill(std::size_t maxBuffered)
{
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    const std::size_t pending = m_buffer.size() - m_start;
    const std::size_t room = std::min(kChunk, maxBuffered > pending ? maxBuffered - pending : 0);
    if (room == 0)
        return true;
    const std::size_t old = m_buffer.size();
    m_buffer.resize(old + room);
    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer.data() + old, room);
    } while (n < 0 && errno == EINTR);
    m_buffer.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    return true;
}

LineReader::Status LineReader::next(std::string_view& line, std::size_t maxLineBytes)
{
    // Holding one byte more than the bound tells a line of exactly maxLineBytes (its line feed
    // follows) from a longer one.
    const std::size_t maxBuffered = maxLineBytes == SIZE_MAX ? SIZE_MAX : maxLineBytes + 1;
    std::size_t searched = 0; // bytes after m_start already known to hold no line feed
    for (;;) {
        const char* begin = m_buffer.data() + m_start;
        const std::size_t pending = m_buffer.size() - m_start;
        if (const void* lf = std::memchr(begin + searched, '\n', pending - searched)) {
            const std::size_t length = static_cast<const char*>(lf) - begin;
            if (length > maxLineBytes) {
                m_eof = true;
                m_start = m_buffer.size();
                return Status::tooLong;
            }
            line = std::string_view(begin, length);
            m_start += length + 1;
            return Status::line;
        }
        searched = pending;
        if (pending > maxLineBytes) {
            m_eof = true;
            m_start = m_buffer.size();
            return Status::tooLong;
        }
        if (m_eof || !fill(maxBuffered)) {
            if (pending == 0) {
                m_buffer.clear();
                m_start = 0;
                return Status::end;
            }
            line = std::string_view(m_buffer.data() + m_start, pending);
            m_start = m_buffer.size();
            return Status::line;
        }
    }
}

} // namespace tovi

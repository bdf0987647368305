/*
 * Splits incoming chunks into lines in one pass each. Bytes carried over from earlier chunks are
 * joined to the first terminator found, and a flag lets a CR at a chunk's end swallow an LF that
 * opens the next.
 */
#include "core/quicksend/StreamLineReader.hpp"

namespace tovi::app {

void StreamLineReader::feed(QByteArrayView chunk, const std::function<void(const QByteArray& line)>& onLine)
{
    qsizetype start = 0;
    const qsizetype size = chunk.size();
    // That CR already ended its line, so this LF is skipped rather than reported as an empty line.
    if (m_afterCR && size > 0 && chunk[0] == '\n')
        start = 1;
    m_afterCR = false;
    for (qsizetype i = start; i < size; ++i) {
        const char c = chunk[i];
        if (c != '\n' && c != '\r')
            continue;
        m_partial.append(chunk.sliced(start, i - start));
        const QByteArray line = std::exchange(m_partial, QByteArray());
        if (c == '\r') {
            // CR LF inside the chunk is one terminator. A CR as the chunk's last byte sets the
            // flag for the next feed.
            if (i + 1 < size && chunk[i + 1] == '\n')
                ++i;
            else if (i + 1 == size)
                m_afterCR = true;
        }
        start = i + 1;
        onLine(line);
    }
    if (start < size)
        m_partial.append(chunk.sliced(start));
}

void StreamLineReader::reset()
{
    m_partial.clear();
    m_afterCR = false;
}

} // namespace tovi::app

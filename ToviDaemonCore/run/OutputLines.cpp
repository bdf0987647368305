#include "run/OutputLines.hpp"

#include <algorithm>
#include <cstring>

#include "platform/Text.hpp"

namespace tovi {

namespace {

// A frame's data line: "data: ", its text, a line feed.
constexpr std::uint64_t kDataLineOverhead = 7;
// A carriage return inside the data ends one data line and starts the next ("\ndata: " for it).
constexpr std::uint64_t kCarriageReturnGrowth = 6;
// A buffer that grew past this for a long line is given back once the line has ended.
constexpr std::size_t kKeptCapacity = 64 * 1024;

} // namespace

OutputLines::OutputLines(std::size_t maxFrameBytes)
    : m_maxFrameBytes(maxFrameBytes)
{
}

std::uint64_t OutputLines::framedSize(std::string_view bytes)
{
    return framedSize(text::sanitizedUtf8Size(bytes),
                      static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\r')));
}

std::uint64_t OutputLines::framedSize(std::uint64_t repairedBytes, std::uint64_t carriageReturns)
{
    return repairedBytes + kDataLineOverhead + kCarriageReturnGrowth * carriageReturns;
}

void OutputLines::add(std::string_view bytes, std::vector<Line>& lines)
{
    while (!bytes.empty()) {
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        if (!found) {
            take(bytes);
            return;
        }
        const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        take(bytes.substr(0, end));
        endLine(lines);
        bytes.remove_prefix(end + 1);
    }
}

void OutputLines::finish(std::vector<Line>& lines)
{
    if (m_lineBytes > 0)
        endLine(lines);
}

void OutputLines::take(std::string_view bytes)
{
    if (bytes.empty())
        return;
    m_lineBytes += bytes.size();
    if (m_blank)
        m_blank = bytes.find_first_not_of(" \t") == std::string_view::npos;
    if (m_over)
        return;
    // Repair never shrinks the text, so the raw bytes and the carriage returns seen so far give a
    // size the frame reaches at least: past the bound, the line cannot fit whatever follows.
    m_carriageReturns += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\r'));
    if (framedSize(m_held.size() + bytes.size(), m_carriageReturns) > m_maxFrameBytes) {
        m_over = true;
        std::vector<char>().swap(m_held);
        return;
    }
    // Grown by hand (a vector reserves exactly what it is asked for): the library's own growth
    // could double past the bound.
    const std::size_t needed = m_held.size() + bytes.size();
    if (needed > m_held.capacity())
        m_held.reserve(std::min(std::max(needed, 2 * m_held.capacity()), m_maxFrameBytes));
    m_held.insert(m_held.end(), bytes.begin(), bytes.end());
    m_mostHeld = std::max(m_mostHeld, m_held.capacity());
}

void OutputLines::endLine(std::vector<Line>& lines)
{
    if (!m_blank) {
        Line line{std::nullopt, m_lineBytes};
        // The bytes held fit by their lower bound; invalid bytes may still take them past it.
        const std::string_view held(m_held.data(), m_held.size());
        if (!m_over && framedSize(text::sanitizedUtf8Size(held), m_carriageReturns) <= m_maxFrameBytes)
            line.text = text::sanitizeUtf8(held);
        lines.push_back(std::move(line));
    }
    if (m_held.capacity() > kKeptCapacity)
        std::vector<char>().swap(m_held);
    else
        m_held.clear();
    m_lineBytes = 0;
    m_carriageReturns = 0;
    m_blank = true;
    m_over = false;
}

} // namespace tovi

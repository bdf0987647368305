#pragma once
// Reads a regular file line by line in 1 MiB chunks. A line is the bytes before a line feed (a
// carriage return before it stays part of the line); the last line may lack its line feed. The
// caller bounds each line: a line longer than the bound is never buffered beyond it. Blocks on
// reads; one reader per thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tovi {

class LineReader {
public:
    static constexpr std::size_t kChunk = 1 << 20;

    enum class Status { line, end, tooLong };

    // nullptr when the path is not a regular file that can be opened (never blocks on a FIFO).
    static std::unique_ptr<LineReader> open(const std::filesystem::path& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line in `line` (valid until the next call). tooLong when no line feed comes within
    // maxLineBytes bytes (and the file has more than that left); the reader is then spent.
    Status next(std::string_view& line, std::size_t maxLineBytes = SIZE_MAX);

private:
    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }
    bool fill(std::size_t maxBuffered);

    int m_fd;
    std::string m_buffer;
    std::size_t m_start = 0; // first unreturned byte of m_buffer
    bool m_eof = false;
};

} // namespace tovi

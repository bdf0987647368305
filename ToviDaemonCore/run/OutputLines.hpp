#pragma once
// Cuts a tool's standard output into lines, as reads bring it, with a bound on a line: a line
// whose event would pass `maxFrameBytes` (measured as the "data: " lines of its event-stream frame,
// after its invalid UTF-8 has been replaced) is left out, and only its length is reported. At most
// `maxFrameBytes` of a line is ever held; the bytes of a line over the bound are counted and
// dropped as they arrive. Lines blank but for spaces and tabs are skipped. Not thread-safe: the
// caller serialises add() and finish().
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class OutputLines {
public:
    struct Line {
        std::optional<std::string> text; // valid UTF-8 without its line end; absent: left out
        std::uint64_t bytes = 0;         // the line's length as the tool wrote it
        bool operator==(const Line&) const = default;
    };

    explicit OutputLines(std::size_t maxFrameBytes);

    // Takes the next bytes of the output; appends the lines they end to `lines`.
    void add(std::string_view bytes, std::vector<Line>& lines);
    // The output has ended: appends the last line when it had no line end.
    void finish(std::vector<Line>& lines);

    // The most bytes of a line held at any one time (the buffer's capacity), since construction.
    std::size_t mostHeldBytesForTesting() const { return m_mostHeld; }

    // What the "data: " lines of the frame of a line holding `bytes` (raw, line feeds excluded)
    // add up to: the repaired text, "data: " and a line end for it and one more per carriage return.
    static std::uint64_t framedSize(std::string_view bytes);

private:
    static std::uint64_t framedSize(std::uint64_t repairedBytes, std::uint64_t carriageReturns);
    void take(std::string_view bytes);
    void endLine(std::vector<Line>& lines);

    const std::size_t m_maxFrameBytes;
    std::vector<char> m_held;      // the current line's bytes while it may still fit
    std::uint64_t m_lineBytes = 0; // the current line's length so far
    std::uint64_t m_carriageReturns = 0;
    bool m_blank = true; // only spaces and tabs so far
    bool m_over = false; // the current line passed the bound: nothing more is held
    std::size_t m_mostHeld = 0;
};

} // namespace tovi

#pragma once
// One numbered event-stream frame of a run's journal, and the text it becomes on the wire.
#include <cstdint>
#include <optional>
#include <string>

namespace tovi {

struct JournalFrame {
    std::int64_t seq = 0;
    std::optional<std::string> event; // absent for unnamed events
    std::string data;

    // What the frame counts against its journal's cap: data bytes + event bytes + 16.
    std::int64_t byteCost() const;
};

// "id: <seq>\n", "event: <name>\n" when named, "data: <data>\n", then an empty line. Data holding
// line breaks (CR, LF or CRLF) is written as one "data: " line per piece, so no line break reaches
// the stream inside a line; a reader joins the pieces with LF.
std::string formatSSEFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data);

} // namespace tovi

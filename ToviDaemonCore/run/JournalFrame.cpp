#include "run/JournalFrame.hpp"

namespace tovi {

std::int64_t JournalFrame::byteCost() const
{
    return std::int64_t(data.size()) + std::int64_t(event ? event->size() : 0) + 16;
}

std::string formatSSEFrame(std::int64_t seq, const std::optional<std::string>& event, const std::string& data)
{
    std::string text;
    text.reserve(data.size() + (event ? event->size() : 0) + 40);
    text += "id: ";
    text += std::to_string(seq);
    text += '\n';
    if (event) {
        text += "event: ";
        text += *event;
        text += '\n';
    }
    // A reader ends a line at CR, LF or CRLF: each of them inside the data starts another "data:"
    // line, which the reader joins back with LF. A raw CR would end the line early, and the text
    // after it would be read as fields of its own (a forged "event: done").
    text += "data: ";
    std::size_t start = 0;
    for (std::size_t end = data.find_first_of("\r\n"); end != std::string::npos; end = data.find_first_of("\r\n", start)) {
        text.append(data, start, end - start);
        text += "\ndata: ";
        start = end + 1;
        if (data[end] == '\r' && start < data.size() && data[start] == '\n')
            ++start;
    }
    text.append(data, start, std::string::npos);
    text += "\n\n";
    return text;
}

} // namespace tovi

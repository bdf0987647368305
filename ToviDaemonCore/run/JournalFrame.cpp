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
    text += "data: ";
    text += data;
    text += "\n\n";
    return text;
}

} // namespace tovi

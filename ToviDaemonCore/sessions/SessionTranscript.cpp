/*
 * Serialises a transcript with each message as its own JSON object, in order.
 */
#include "sessions/SessionTranscript.hpp"

namespace tovi {

nlohmann::json SessionTranscript::jsonObject() const
{
    // Keeps "messages" an array even when there are no messages.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& message : messages)
        list.push_back(message.jsonObject());
    return {{"id", id}, {"cwd", cwd}, {"project", project}, {"messages", std::move(list)}};
}

} // namespace tovi

/*
 * Builds a message's JSON object, adding "ts" only when the time is known.
 */
#include "sessions/SessionMessage.hpp"

namespace tovi {

nlohmann::json SessionMessage::jsonObject() const
{
    nlohmann::json json = {{"role", role}, {"text", text}};
    if (ts)
        json["ts"] = *ts;
    return json;
}

} // namespace tovi

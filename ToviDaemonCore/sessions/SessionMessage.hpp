#pragma once
// One message of a session transcript: who spoke ("user" or "assistant"), the trimmed, never
// empty text, and the record's time when it had a readable one. JSON: "role", "text", "ts" if known.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovi {

struct SessionMessage {
    std::string role;
    std::string text;
    std::optional<std::int64_t> ts; // ms since 1970

    nlohmann::json jsonObject() const;
    bool operator==(const SessionMessage&) const = default;
};

} // namespace tovi

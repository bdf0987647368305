#pragma once
// Strict ISO-8601 timestamps in UTC with whole seconds and "Z" ("2026-01-31T09:05:00Z"), the
// only form the stores write and accept.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

using SystemTime = std::chrono::system_clock::time_point;

// Drops any fraction of a second (floors toward the past).
std::string formatIso8601(SystemTime time);
// Accepts exactly "YYYY-MM-DDTHH:MM:SSZ"; a fraction, an offset or an impossible date gives nullopt.
std::optional<SystemTime> parseIso8601(std::string_view text);
// The time floored to whole seconds.
SystemTime floorToSecond(SystemTime time);

} // namespace tovi

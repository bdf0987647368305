#pragma once
// Strict readers and the one writer for the archive's and the manifest's JSON: required members
// of the right type, integers within their type's range, whole-second "Z" timestamps; output
// pretty-printed with sorted keys, invalid UTF-8 written as U+FFFD.
#include "platform/Iso8601.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovi::storejson {

// A member's value: nullopt when the member is missing or null.
const nlohmann::json* member(const nlohmann::json& object, const char* key);

// Each gives nullopt when the value has the wrong type or is out of range.
std::optional<std::string> asString(const nlohmann::json& value);
std::optional<std::int64_t> asInt64(const nlohmann::json& value);
std::optional<std::int32_t> asInt32(const nlohmann::json& value);
std::optional<double> asDouble(const nlohmann::json& value);
std::optional<SystemTime> asTimestamp(const nlohmann::json& value);
std::optional<std::vector<std::string>> asStringList(const nlohmann::json& value);

// Every element decoded by `decode` (json -> std::optional<Row>); one element that does not decode
// fails the whole list, so a damaged file is never read as a shorter one.
template<typename Decode>
auto asList(const nlohmann::json& value, Decode decode)
    -> std::optional<std::vector<typename std::invoke_result_t<Decode&, const nlohmann::json&>::value_type>>
{
    using Row = typename std::invoke_result_t<Decode&, const nlohmann::json&>::value_type;
    if (!value.is_array())
        return std::nullopt;
    std::vector<Row> rows;
    rows.reserve(value.size());
    for (const auto& element : value) {
        auto row = decode(element);
        if (!row)
            return std::nullopt;
        rows.push_back(std::move(*row));
    }
    return rows;
}

// Text with any invalid UTF-8 replaced, ready to store in a json value.
nlohmann::json text(std::string_view value);
nlohmann::json timestamp(SystemTime value);

// Pretty-printed (two-space indent, one member or element per line), keys sorted.
std::string dump(const nlohmann::json& value);
// nullopt for text that is not JSON.
std::optional<nlohmann::json> parse(std::string_view bytes);

} // namespace tovi::storejson

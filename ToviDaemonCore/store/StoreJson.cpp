/*
 * Strict JSON readers and the writer for the archive: each reader checks type and range and gives
 * nullopt instead of converting, so any nullopt means a missing or damaged field. Writers store
 * text as valid UTF-8 and timestamps as ISO 8601.
 */
#include "store/StoreJson.hpp"

#include "platform/Text.hpp"

#include <limits>

namespace tovi::storejson {

const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    // A null member counts as missing, so readers need not tell "key": null from an absent key.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::string> asString(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::int64_t> asInt64(const nlohmann::json& value)
{
    // Unsigned is checked first because is_number_integer is also true for unsigned values; 2^63
    // gives nullopt instead of wrapping negative.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int32_t> asInt32(const nlohmann::json& value)
{
    auto v = asInt64(value);
    // Range is checked on the 64-bit value, so 3000000000 gives nullopt, not a truncated int32.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<double> asDouble(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

std::optional<SystemTime> asTimestamp(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    // Whether the text is a valid timestamp is left to parseIso8601; its nullopt passes through.
    return parseIso8601(value.get_ref<const std::string&>());
}

std::optional<std::vector<std::string>> asStringList(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        // One non-string element fails the whole list, so a damaged list never reads as shorter.
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

nlohmann::json text(std::string_view value) { return text::sanitizeUtf8(value); }

nlohmann::json timestamp(SystemTime value) { return formatIso8601(value); }

std::string dump(const nlohmann::json& value)
{
    // The object type is an ordered map keyed by std::string, so keys come out in byte order,
    // which for UTF-8 is code-point order.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse(std::string_view bytes)
{
    // With exceptions off, malformed input yields a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace tovi::storejson

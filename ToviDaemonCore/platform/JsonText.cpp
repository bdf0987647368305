/*
 * Indent -1 writes no whitespace, and ensure_ascii false keeps non-ASCII characters as raw UTF-8.
 */
#include "platform/JsonText.hpp"

#include <nlohmann/json.hpp>

namespace tovi {

std::string compactJSON(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tovi

#pragma once
// The one compact form of JSON the daemon writes on the wire and to small files: no spaces, and
// text that is not valid UTF-8 has each bad sequence replaced by U+FFFD instead of failing.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovi {

std::string compactJSON(const nlohmann::json& value);

} // namespace tovi

#pragma once
// Finds the public URL that the quick-tunnel tool prints among its other output. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

// The first "https://" + [A-Za-z0-9._-]+ + "." + domain in the text (longest such host).
std::optional<std::string> findTunnelURL(std::string_view text, std::string_view domain);

} // namespace tovi

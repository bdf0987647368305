#pragma once
// Splitting text at a one-byte separator, keeping only the non-empty pieces: "a::b:" at ':' gives
// "a", "b". Views into the argument, which must outlive them.
#include <string_view>
#include <vector>

namespace tovi::text {

std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator);

} // namespace tovi::text

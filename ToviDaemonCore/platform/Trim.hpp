#pragma once
// Trimming UTF-8 text at both ends by Unicode character classes, or by a set of ASCII bytes (which
// never cuts a multi-byte character). Views into the argument; invalid bytes are never trimmed.
#include <string_view>

namespace tovi::text {

// White space and line breaks: space separators (Zs), U+0009 to U+000D, U+0085, U+2028, U+2029
// (the characters a regular expression's \s matches).
std::string_view trimWhitespaceAndNewlines(std::string_view utf8);
// The same characters, at the start only.
std::string_view trimLeadingWhitespaceAndNewlines(std::string_view utf8);
// Horizontal white space only: space separators (Zs) and U+0009.
std::string_view trimSpacesAndTabs(std::string_view utf8);
// Every leading and trailing byte found in `ascii`.
std::string_view trimBytes(std::string_view text, std::string_view ascii);

} // namespace tovi::text

#pragma once
// Text helpers on ICU. Limits count user-perceived characters (extended grapheme clusters);
// inputs are UTF-8, and invalid sequences are read as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::text {

// Invalid UTF-8 sequences replaced with U+FFFD; valid text is returned unchanged.
std::string sanitizeUtf8(std::string_view bytes);
// The size of sanitizeUtf8(bytes), without building it: never less than bytes.size().
std::size_t sanitizedUtf8Size(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// The text split into extended grapheme clusters (views into a sanitised copy when the input is
// invalid, so callers should pass valid text when they keep the views).
std::vector<std::string> graphemeClusters(std::string_view utf8);
std::size_t graphemeCount(std::string_view utf8);
// The first `count` clusters.
std::string graphemePrefix(std::string_view utf8, std::size_t count);
// The longest prefix of at most maxBytes bytes that ends on a cluster boundary; when the first
// cluster alone is longer, the longest prefix that ends on a code-point boundary.
std::string prefixWithinBytes(std::string_view utf8, std::size_t maxBytes);

// Up to (not including) the first LF or CR; CRLF counts as one line end.
std::string_view firstLine(std::string_view text);

// Code points of valid UTF-8 (invalid bytes decode as U+FFFD).
std::u32string decode(std::string_view utf8);
std::string encode(char32_t codePoint);
std::string encode(std::u32string_view codePoints);

// Unicode general categories.
bool isLetter(char32_t c);       // L*
bool isMark(char32_t c);         // M*
bool isDecimalDigit(char32_t c); // Nd
bool isNumber(char32_t c);       // N*
bool isWhitespace(char32_t c);   // White_Space property

// Lower-case with ICU's root locale rules.
std::string toLower(std::string_view utf8);

// Byte offset just past the last complete UTF-8 character in `bytes` (for joining a character
// split across two reads): bytes after it are an incomplete but so-far valid sequence.
std::size_t completeUtf8Prefix(std::string_view bytes);

} // namespace tovi::text

/*
 * Trims UTF-8 by decoding code points inward from both ends and stopping at the first one the
 * predicate rejects or at any invalid sequence. The result is always a view into the argument.
 * trimBytes instead works on raw bytes with string_view searches.
 */
#include "platform/Trim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovi::text {
namespace {

bool isSpaceOrTab(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isSpaceOrNewline(UChar32 c)
{
    // 0x09 to 0x0D covers tab, LF, VT, FF and CR.
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 || u_charType(c) == U_SPACE_SEPARATOR;
}

template<typename Pred>
std::string_view trim(std::string_view s, Pred pred, bool atTheEndToo = true)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !pred(c))
            break;
        begin = next;
    }
    int32_t end = length;
    while (atTheEndToo && end > begin) {
        int32_t previous = end;
        UChar32 c;
        // Passing begin as the lower bound keeps the backward walk off bytes the front already
        // removed. For all-space input, begin reaches length, so this loop never runs.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !pred(c))
            break;
        end = previous;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view utf8) { return trim(utf8, isSpaceOrNewline); }
std::string_view trimLeadingWhitespaceAndNewlines(std::string_view utf8) { return trim(utf8, isSpaceOrNewline, false); }
std::string_view trimSpacesAndTabs(std::string_view utf8) { return trim(utf8, isSpaceOrTab); }

std::string_view trimBytes(std::string_view text, std::string_view ascii)
{
    const std::size_t first = text.find_first_not_of(ascii);
    if (first == std::string_view::npos)
        return {};
    // find_last_not_of cannot be npos here because `first` exists. For "--a-" with "-", first and
    // last are both 2, giving "a".
    return text.substr(first, text.find_last_not_of(ascii) - first + 1);
}

} // namespace tovi::text

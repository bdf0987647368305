/*
 * Scans for each separator and keeps the stretch before it only when that stretch is not empty.
 */
#include "platform/Split.hpp"

#include <algorithm>

namespace tovi::text {

std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A missing separator gives npos, clamped to size, so the last piece ends at the text's
        // end.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace tovi::text

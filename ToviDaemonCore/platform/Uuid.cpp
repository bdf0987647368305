/*
 * Makes random UUID text through libuuid and checks text for the canonical 36-character form.
 */
#include "platform/Uuid.hpp"

#include <cctype>
#include <uuid/uuid.h>

namespace tovi {

std::string newUuidString()
{
    uuid_t raw;
    uuid_generate_random(raw);
    // Room for 36 characters and the terminating NUL.
    char text[37];
    uuid_unparse_upper(raw, text);
    return text;
}

bool isCanonicalUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Dashes sit at indexes 8, 13, 18 and 23; every other index must hold a hex digit.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace tovi

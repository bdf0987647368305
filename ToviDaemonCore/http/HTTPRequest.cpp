/*
 * Splits a request target and reads request data. splitURI breaks a target into its raw path and a
 * query map whose keys and values go through percentDecodedOrRaw, which falls back to the raw text
 * when percentDecode rejects an escape or the decoded bytes are not valid UTF-8. Header look-up is
 * a linear scan with ASCII-only case folding.
 */
#include "http/HTTPRequest.hpp"

#include "platform/Text.hpp"

namespace tovi {

namespace {

// Folds only ASCII A–Z, so any other byte must match exactly; texts of different lengths fail at
// once.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Returns -1 for any character that is not a hex digit, which percentDecode treats as a malformed
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Returns the first match in arrival order as a pointer into headers, valid only while that vector
// is unchanged; nullptr when no header has the name.
const std::string* HTTPRequest::header(std::string_view name) const
{
    for (const HTTPHeader& h : headers) {
        if (equalsIgnoringCase(h.name, name))
            return &h.value;
    }
    return nullptr;
}

std::string HTTPRequest::bodyText() const { return text::isValidUtf8(body) ? body : std::string(); }

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters: in "a%4" (i=1, size 3) the check 3 >= 3 fails the
        // whole text.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "%2F", hi=2 and lo=15 give the byte 47.
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    // Checked on the whole result, since several escapes together can spell one multibyte
    // character.
    if (!text::isValidUtf8(out))
        return std::nullopt;
    return out;
}

std::string percentDecodedOrRaw(std::string_view text)
{
    if (auto decoded = percentDecode(text))
        return *decoded;
    return std::string(text);
}

SplitURI splitURI(std::string_view target)
{
    SplitURI result;
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos) {
        result.path = std::string(target);
        return result;
    }
    result.path = std::string(target.substr(0, mark));
    std::string_view rest = target.substr(mark + 1);
    for (;;) {
        const std::size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        // After the last piece the rest is empty; an empty piece from "&&" or a trailing "&" is
        // skipped below.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            std::string_view key = piece.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            // A piece without "=" maps to the empty value, and a repeated key overwrites the
            // earlier one.
            result.query[percentDecodedOrRaw(key)] = percentDecodedOrRaw(value);
        }
        if (amp == std::string_view::npos)
            break;
    }
    return result;
}

} // namespace tovi

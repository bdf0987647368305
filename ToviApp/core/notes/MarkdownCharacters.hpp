#pragma once
// The character classes of inline Markdown (what may start markup, ASCII and Unicode punctuation,
// Unicode white space) and the named character references it resolves. Pure.
#include <QStringView>

#include <optional>

namespace tovi::app::MarkdownCharacters {

// The characters the inline parser looks at; every other one is text.
inline bool startsMarkup(char16_t c)
{
    switch (c) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'~':
    case u'!':
    case u'[':
    case u']':
    case u'<':
    case u'&':
        return true;
    default:
        return false;
    }
}

inline bool isAsciiPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool isUnicodeWhitespace(char32_t c);
bool isUnicodePunctuation(char32_t c);

// The character a named reference stands for ("amp" for "&amp;"); nullopt for a name the table
// does not hold, which then stays literal.
std::optional<char32_t> namedEntity(QStringView name);

} // namespace tovi::app::MarkdownCharacters

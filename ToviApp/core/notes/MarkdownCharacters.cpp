/*
 * Classifies characters for the inline Markdown parser: which code points count as white space and
 * as punctuation when deciding whether a delimiter run may open or close, and which named
 * references resolve. namedEntity looks names up in a fixed table; names are case-sensitive, so
 * names differing only in case are separate entries.
 */
#include "core/notes/MarkdownCharacters.hpp"

#include <QChar>
#include <QString>

#include <unordered_map>

namespace tovi::app::MarkdownCharacters {

namespace {

// A small table of the named references answers actually use; others stay literal. Laid out by
// hand, five entries a line.
const std::unordered_map<QString, char32_t>& namedEntities()
{
    // clang-format off
    static const std::unordered_map<QString, char32_t> table = {
        {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
        {"nbsp", 0xA0},      {"copy", 0xA9},      {"reg", 0xAE},       {"trade", 0x2122},   {"hellip", 0x2026},
        {"mdash", 0x2014},   {"ndash", 0x2013},   {"lsquo", 0x2018},   {"rsquo", 0x2019},   {"ldquo", 0x201C},
        {"rdquo", 0x201D},   {"laquo", 0xAB},     {"raquo", 0xBB},     {"times", 0xD7},     {"divide", 0xF7},
        {"deg", 0xB0},       {"plusmn", 0xB1},    {"middot", 0xB7},    {"bull", 0x2022},    {"euro", 0x20AC},
        {"pound", 0xA3},     {"yen", 0xA5},       {"cent", 0xA2},      {"sect", 0xA7},      {"para", 0xB6},
        {"larr", 0x2190},    {"rarr", 0x2192},    {"uarr", 0x2191},    {"darr", 0x2193},    {"harr", 0x2194},
        {"rArr", 0x21D2},    {"lArr", 0x21D0},    {"hArr", 0x21D4},    {"le", 0x2264},      {"ge", 0x2265},
        {"ne", 0x2260},      {"asymp", 0x2248},   {"infin", 0x221E},   {"micro", 0xB5},     {"shy", 0xAD},
        {"ensp", 0x2002},    {"emsp", 0x2003},    {"thinsp", 0x2009},  {"zwj", 0x200D},     {"zwnj", 0x200C},
        {"iexcl", 0xA1},     {"iquest", 0xBF},    {"auml", 0xE4},      {"ouml", 0xF6},      {"uuml", 0xFC},
        {"Auml", 0xC4},      {"Ouml", 0xD6},      {"Uuml", 0xDC},      {"szlig", 0xDF},     {"eacute", 0xE9},
        {"egrave", 0xE8},    {"aacute", 0xE1},    {"agrave", 0xE0},    {"ccedil", 0xE7},    {"ntilde", 0xF1},
        {"check", 0x2713},   {"dagger", 0x2020},  {"Dagger", 0x2021},  {"permil", 0x2030},  {"prime", 0x2032},
        {"frac12", 0xBD},    {"frac14", 0xBC},    {"frac34", 0xBE},    {"sup2", 0xB2},      {"sup3", 0xB3},
    };
    // clang-format on
    return table;
}

} // namespace

bool isUnicodeWhitespace(char32_t c)
{
    // The ASCII space, tab, line feed, form feed and carriage return, plus every character in the
    // space-separator category; a vertical tab and the line and paragraph separators are not white
    // space here.
    return c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' || c == U' '
           || QChar::category(c) == QChar::Separator_Space;
}

bool isUnicodePunctuation(char32_t c)
{
    // ASCII goes by the four ranges in isAsciiPunctuation, which take in symbols such as '$', '+'
    // and '<' as well as punctuation.
    if (c < 0x80)
        return isAsciiPunctuation(c);
    // Above ASCII every punctuation category and every symbol category counts, so currency and
    // math signs beside a delimiter run act like punctuation.
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

std::optional<char32_t> namedEntity(QStringView name)
{
    // The table is built once, on first use, as a function-local static.
    const auto& table = namedEntities();
    // The view becomes a QString because the map is keyed by QString; the lookup is exact, so a
    // name in a different case is not found.
    const auto it = table.find(name.toString());
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace tovi::app::MarkdownCharacters

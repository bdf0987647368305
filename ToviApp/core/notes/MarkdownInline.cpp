/*
 * Parses one line of inline Markdown into a flat list of nodes: text, code spans, and paired open
 * and close nodes for emphasis, strong, strike and links. Parser scans left to right, gathering
 * plain characters in m_text and appending nodes to a linked list; each run of '*', '_' or '~~'
 * also goes on a delimiter list, and each '[' or '![' on a bracket stack. A ']' followed by an
 * inline destination turns its bracket into a link and pairs the emphasis inside it; the rest is
 * paired at the line's end, after which empty text is dropped, adjacent text merges and breaks are
 * kept within the line.
 */
#include "core/notes/MarkdownInline.hpp"

#include "core/notes/MarkdownCharacters.hpp"

#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace tovi::app::MarkdownInline {

namespace {

using MarkdownCharacters::isAsciiPunctuation;
using MarkdownCharacters::isUnicodePunctuation;
using MarkdownCharacters::isUnicodeWhitespace;
using MarkdownCharacters::namedEntity;
using MarkdownCharacters::startsMarkup;

// More than 32 nested '(' in a bare destination rejects the link, which bounds how deep the
// destination scan counts.
constexpr int kMaxParenDepth = 32;

// Zero, values past the Unicode range and lone surrogate halves become the replacement character,
// so no reference yields an invalid string.
QString fromCodePoint(char32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    return QString::fromUcs4(&c, 1);
}

// An entity reference at `pos` ("&…;"): its text and length.
std::optional<std::pair<QString, qsizetype>> entityAt(QStringView s, qsizetype pos)
{
    // Returns the decoded text and the length of the whole reference, '&' and ';' included:
    // "&#65;" at pos gives length 5.
    qsizetype i = pos + 1;
    if (i < s.size() && s[i] == u'#') {
        ++i;
        const bool hex = i < s.size() && (s[i] == u'x' || s[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        char32_t value = 0;
        // At most 7 decimal or 6 hex digits, which keeps value within char32_t; a longer number
        // stops at the cap, the next character is a digit rather than ';', and the reference stays
        // literal.
        const int maxDigits = hex ? 6 : 7;
        while (i < s.size() && i - digitsStart < maxDigits) {
            const char16_t c = s[i].unicode();
            int digit = -1;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            ++i;
        }
        // No digits, or no ';' right after them, is no reference: "&#;" and "&#12" stay text.
        if (i == digitsStart || i >= s.size() || s[i] != u';')
            return std::nullopt;
        return std::pair{fromCodePoint(value), i + 1 - pos};
    }
    const qsizetype nameStart = i;
    // Names are up to 32 ASCII letters and digits; the ASCII test keeps other letters out.
    while (i < s.size() && i - nameStart < 32 && s[i].unicode() < 0x80 && s[i].isLetterOrNumber())
        ++i;
    if (i == nameStart || i >= s.size() || s[i] != u';')
        return std::nullopt;
    // A well-formed name missing from the table stays literal as well.
    const std::optional<char32_t> named = namedEntity(s.mid(nameStart, i - nameStart));
    if (!named)
        return std::nullopt;
    return std::pair{fromCodePoint(*named), i + 1 - pos};
}

char32_t codePointBefore(QStringView s, qsizetype pos)
{
    // The line's edges count as a line feed, which is white space: a run at the start or end of
    // the line flanks white space.
    if (pos <= 0)
        return U'\n';
    const QChar c = s[pos - 1];
    // A surrogate pair is read as one code point so characters outside the basic plane classify
    // correctly.
    if (c.isLowSurrogate() && pos >= 2 && s[pos - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[pos - 2], c);
    return c.unicode();
}

char32_t codePointAt(QStringView s, qsizetype pos)
{
    if (pos >= s.size())
        return U'\n';
    const QChar c = s[pos];
    if (c.isHighSurrogate() && pos + 1 < s.size() && s[pos + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, s[pos + 1]);
    return c.unicode();
}

// Removes backslash escapes and resolves entities (link destinations and titles).
QString unescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash before ASCII punctuation is dropped; any other backslash stays.
        if (s[i] == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s[i + 1].unicode())) {
            out.append(s[++i]);
        } else if (s[i] == u'&') {
            if (auto entity = entityAt(s, i)) {
                out.append(entity->first);
                // Skips the rest of the reference; the loop's ++i moves past its ';'.
                i += entity->second - 1;
            } else {
                out.append(s[i]);
            }
        } else {
            out.append(s[i]);
        }
    }
    return out;
}

// A text document starts a new block at a line feed, a carriage return, a paragraph separator and
// its two frame markers. A line holds no line feed, but an entity may write one: the first three
// break the line where they stand (U+2028, a break within one text), the markers (both
// noncharacters) show as U+FFFD.
void keepWithinLine(QString& text)
{
    const auto breaks = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1;
    };
    if (std::none_of(text.cbegin(), text.cend(), breaks))
        return;
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
        else if (u == 0xFDD0 || u == 0xFDD1)
            c = QChar::ReplacementCharacter;
    }
}

class Parser {
public:
    explicit Parser(QStringView s)
        : m_s(s)
    {
        indexBacktickRuns();
    }

    std::vector<InlineNode> run();

private:
    // The nodes form a doubly linked list over m_nodes by index, -1 ending it; nodes are only
    // linked in, never erased, so an index stays valid while insertions grow the vector.
    struct Node {
        InlineNode value;
        int prev = -1;
        int next = -1;
    };
    // count is what remains unmatched and originalCount the run's first length, used for the
    // multiple-of-3 test; prev and next link the live delimiters, m_delimiterTop being the last.
    struct Delimiter {
        int node;
        char16_t ch;
        int count;
        int originalCount;
        bool canOpen;
        bool canClose;
        int prev;
        int next;
    };
    struct Bracket {
        int node;
        int delimiterTop; // the delimiter stack's top when the bracket was seen
        bool image;
    };
    // Start positions of all backtick runs of one length, ascending; cursor only moves forward, so
    // finding closers costs one pass over each length's runs for the whole line.
    struct BacktickRuns {
        std::vector<qsizetype> starts;
        std::size_t cursor = 0;
    };

    int append(InlineNode value);
    int insertAfter(int at, InlineNode value);
    int insertBefore(int at, InlineNode value);
    void flushText();
    void indexBacktickRuns();
    qsizetype backtickRun(qsizetype pos) const;
    bool handleCodeSpan();
    bool handleAutolink();
    void handleDelimiterRun();
    void handleCloseBracket();
    std::optional<std::pair<QString, QString>> inlineDestination(qsizetype& pos);
    void removeDelimiter(int index);
    void processEmphasis(int stackBottom);

    QStringView m_s;
    qsizetype m_pos = 0;
    // Plain characters not yet in a node; flushText turns them into one before any other node is
    // appended, which keeps the order.
    QString m_text;
    std::vector<Node> m_nodes;
    int m_head = -1;
    int m_tail = -1;
    std::vector<Delimiter> m_delimiters;
    int m_delimiterTop = -1;
    std::vector<Bracket> m_brackets;
    std::size_t m_linkBarrier = 0; // brackets below this index sit before a link: inactive
    std::unordered_map<qsizetype, BacktickRuns> m_backticks;
    // Once a quote is known to have no closing quote after it, a title starting at or after it
    // fails at once instead of scanning to the line's end again.
    std::array<qsizetype, 2> m_titleNoCloserFrom{-1, -1}; // '"' and '\'' titles that cannot close
};

int Parser::append(InlineNode value)
{
    const int index = static_cast<int>(m_nodes.size());
    m_nodes.push_back({std::move(value), m_tail, -1});
    if (m_tail >= 0)
        m_nodes[m_tail].next = index;
    else
        m_head = index;
    m_tail = index;
    return index;
}

int Parser::insertAfter(int at, InlineNode value)
{
    const int index = static_cast<int>(m_nodes.size());
    const int next = m_nodes[at].next;
    m_nodes.push_back({std::move(value), at, next});
    m_nodes[at].next = index;
    if (next >= 0)
        m_nodes[next].prev = index;
    else
        m_tail = index;
    return index;
}

// With nothing before the head to insert after, the new node becomes the head.
int Parser::insertBefore(int at, InlineNode value)
{
    const int prev = m_nodes[at].prev;
    if (prev >= 0)
        return insertAfter(prev, std::move(value));
    const int index = static_cast<int>(m_nodes.size());
    m_nodes.push_back({std::move(value), -1, at});
    m_nodes[at].prev = index;
    m_head = index;
    return index;
}

void Parser::flushText()
{
    if (m_text.isEmpty())
        return;
    append({InlineNode::Kind::text, InlineNode::Style::none, m_text, {}, {}});
    m_text.clear();
}

void Parser::indexBacktickRuns()
{
    m_nodes.reserve(16);
    if (!m_s.contains(u'`'))
        return;
    for (qsizetype i = 0; i < m_s.size();) {
        if (m_s[i] != u'`') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < m_s.size() && m_s[i] == u'`')
            ++i;
        // Runs are keyed by length: in "a``b`c``" length 2 holds starts 1 and 6, length 1 holds 4.
        m_backticks[i - start].starts.push_back(start);
    }
}

qsizetype Parser::backtickRun(qsizetype pos) const
{
    qsizetype end = pos;
    while (end < m_s.size() && m_s[end] == u'`')
        ++end;
    return end - pos;
}

bool Parser::handleCodeSpan()
{
    const qsizetype length = backtickRun(m_pos);
    const qsizetype contentStart = m_pos + length;
    auto& runs = m_backticks[length];
    // Skips runs that start before the content, this opener among them; a closer must match the
    // opener's length exactly.
    while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < contentStart)
        ++runs.cursor;
    // No closing run of that length: the backticks are literal and scanning goes on after them.
    // The cursor stays at the end, so later runs of this length are literal too without another
    // search.
    if (runs.cursor == runs.starts.size()) {
        m_text.append(m_s.mid(m_pos, length));
        m_pos = contentStart;
        return true;
    }
    const qsizetype closer = runs.starts[runs.cursor];
    QStringView content = m_s.mid(contentStart, closer - contentStart);
    bool allSpaces = true;
    for (QChar c : content)
        allSpaces = allSpaces && c == u' ';
    // One space comes off each side only when both ends are spaces and the content is not all
    // spaces: "` a `" gives "a", "`  `" keeps its two spaces.
    if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' && !allSpaces)
        content = content.mid(1, content.size() - 2);
    flushText();
    append({InlineNode::Kind::code, InlineNode::Style::none, content.toString(), {}, {}});
    m_pos = closer + length;
    return true;
}

bool Parser::handleAutolink()
{
    // "<scheme:…>" with a scheme of 2 to 32 characters, or "<local@domain>".
    qsizetype i = m_pos + 1;
    qsizetype end = i;
    // The body ends at the first '>' and may hold no '<', space or control character.
    while (end < m_s.size() && m_s[end] != u'>' && m_s[end] != u'<' && m_s[end].unicode() > 0x20)
        ++end;
    if (end >= m_s.size() || m_s[end] != u'>')
        return false;
    const QStringView body = m_s.mid(i, end - i);
    QString href;
    const qsizetype colon = body.indexOf(u':');
    auto isSchemeChar = [](QChar c, bool first) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        return first ? letter : letter || (u >= u'0' && u <= u'9') || u == u'+' || u == u'.' || u == u'-';
    };
    if (colon >= 2 && colon <= 32) {
        bool scheme = true;
        for (qsizetype k = 0; k < colon; ++k)
            scheme = scheme && isSchemeChar(body[k], k == 0);
        if (scheme)
            href = body.toString();
    }
    if (href.isEmpty()) {
        const qsizetype at = body.indexOf(u'@');
        // Otherwise the body must be an address with exactly one '@', neither first nor last, of
        // ASCII letters, digits and the listed marks: "<me@host>" links to "mailto:me@host" while
        // showing "me@host".
        if (at <= 0 || at + 1 >= body.size() || body.indexOf(u'@', at + 1) >= 0)
            return false;
        for (QChar c : body) {
            const char16_t u = c.unicode();
            const bool ok = u < 0x80 && (c.isLetterOrNumber() || QStringView(u".!#$%&'*+/=?^_`{|}~-@").contains(c));
            if (!ok)
                return false;
        }
        href = QStringLiteral("mailto:") + body.toString();
    }
    flushText();
    append({InlineNode::Kind::open, InlineNode::Style::link, {}, href, {}});
    append({InlineNode::Kind::text, InlineNode::Style::none, body.toString(), {}, {}});
    append({InlineNode::Kind::close, InlineNode::Style::link, {}, {}, {}});
    m_pos = end + 1;
    return true;
}

void Parser::handleDelimiterRun()
{
    const char16_t ch = m_s[m_pos].unicode();
    qsizetype end = m_pos;
    while (end < m_s.size() && m_s[end] == ch)
        ++end;
    const int count = static_cast<int>(end - m_pos);
    const QStringView run = m_s.mid(m_pos, count);
    const qsizetype start = m_pos;
    m_pos = end;
    // A tilde counts only as a run of exactly two; one or three stay text.
    if (ch == u'~' && count != 2) {
        m_text.append(run);
        return;
    }
    const char32_t before = codePointBefore(m_s, start);
    const char32_t after = codePointAt(m_s, end);
    const bool afterSpace = isUnicodeWhitespace(after);
    const bool beforeSpace = isUnicodeWhitespace(before);
    const bool afterPunct = isUnicodePunctuation(after);
    const bool beforePunct = isUnicodePunctuation(before);
    // Flanking decides what a run may do. In "a*b" the run is left and right flanking, so '*' may
    // open and close; in "a_b" an underscore with no punctuation beside it may do neither, so
    // underscores inside words stay literal.
    const bool leftFlanking = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
    const bool rightFlanking = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
    bool canOpen = leftFlanking;
    bool canClose = rightFlanking;
    if (ch == u'_') {
        canOpen = leftFlanking && (!rightFlanking || beforePunct);
        canClose = rightFlanking && (!leftFlanking || afterPunct);
    }
    flushText();
    // The run is a text node, so characters left unmatched simply stay as text.
    const int node = append({InlineNode::Kind::text, InlineNode::Style::none, run.toString(), {}, {}});
    const int index = static_cast<int>(m_delimiters.size());
    m_delimiters.push_back({node, ch, count, count, canOpen, canClose, m_delimiterTop, -1});
    if (m_delimiterTop >= 0)
        m_delimiters[m_delimiterTop].next = index;
    m_delimiterTop = index;
}

void Parser::removeDelimiter(int index)
{
    // Entries stay in m_delimiters; only the links around them change.
    Delimiter& d = m_delimiters[index];
    if (d.prev >= 0)
        m_delimiters[d.prev].next = d.next;
    if (d.next >= 0)
        m_delimiters[d.next].prev = d.prev;
    else
        m_delimiterTop = d.prev;
}

void Parser::processEmphasis(int stackBottom)
{
    // openersBottom per character ("*", "_", "~"), closer length mod 3 and whether it can open.
    std::array<int, 18> openersBottom;
    openersBottom.fill(stackBottom);
    auto slot = [](const Delimiter& d) {
        const int ch = d.ch == u'*' ? 0 : d.ch == u'_' ? 1 : 2;
        return ch * 6 + (d.originalCount % 3) * 2 + (d.canOpen ? 1 : 0);
    };

    // Starts at the first delimiter above stackBottom and walks the closers forward from there.
    int current = m_delimiterTop == stackBottom ? -1 : m_delimiterTop;
    while (current >= 0 && m_delimiters[current].prev != stackBottom)
        current = m_delimiters[current].prev;

    while (current >= 0) {
        Delimiter& closer = m_delimiters[current];
        if (!closer.canClose) {
            current = closer.next;
            continue;
        }
        const int bottom = openersBottom[slot(closer)];
        int opener = closer.prev;
        bool found = false;
        while (opener >= 0 && opener != bottom && opener != stackBottom) {
            const Delimiter& o = m_delimiters[opener];
            if (o.ch == closer.ch && o.canOpen) {
                // For '*' and '_', when either run can both open and close, a pair whose original
                // lengths sum to a multiple of 3 is refused unless both lengths are multiples of
                // 3.
                const bool oddMatch = (o.canClose || closer.canOpen) && (o.originalCount + closer.originalCount) % 3 == 0
                                      && !(o.originalCount % 3 == 0 && closer.originalCount % 3 == 0);
                if (closer.ch != u'~' && !oddMatch) {
                    found = true;
                    break;
                }
                // A tilde pair needs two runs of equal remaining length.
                if (closer.ch == u'~' && o.count == closer.count) {
                    found = true;
                    break;
                }
            }
            opener = o.prev;
        }
        // No opener: later closers of this slot stop their search here, and a closer that cannot
        // open is dropped from the list, its text staying literal.
        if (!found) {
            openersBottom[slot(closer)] = closer.prev;
            const int next = closer.next;
            if (!closer.canOpen)
                removeDelimiter(current);
            current = next;
            continue;
        }
        Delimiter& o = m_delimiters[opener];
        InlineNode::Style style = InlineNode::Style::emphasis;
        int used = 1;
        // Strong takes two characters from each side when both have two left, otherwise emphasis
        // takes one. Example: "**a*" pairs one '*' as emphasis, leaving "*" as text before the
        // open node.
        if (closer.ch == u'~') {
            style = InlineNode::Style::strike;
            used = 2;
        } else if (o.count >= 2 && closer.count >= 2) {
            style = InlineNode::Style::strong;
            used = 2;
        }
        o.count -= used;
        closer.count -= used;
        m_nodes[o.node].value.text.chop(used);
        m_nodes[closer.node].value.text.remove(0, used);
        // The open node goes right after the opener's remaining characters and the close right
        // before the closer's, so leftover delimiter text stays outside the pair.
        insertAfter(o.node, {InlineNode::Kind::open, style, {}, {}, {}});
        insertBefore(closer.node, {InlineNode::Kind::close, style, {}, {}, {}});
        // Delimiters between the pair can no longer match across it.
        o.next = current;
        closer.prev = opener;
        // Exhausted runs leave the list; a closer with characters left is tried again against
        // earlier openers.
        if (o.count == 0)
            removeDelimiter(opener);
        if (closer.count == 0) {
            const int next = closer.next;
            removeDelimiter(current);
            current = next;
        }
    }
    // Delimiters left above stackBottom are dropped with their text kept literal; those below
    // belong to text before the bracket and stay for a later pass.
    while (m_delimiterTop >= 0 && m_delimiterTop != stackBottom)
        removeDelimiter(m_delimiterTop);
}

std::optional<std::pair<QString, QString>> Parser::inlineDestination(qsizetype& pos)
{
    // pos stands on "(". Destination, optional quoted title, ")".
    qsizetype i = pos + 1;
    auto skipSpaces = [&] {
        while (i < m_s.size() && (m_s[i] == u' ' || m_s[i] == u'\t'))
            ++i;
    };
    skipSpaces();
    QString destination;
    // Angle-bracket form: anything up to '>' except '<', backslash escapes skipped; spaces are
    // allowed here.
    if (i < m_s.size() && m_s[i] == u'<') {
        const qsizetype start = ++i;
        while (i < m_s.size() && m_s[i] != u'>' && m_s[i] != u'<') {
            if (m_s[i] == u'\\' && i + 1 < m_s.size())
                ++i;
            ++i;
        }
        if (i >= m_s.size() || m_s[i] != u'>')
            return std::nullopt;
        destination = unescape(m_s.mid(start, i - start));
        ++i;
    } else {
        const qsizetype start = i;
        // Bare form: ends at a space or control character or at a ')' that closes no '(' opened
        // within it; the parentheses must balance.
        int depth = 0;
        while (i < m_s.size()) {
            const QChar c = m_s[i];
            if (c == u'\\' && i + 1 < m_s.size() && isAsciiPunctuation(m_s[i + 1].unicode())) {
                i += 2;
                continue;
            }
            if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
                break;
            if (c == u'(') {
                if (++depth > kMaxParenDepth)
                    return std::nullopt;
            } else if (c == u')') {
                if (depth == 0)
                    break;
                --depth;
            }
            ++i;
        }
        if (depth != 0)
            return std::nullopt;
        destination = unescape(m_s.mid(start, i - start));
    }
    const qsizetype beforeTitle = i;
    skipSpaces();
    QString title;
    // A title needs at least one space or tab before it; a quote right after the destination
    // leaves the ')' check below to fail.
    if (i > beforeTitle && i < m_s.size() && (m_s[i] == u'"' || m_s[i] == u'\'')) {
        const QChar quote = m_s[i];
        qsizetype& noCloserFrom = m_titleNoCloserFrom[quote == u'"' ? 0 : 1];
        if (noCloserFrom >= 0 && i >= noCloserFrom)
            return std::nullopt;
        const qsizetype start = ++i;
        while (i < m_s.size() && m_s[i] != quote) {
            if (m_s[i] == u'\\' && i + 1 < m_s.size())
                ++i;
            ++i;
        }
        if (i >= m_s.size()) {
            // The opening quote's position: every later title with this quote character fails at
            // once, as none has a closer.
            noCloserFrom = start - 1;
            return std::nullopt;
        }
        title = unescape(m_s.mid(start, i - start));
        ++i;
        skipSpaces();
    }
    if (i >= m_s.size() || m_s[i] != u')')
        return std::nullopt;
    // pos moves past ')' only on success; on nullopt the caller's position is untouched.
    pos = i + 1;
    return std::pair{destination, title};
}

void Parser::handleCloseBracket()
{
    ++m_pos; // past "]"
    // A ']' with no open bracket is plain text.
    if (m_brackets.empty()) {
        m_text.append(u']');
        return;
    }
    const Bracket bracket = m_brackets.back();
    m_brackets.pop_back();
    // Images open anywhere; a link needs its '[' at or above the barrier, so not around a link
    // already made. The barrier then drops to the stack size so it never points above the stack.
    const bool active = bracket.image || m_brackets.size() >= m_linkBarrier;
    m_linkBarrier = std::min(m_linkBarrier, m_brackets.size());
    qsizetype after = m_pos;
    std::optional<std::pair<QString, QString>> target;
    // Only an inline destination right after ']' makes a link; otherwise the ']' is text and the
    // popped '[' stays a text node.
    if (active && after < m_s.size() && m_s[after] == u'(')
        target = inlineDestination(after);
    if (!target) {
        m_text.append(u']');
        return;
    }
    flushText();
    m_pos = after;
    // Emphasis inside the brackets is paired first, using only delimiters pushed after the '[', so
    // none pairs across the link's edges.
    processEmphasis(bracket.delimiterTop);
    InlineNode& opener = m_nodes[bracket.node].value;
    // An image makes no node of its own: its target and title go unused.
    if (bracket.image) {
        opener.text.clear(); // the alt text stands alone, as text
        return;
    }
    // The '[' node itself becomes the link's open node, carrying destination and title; the close
    // follows the link text.
    opener = {InlineNode::Kind::open, InlineNode::Style::link, {}, target->first, target->second};
    append({InlineNode::Kind::close, InlineNode::Style::link, {}, {}, {}});
    // No link inside a link: every "[" still open lies before this one.
    m_linkBarrier = m_brackets.size();
}

std::vector<InlineNode> Parser::run()
{
    while (m_pos < m_s.size()) {
        const QChar c = m_s[m_pos];
        switch (c.unicode()) {
        case u'\\':
            // A backslash escapes only ASCII punctuation; before anything else, or at the line's
            // end, it is text.
            if (m_pos + 1 < m_s.size() && isAsciiPunctuation(m_s[m_pos + 1].unicode())) {
                m_text.append(m_s[m_pos + 1]);
                m_pos += 2;
            } else {
                m_text.append(c);
                ++m_pos;
            }
            break;
        case u'`':
            handleCodeSpan();
            break;
        case u'*':
        case u'_':
        case u'~':
            handleDelimiterRun();
            break;
        case u'!':
            // '!' opens an image bracket only with '[' right after it; otherwise it is text.
            if (m_pos + 1 < m_s.size() && m_s[m_pos + 1] == u'[') {
                flushText();
                const int node = append({InlineNode::Kind::text, InlineNode::Style::none, QStringLiteral("!["), {}, {}});
                m_brackets.push_back({node, m_delimiterTop, true});
                m_pos += 2;
            } else {
                m_text.append(c);
                ++m_pos;
            }
            break;
        case u'[': {
            flushText();
            const int node = append({InlineNode::Kind::text, InlineNode::Style::none, QStringLiteral("["), {}, {}});
            m_brackets.push_back({node, m_delimiterTop, false});
            ++m_pos;
            break;
        }
        case u']':
            handleCloseBracket();
            break;
        case u'<':
            // A '<' that starts no autolink is text.
            if (!handleAutolink()) {
                m_text.append(c);
                ++m_pos;
            }
            break;
        case u'&':
            if (auto entity = entityAt(m_s, m_pos)) {
                m_text.append(entity->first);
                m_pos += entity->second;
            } else {
                m_text.append(c);
                ++m_pos;
            }
            break;
        default: {
            // Plain characters up to the next one that may start markup, appended at once.
            qsizetype end = m_pos + 1;
            while (end < m_s.size() && !startsMarkup(m_s[end].unicode()))
                ++end;
            m_text.append(m_s.mid(m_pos, end - m_pos));
            m_pos = end;
        }
        }
    }
    flushText();
    // Pairs every delimiter still in the list, including those inside brackets that never became
    // links.
    processEmphasis(-1);

    std::vector<InlineNode> out;
    out.reserve(m_nodes.size());
    for (int i = m_head; i >= 0; i = m_nodes[i].next) {
        InlineNode& node = m_nodes[i].value;
        // Delimiter text nodes whose characters were all used end empty and are dropped.
        if (node.kind == InlineNode::Kind::text && node.text.isEmpty())
            continue;
        if (node.kind == InlineNode::Kind::text || node.kind == InlineNode::Kind::code)
            keepWithinLine(node.text);
        // Adjacent text nodes, such as plain text next to a leftover delimiter or bracket, merge
        // into one.
        if (node.kind == InlineNode::Kind::text && !out.empty() && out.back().kind == InlineNode::Kind::text)
            out.back().text += node.text;
        else
            out.push_back(std::move(node));
    }
    return out;
}

} // namespace

std::vector<InlineNode> parse(QStringView line) { return Parser(line).run(); }

bool isOpenableLink(const QString& href)
{
    // Strict parsing: a target QUrl rejects in strict mode is not openable.
    const QUrl url(href, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // Only http and https with a host, or mailto with an address, open; any other scheme does not.
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    return scheme == u"mailto" && !url.path().isEmpty();
}

QString toPlainText(const std::vector<InlineNode>& nodes)
{
    QString out;
    // Open and close nodes carry no text; only text and code count.
    for (const InlineNode& node : nodes)
        if (node.kind == InlineNode::Kind::text || node.kind == InlineNode::Kind::code)
            out += node.text;
    return out;
}

} // namespace tovi::app::MarkdownInline

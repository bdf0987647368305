/*
 * Turns Markdown text into a flat list of blocks. It normalizes CRLF line ends, splits on line
 * feeds and classifies each horizontally trimmed line by a fixed order of checks: fence, blank,
 * thematic break, heading, quote, bullet, numbered item, else paragraph text. Plain lines collect
 * in a pending paragraph. Any other kind of line, and the end of input, flushes that paragraph
 * first, so blocks keep document order.
 */
#include "core/notes/MarkdownParser.hpp"

#include <unicode/uchar.h>

namespace tovi::app::MarkdownParser {

namespace {

const QString kBulletMarker = QStringLiteral("\u2022");

bool startsWithFence(QStringView trimmed) { return trimmed.startsWith(u"```"); }

// The length of a thematic break's character run, or 0: more than two of one of "-", "*", "_".
bool isDivider(QStringView trimmed)
{
    // Three or more copies of one of "-", "*" or "_", with nothing else. "---" and "***" are
    // breaks. "--" is paragraph text, and "- - -" fails here and becomes a bullet with text "- -".
    if (trimmed.size() <= 2)
        return false;
    const QChar first = trimmed.front();
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (QChar c : trimmed)
        if (c != first)
            return false;
    return true;
}

std::optional<int> headingLevel(QStringView trimmed)
{
    qsizetype run = 0;
    while (run < trimmed.size() && trimmed[run] == u'#')
        ++run;
    // Needs 1 to 6 "#" and then U+0020. "### Notes" gives 3, while "#Notes", "####### x" and a
    // bare "##" stay paragraph text.
    if (run < 1 || run > 6 || run >= trimmed.size() || trimmed[run] != u' ')
        return std::nullopt;
    return static_cast<int>(run);
}

struct OrderedItem {
    QString marker;
    QString text;
};

// One to three code points with a Unicode numeric type, ".", then U+0020.
std::optional<OrderedItem> orderedItem(QStringView trimmed)
{
    qsizetype i = 0;
    int count = 0;
    while (i < trimmed.size()) {
        char32_t c = trimmed[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(trimmed[i], trimmed[i + 1]);
            width = 2;
        }
        // Any Unicode numeric type counts, so digits of other scripts match as well as ASCII. A
        // surrogate pair is read as one code point.
        if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            break;
        // A fourth numeric code point rejects the line: "1234. x" is paragraph text, while "12.
        // Buy" gives marker "12." and text "Buy".
        if (++count > 3)
            return std::nullopt;
        i += width;
    }
    if (count == 0 || i + 1 >= trimmed.size() || trimmed[i] != u'.' || trimmed[i + 1] != u' ')
        return std::nullopt;
    return OrderedItem{trimmed.left(i + 1).toString(), trimmed.mid(i + 2).toString()};
}

MDBlock makeBlock(MDBlock::Kind kind, QString text = {})
{
    MDBlock block;
    block.kind = kind;
    block.text = std::move(text);
    return block;
}

} // namespace

// Line feed and vertical tab are not Zs, so trimming keeps them.
bool isHorizontalSpace(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

QStringView trimHorizontal(QStringView line)
{
    // Every space separator lies in the Basic Multilingual Plane, so code units suffice.
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isHorizontalSpace(line[begin].unicode()))
        ++begin;
    while (end > begin && isHorizontalSpace(line[end - 1].unicode()))
        --end;
    return line.mid(begin, end - begin);
}

std::vector<MDBlock> parse(QStringView markdown)
{
    QString normalized = markdown.toString();
    // Only CRLF pairs become LF; a lone carriage return stays inside its line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringView text(normalized);

    std::vector<QStringView> lines;
    // Every line feed ends a line, so text ending in one yields a trailing empty line, which only
    // flushes.
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            lines.push_back(text.mid(start));
            break;
        }
        lines.push_back(text.mid(start, end - start));
        start = end + 1;
    }

    std::vector<MDBlock> blocks;
    QStringList paragraph;
    auto flush = [&] {
        if (paragraph.isEmpty())
            return;
        MDBlock block;
        block.kind = MDBlock::Kind::paragraph;
        block.lines = std::move(paragraph);
        // Reset explicitly so the next paragraph starts empty, whatever state the move left
        // behind.
        paragraph = {};
        blocks.push_back(std::move(block));
    };

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QStringView trimmed = trimHorizontal(lines[i]);
        // Checked first so fenced lines are never read as other blocks. Anything after the opening
        // backticks is dropped.
        if (startsWithFence(trimmed)) {
            flush();
            QStringList code;
            std::size_t j = i + 1;
            for (; j < lines.size() && !startsWithFence(trimHorizontal(lines[j])); ++j)
                code.append(lines[j].toString());
            blocks.push_back(makeBlock(MDBlock::Kind::code, code.join(u'\n')));
            i = j; // the closing line, or past the end for an unclosed fence
            continue;
        }
        if (trimmed.isEmpty()) {
            flush();
            continue;
        }
        if (isDivider(trimmed)) {
            flush();
            blocks.push_back(makeBlock(MDBlock::Kind::divider));
            continue;
        }
        if (auto level = headingLevel(trimmed)) {
            flush();
            MDBlock block = makeBlock(MDBlock::Kind::heading, trimHorizontal(trimmed.mid(*level)).toString());
            block.level = *level;
            blocks.push_back(std::move(block));
            continue;
        }
        // A lone ">" gives an empty quote. ">text" without a space is paragraph text.
        if (trimmed == u">" || trimmed.startsWith(u"> ")) {
            flush();
            blocks.push_back(makeBlock(MDBlock::Kind::quote, trimHorizontal(trimmed.mid(1)).toString()));
            continue;
        }
        if (trimmed.startsWith(u"- ") || trimmed.startsWith(u"* ") || trimmed.startsWith(u"+ ")) {
            flush();
            // Only the marker and one space are removed, so "-  x" keeps the text " x".
            MDBlock block = makeBlock(MDBlock::Kind::bullet, trimmed.mid(2).toString());
            block.marker = kBulletMarker;
            blocks.push_back(std::move(block));
            continue;
        }
        if (auto item = orderedItem(trimmed)) {
            flush();
            MDBlock block = makeBlock(MDBlock::Kind::bullet, std::move(item->text));
            block.marker = std::move(item->marker);
            blocks.push_back(std::move(block));
            continue;
        }
        paragraph.append(trimmed.toString());
    }
    flush();
    return blocks;
}

} // namespace tovi::app::MarkdownParser

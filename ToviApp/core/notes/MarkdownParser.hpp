#pragma once
// Splits an answer into Markdown blocks, one line at a time: fenced code, thematic breaks, ATX
// headings, quote lines, bullet and numbered items and paragraphs. No nesting, no setext headings,
// no tables, no indented code. Pure and total: every text parses, in time linear in its length.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace tovi::app {

struct MDBlock {
    enum class Kind { paragraph, heading, bullet, quote, code, divider };

    Kind kind = Kind::paragraph;
    QStringList lines; // paragraph: its trimmed lines
    int level = 0;     // heading: 1 to 6
    QString marker;    // bullet: "•" or the item's number characters and "."
    QString text;      // heading, bullet and quote text; code: the fenced lines joined by "\n"

    bool operator==(const MDBlock&) const = default;
};

namespace MarkdownParser {

std::vector<MDBlock> parse(QStringView markdown);

// Horizontal white space as the block parser trims it: U+0009 and the space separators (Zs).
bool isHorizontalSpace(char32_t c);
QStringView trimHorizontal(QStringView line);

} // namespace MarkdownParser

} // namespace tovi::app

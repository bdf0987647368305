/*
 * Checks the block-level Markdown parser, which splits text line by line into paragraphs,
 * headings, bullets, quotes, code fences and dividers. Small builders make expected MDBlock values
 * that set only the fields their kind uses and leave the rest default, so equality with parse
 * output also checks that those other fields stay empty. describe prints every field of a block
 * list for failing comparisons. The table holds one rule per row; two further tests check that
 * fence content is kept raw and that a large input yields the expected block count.
 */
#include "core/notes/MarkdownParser.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using Kind = MDBlock::Kind;

// A paragraph keeps its source lines one per entry in lines. The other kinds carry their content
// in text.
MDBlock paragraph(QStringList lines)
{
    MDBlock b;
    b.kind = Kind::paragraph;
    b.lines = std::move(lines);
    return b;
}
MDBlock heading(int level, QString text)
{
    MDBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = std::move(text);
    return b;
}
// marker holds what is shown before the item: the table expects the bullet character for "-", "*"
// and "+", and the number with its dot for numbered items, in any script's digits.
MDBlock bullet(QString marker, QString text)
{
    MDBlock b;
    b.kind = Kind::bullet;
    b.marker = std::move(marker);
    b.text = std::move(text);
    return b;
}
MDBlock quote(QString text)
{
    MDBlock b;
    b.kind = Kind::quote;
    b.text = std::move(text);
    return b;
}
MDBlock code(QString text)
{
    MDBlock b;
    b.kind = Kind::code;
    b.text = std::move(text);
    return b;
}
MDBlock divider()
{
    MDBlock b;
    b.kind = Kind::divider;
    return b;
}

// The kind is printed as its integer value. Paragraph lines are joined with "|", so a wrong line
// split shows in the output.
std::string describe(const std::vector<MDBlock>& blocks)
{
    std::string out;
    for (const MDBlock& b : blocks) {
        out += "[" + std::to_string(static_cast<int>(b.kind)) + " lv" + std::to_string(b.level) + " m'"
               + b.marker.toStdString() + "' t'" + b.text.toStdString() + "' l'" + b.lines.join("|").toStdString() + "']";
    }
    return out;
}

TEST(MarkdownParser, BlocksOneLineAtATime)
{
    // Every unordered item is expected with this one marker, whichever of "-", "*" or "+" began
    // it.
    const QString bulletMark = QStringLiteral("\u2022");
    struct Case {
        const char* name;
        QString input;
        std::vector<MDBlock> want;
    };
    const Case kCases[] = {
        {"empty", "", {}},
        {"only blank lines", "\n  \n\t\n", {}},
        {"fence with language, closed", "```swift\n  let a = 1\nb\n```", {code("  let a = 1\nb")}},
        {"fence as the last line", "```", {code("")}},
        {"unclosed fence takes the rest", "```\n# Title\n- x", {code("# Title\n- x")}},
        {"text after the closing fence is ignored", "```\na\n``` trailing\nafter", {code("a"), paragraph({"after"})}},
        {"dashes", "---", {divider()}},
        {"stars", "***", {divider()}},
        {"underscores", "___", {divider()}},
        {"two dashes", "--", {paragraph({"--"})}},
        {"spaced dashes are a bullet", "- - -", {bullet(bulletMark, "- -")}},
        {"mixed break characters", "-*-", {paragraph({"-*-"})}},
        {"text then break", "Some text\n***", {paragraph({"Some text"}), divider()}},
        {"heading 1", "# Title", {heading(1, "Title")}},
        {"heading 6", "###### Six", {heading(6, "Six")}},
        {"seven hashes", "####### Seven", {paragraph({"####### Seven"})}},
        {"no space after hashes", "#Title", {paragraph({"#Title"})}},
        {"hash alone", "#", {paragraph({"#"})}},
        {"closing hashes kept", "## Title ##", {heading(2, "Title ##")}},
        {"tab before hash is trimmed", "\t# H", {heading(1, "H")}},
        {"tab after hash is no heading", "#\tH", {paragraph({"#\tH"})}},
        {"quote", "> quoted", {quote("quoted")}},
        {"quote marker alone", ">", {quote("")}},
        {"no space after quote marker", ">quoted", {paragraph({">quoted"})}},
        {"nested quote is flat", "> > nested", {quote("> nested")}},
        {"every quote line is a block", "> a\n> b", {quote("a"), quote("b")}},
        {"dash bullet", "- a", {bullet(bulletMark, "a")}},
        {"star bullet", "* a", {bullet(bulletMark, "a")}},
        {"plus bullet", "+ a", {bullet(bulletMark, "a")}},
        {"indented bullet", "  - a", {bullet(bulletMark, "a")}},
        {"NBSP-indented bullet", QStringLiteral("\u00a0\u00a0- a"), {bullet(bulletMark, "a")}},
        {"bullet text not trimmed again", "-  a", {bullet(bulletMark, " a")}},
        {"no space after dash", "-a", {paragraph({"-a"})}},
        {"numbered", "12. Twelve", {bullet("12.", "Twelve")}},
        {"four digits", "1234. x", {paragraph({"1234. x"})}},
        {"parenthesis", "1) x", {paragraph({"1) x"})}},
        {"no space after the dot", "1.x", {paragraph({"1.x"})}},
        {"CJK number", QStringLiteral("\u4e94. x"), {bullet(QStringLiteral("\u4e94."), "x")}},
        {"Arabic-Indic digits", QStringLiteral("\u0663. x"), {bullet(QStringLiteral("\u0663."), "x")}},
        {"supplementary digits count as one each",
         QStringLiteral("\U0001D7D9\U0001D7DA\U0001D7DB. x"),
         {bullet(QStringLiteral("\U0001D7D9\U0001D7DA\U0001D7DB."), "x")}},
        {"two lines, one paragraph", "Line one\nLine two", {paragraph({"Line one", "Line two"})}},
        {"blank line splits", "Line one\n\nLine two", {paragraph({"Line one"}), paragraph({"Line two"})}},
        {"item is not continued", "- item\ncontinued", {bullet(bulletMark, "item"), paragraph({"continued"})}},
        {"CRLF like LF", "a\r\nb\r\n\r\n# H", {paragraph({"a", "b"}), heading(1, "H")}},
        {"lone CR is no break and no trim", "a\r", {paragraph({"a\r"})}},
        {"zero-width space is not trimmed", QStringLiteral("\u200b- a"), {paragraph({QStringLiteral("\u200b- a")})}},
        {"ideographic space trimmed", QStringLiteral("\u3000text\u3000"), {paragraph({"text"})}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ relies on MDBlock's operator==; describe is evaluated only for the failure
        // message.
        const auto got = MarkdownParser::parse(c.input);
        EXPECT_EQ(got, c.want) << describe(got) << "\nwant " << describe(c.want);
    }
}

TEST(MarkdownParser, FenceLinesKeepTheirIndentationAndCarriageReturns)
{
    // The fence lines keep their tab and their trailing spaces. Only the CRLF endings become "\n",
    // and neither the closing fence nor the final CRLF adds anything.
    const auto blocks = MarkdownParser::parse(QStringLiteral("```\r\n\tx\r\n  y  \r\n```\r\n"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, QStringLiteral("\tx\n  y  "));
}

TEST(MarkdownParser, ManyLinesParseInOnePass)
{
    QString text;
    // Each iteration adds a text line, a bullet and a three-line fence: paragraph, bullet, code.
    // Because a bullet line ends the paragraph before it, the two stay apart, so 20000 iterations,
    // or 100000 lines, give 3 × 20000 = 60000 blocks.
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1\n- item\n```\ncode\n```\n").arg(i);
    const auto blocks = MarkdownParser::parse(text);
    EXPECT_EQ(blocks.size(), 60000u);
}

} // namespace
} // namespace tovi::app

/*
 * Tests for MarkdownDocumentBuilder, which turns the blocks from MarkdownParser into QTextDocument
 * blocks. It makes one text block per line, with top margins for gaps, hanging indents for list
 * items and a quote bar property, gives every block the same line spacing, and sets character
 * formats for inline markup and links. buildMarkdown fixes the font families so measured widths
 * repeat, then feeds each parsed block to add in order. builtLines and formattedRuns read the
 * result back as structs that compare with ==.
 */
#include "core/notes/MarkdownDocumentBuilder.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <ostream>

namespace tovi::app {
namespace {

using Builder = MarkdownDocumentBuilder;

// Every colour is distinct, so a wrong one is visible in a failure message; the tests read them
// back by field name.
MarkdownColors builderColors()
{
    return {Theme::textPrimary, QColor("#101010"), QColor("#202020"), QColor("#303030"),
            QColor("#404040"),  QColor("#505050"), QColor("#606060"), QColor("#ff4000")};
}

// Builds the text blocks of `markdown` into `document`, as the answer's view does for one group.
void buildMarkdown(QTextDocument& document, const QString& markdown)
{
    // The families are fixed before Font::tBody() is taken, so widths do not depend on the
    // machine's fonts.
    Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
    Builder builder(document, Font::tBody(), builderColors());
    for (const MDBlock& block : MarkdownParser::parse(markdown))
        builder.add(block);
}

// One line of the built document, as its view lays it out.
struct BuiltLine {
    QString text;
    double top = 0;    // the block's top margin
    double indent = 0; // its left margin; a list item's first line starts that far left of it
    // Set when the block carries kQuoteBarProperty at all, whatever its value.
    bool quoteBar = false;
    // The defaulted comparison compares every field, margins as exact doubles.
    bool operator==(const BuiltLine&) const = default;
};

// Lets gtest print a line readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const BuiltLine& line)
{
    return out << '{' << line.text.toStdString() << ", top " << line.top << ", indent " << line.indent
               << (line.quoteBar ? ", bar}" : "}");
}

std::vector<BuiltLine> builtLines(const QTextDocument& document)
{
    std::vector<BuiltLine> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        out.push_back({block.text(), format.topMargin(), format.leftMargin(),
                       format.hasProperty(Builder::kQuoteBarProperty)});
    }
    return out;
}

TEST(MarkdownDocumentBuilder, BlocksBecomeLinesWithTheirGapsAndIndents)
{
    // Qt adds the 3 px line distance below every line: a top margin of 6 is a gap of 9 and one of
    // -1 a gap of 2.
    Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
    // A list item's hanging indent is the width of its marker in the body font plus kBulletGap.
    // For "12." it is the width of "12." plus the gap, so the indent follows the number's text.
    const double bullet = QFontMetricsF(Font::tBody()).horizontalAdvance(QStringLiteral("•")) + Builder::kBulletGap;
    const double number = QFontMetricsF(Font::tBody()).horizontalAdvance(QStringLiteral("12.")) + Builder::kBulletGap;
    struct Case {
        const char* name;
        QString markdown;
        std::vector<BuiltLine> want;
    };
    // The first block has top margin 0 and lines within a paragraph -1. A paragraph or item after
    // another gets 6, a heading first 2 and a heading after text 8. Quote lines are indented 10
    // and marked with the bar.
    const Case kCases[] = {
        {"one line", "Hello", {{"Hello", 0, 0, false}}},
        {"paragraph lines two apart",
         "one\ntwo\nthree",
         {{"one", 0, 0, false}, {"two", -1, 0, false}, {"three", -1, 0, false}}},
        {"paragraphs nine apart", "one\n\ntwo", {{"one", 0, 0, false}, {"two", 6, 0, false}}},
        {"heading first, two more above", "# Title\nbody", {{"Title", 2, 0, false}, {"body", 6, 0, false}}},
        {"heading below a paragraph", "body\n## Part", {{"body", 0, 0, false}, {"Part", 8, 0, false}}},
        {"bullet hangs right of its marker", "- item", {{"•\titem", 0, bullet, false}}},
        {"numbered item keeps its number", "12. twelfth", {{"12.\ttwelfth", 0, number, false}}},
        {"quote line carries the bar", "> quoted", {{"quoted", 0, 10, true}}},
        {"empty quote line first keeps its own line", ">\nbody", {{"", 0, 10, true}, {"body", 6, 0, false}}},
        {"empty quote lines", ">\n>", {{"", 0, 10, true}, {"", 6, 10, true}}},
        {"mixed", "text\n- item\n> quote", {{"text", 0, 0, false}, {"•\titem", 6, bullet, false}, {"quote", 6, 10, true}}},
        {"inline markup is gone from the text", "*a* **b** ~~c~~ `d` [e](https://e.com)", {{"a b c d e", 0, 0, false}}},
        {"markup from the answer stays text",
         "<b>x</b><img src=\"file:///etc/hostname\"> &amp;",
         {{"<b>x</b><img src=\"file:///etc/hostname\"> &", 0, 0, false}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        buildMarkdown(document, c.markdown);
        EXPECT_EQ(builtLines(document), c.want);
    }
}

TEST(MarkdownDocumentBuilder, EachLineHoldsWhatTheParserShows)
{
    // A text document starts a block at a line feed, a carriage return, U+2029, U+FDD0 and U+FDD1:
    // inside an answer's line they must not split it (the view sizes and styles the line as one).
    const QString lineBreak(QChar::LineSeparator);
    // The frame markers U+FDD0 and U+FDD1 come out as U+FFFD.
    const QString replacement(QChar::ReplacementCharacter);
    struct Case {
        const char* name;
        QString markdown;
        QStringList want; // the document's lines
    };
    const Case kCases[] = {
        {"markup and spaces from the answer are text",
         "<img src=\"file:///etc/hostname\"> a   *b* [c](https://e.com) <b>x</b>",
         {"<img src=\"file:///etc/hostname\"> a   b c <b>x</b>"}},
        {"carriage return in a paragraph line", "one\rtwo\nthree", {"one" + lineBreak + "two", "three"}},
        {"carriage return in a code span", "`a\rb`", {"a" + lineBreak + "b"}},
        {"carriage return as an entity", "a&#13;b", {"a" + lineBreak + "b"}},
        {"line feed as an entity", "a&#10;b&#x0A;c", {"a" + lineBreak + "b" + lineBreak + "c"}},
        {"paragraph separator in a heading", "# a\u2029b", {"a" + lineBreak + "b"}},
        {"carriage return in a bullet", "- a\rb", {"\u2022\ta" + lineBreak + "b"}},
        {"paragraph separator in a quote", "> a\u2029b", {"a" + lineBreak + "b"}},
        {"frame markers", "a\ufdd0b\ufdd1c", {"a" + replacement + "b" + replacement + "c"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        buildMarkdown(document, c.markdown);
        QStringList lines;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            lines << block.text();
        EXPECT_EQ(lines, c.want);
    }
}

TEST(MarkdownDocumentBuilder, EveryLineHasTheSameSpacing)
{
    QTextDocument document;
    // Five lines of different kinds give five blocks, and each must have the same spacing
    // settings.
    buildMarkdown(document, "# Title\none\ntwo\n- item\n> quote");
    ASSERT_EQ(document.blockCount(), 5);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        SCOPED_TRACE(block.text().toStdString());
        EXPECT_EQ(block.blockFormat().bottomMargin(), -Builder::kLineSpacing);
        EXPECT_EQ(block.blockFormat().lineHeightType(), QTextBlockFormat::LineDistanceHeight);
        EXPECT_EQ(block.blockFormat().lineHeight(), Builder::kLineSpacing);
    }
    // The document's default font is the same body font the builder was given.
    EXPECT_EQ(document.defaultFont(), Font::tBody());
}

// The character formats of one run of text.
struct FormattedRun {
    QString text;
    bool italic = false;
    bool bold = false;
    bool strike = false;
    // True when the run's first font family is the monospace family set in buildMarkdown.
    bool mono = false;
    QString href;    // set only on anchors: links that open
    QString toolTip; // a link's target
    // The run's foreground colour, compared with the builder's colours by value.
    QColor color;
    bool operator==(const FormattedRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FormattedRun& run)
{
    return out << '{' << run.text.toStdString() << (run.italic ? " i" : "") << (run.bold ? " b" : "")
               << (run.strike ? " s" : "") << (run.mono ? " mono" : "") << " href=" << run.href.toStdString()
               << " tip=" << run.toolTip.toStdString() << ' ' << run.color.name().toStdString() << '}';
}

std::vector<FormattedRun> formattedRuns(const QTextDocument& document)
{
    std::vector<FormattedRun> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // The tooltip is parsed as HTML and read back as plain text, so an escaped target
            // compares as it was written.
            QTextDocument tip;
            tip.setHtml(f.toolTip());
            // Any weight from DemiBold up counts as bold.
            out.push_back({it.fragment().text(), f.fontItalic(), f.fontWeight() >= QFont::DemiBold, f.fontStrikeOut(),
                           f.fontFamilies().toStringList().value(0) == "DejaVu Sans Mono",
                           f.isAnchor() ? f.anchorHref() : QString(), tip.toPlainText(), f.foreground().color()});
        }
    return out;
}

TEST(MarkdownDocumentBuilder, InlineMarkdownBecomesCharacterFormats)
{
    const MarkdownColors colors = builderColors();
    const QColor text = colors.text;
    const QColor link = colors.link;
    struct Case {
        const char* name;
        QString markdown;
        std::vector<FormattedRun> want;
    };
    // Only web links become anchors, with the href, the target as tooltip and the link colour. A
    // file link stays text in the text colour with only the tooltip. A list marker is its own run
    // in the tertiary colour, a quote is italic in the secondary colour and a heading is bold.
    const Case kCases[] = {
        {"plain", "plain", {{"plain", false, false, false, false, {}, {}, text}}},
        {"emphasis", "*a*", {{"a", true, false, false, false, {}, {}, text}}},
        {"strong", "**a**", {{"a", false, true, false, false, {}, {}, text}}},
        {"strong emphasis", "***a***", {{"a", true, true, false, false, {}, {}, text}}},
        {"strike", "~~a~~", {{"a", false, false, true, false, {}, {}, text}}},
        {"code", "`a`", {{"a", false, false, false, true, {}, {}, text}}},
        {"web link opens",
         "[a](https://e.com/x)",
         {{"a", false, false, false, false, "https://e.com/x", "https://e.com/x", link}}},
        {"file link stays text with its target as tooltip",
         "[a](file:///etc/passwd)",
         {{"a", false, false, false, false, {}, "file:///etc/passwd", text}}},
        {"markup in a target is spelled out",
         "[a](file:///tmp/<i>x</i>)",
         {{"a", false, false, false, false, {}, "file:///tmp/<i>x</i>", text}}},
        {"bullet marker in the tertiary colour",
         "- a",
         {{"•\t", false, false, false, false, {}, {}, colors.tertiary}, {"a", false, false, false, false, {}, {}, text}}},
        {"quote italic in the secondary colour", "> a", {{"a", true, false, false, false, {}, {}, colors.secondary}}},
        {"heading", "# a", {{"a", false, true, false, false, {}, {}, text}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        buildMarkdown(document, c.markdown);
        EXPECT_EQ(formattedRuns(document), c.want);
    }
}

} // namespace
} // namespace tovi::app

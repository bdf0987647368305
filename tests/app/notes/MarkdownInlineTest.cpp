/*
 * Checks the inline Markdown parser by turning its node list into a compact tag notation and
 * comparing that with expected strings, one table row per rule. The first test covers emphasis,
 * strike, code spans, links, autolinks, escapes and entities. The second lists which link targets
 * isOpenableLink accepts. The third feeds very long repetitive lines to parse and only requires
 * that toPlainText of the result is non-empty, so a slow parser shows up as a run past the time
 * limit rather than as a wrong value.
 */
#include "core/notes/MarkdownInline.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// The nodes in a compact notation: "<i>", "<b>", "<s>" and "<code>" around what they style,
// "<a href=… title=…>" around a link's text; the characters of text nodes with "<", ">", "&" and
// '"' written as entities, so that markup from the line cannot pass for a node.
QString notation(const std::vector<InlineNode>& nodes)
{
    // toHtmlEscaped is the whole escaping step, and it is applied to text, code and href alike, so
    // no character taken from the input can read as a tag in the notation.
    auto escaped = [](const QString& text) { return text.toHtmlEscaped(); };
    // Maps a style to its tag name. Style::none falls through to "?", so an open or close node
    // that lacks a style shows up plainly in a failing comparison instead of matching some tag.
    auto tag = [](InlineNode::Style style) {
        switch (style) {
        case InlineNode::Style::emphasis:
            return QStringLiteral("i");
        case InlineNode::Style::strong:
            return QStringLiteral("b");
        case InlineNode::Style::strike:
            return QStringLiteral("s");
        case InlineNode::Style::link:
            return QStringLiteral("a");
        case InlineNode::Style::none:
            break;
        }
        return QStringLiteral("?");
    };
    QString out;
    // Nodes form a flat list in which open and close nodes bracket their content, so nesting in
    // the notation follows node order alone. For example, "***a***" must come back as open
    // emphasis, open strong, text "a", close strong, close emphasis, which prints as
    // "<i><b>a</b></i>".
    for (const InlineNode& node : nodes) {
        switch (node.kind) {
        case InlineNode::Kind::text:
            out += escaped(node.text);
            break;
        case InlineNode::Kind::code:
            out += QStringLiteral("<code>") + escaped(node.text) + QStringLiteral("</code>");
            break;
        case InlineNode::Kind::open:
            out += u'<' + tag(node.style);
            // Only link open nodes print href and title. The title attribute is left out when it
            // is empty, so untitled links compare against the short form.
            if (node.style == InlineNode::Style::link) {
                out += QStringLiteral(" href=\"") + escaped(node.href) + u'"';
                if (!node.title.isEmpty())
                    out += QStringLiteral(" title=\"") + escaped(node.title) + u'"';
            }
            out += u'>';
            break;
        case InlineNode::Kind::close:
            out += QStringLiteral("</") + tag(node.style) + u'>';
            break;
        }
    }
    return out;
}

TEST(MarkdownInline, NodesOfALine)
{
    struct Case {
        const char* name;
        QString input;
        QString want; // in the notation above
    };
    // The wanted strings are written in the notation itself, so markup characters from an input
    // appear there as entities: "<script>" is expected as "&lt;script&gt;", and a literal
    // "&bogus;" as "&amp;bogus;".
    const Case kCases[] = {
        {"plain", "hello", "hello"},
        {"emphasis star", "*a*", "<i>a</i>"},
        {"emphasis underscore", "_a_", "<i>a</i>"},
        {"strong", "**a**", "<b>a</b>"},
        {"strong underscore", "__a__", "<b>a</b>"},
        {"strong and emphasis", "***a***", "<i><b>a</b></i>"},
        {"intraword underscore literal", "a_b_c", "a_b_c"},
        {"intraword star is emphasis", "a*b*c", "a<i>b</i>c"},
        {"unbalanced strong", "**a*", "*<i>a</i>"},
        {"unmatched star", "a * b", "a * b"},
        {"rule of three", "*a**b*", "<i>a**b</i>"},
        {"strike", "~~gone~~", "<s>gone</s>"},
        {"single tilde literal", "~a~", "~a~"},
        {"code span", "`x`", "<code>x</code>"},
        {"code span strips one space each side", "`` ` ``", "<code>`</code>"},
        {"code span keeps inner spaces", "`  a  `", "<code> a </code>"},
        {"code span of spaces only", "`  `", "<code>  </code>"},
        {"code span needs equal runs", "``a`b``", "<code>a`b</code>"},
        {"unclosed backtick", "`a", "`a"},
        {"code span hides emphasis", "`*a*`", "<code>*a*</code>"},
        {"code span escapes markup", "`<b>`", "<code>&lt;b&gt;</code>"},
        {"raw html literal", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"link", "[x](https://e.com)", "<a href=\"https://e.com\">x</a>"},
        {"link with title", "[x](https://e.com \"T\")", "<a href=\"https://e.com\" title=\"T\">x</a>"},
        {"link with emphasis", "[*x*](https://e.com)", "<a href=\"https://e.com\"><i>x</i></a>"},
        {"javascript link is parsed, not opened here", "[x](javascript:alert(1))", "<a href=\"javascript:alert(1)\">x</a>"},
        {"file link is parsed, not opened here", "[x](file:///etc/passwd)", "<a href=\"file:///etc/passwd\">x</a>"},
        {"mailto link", "[m](mailto:a@b.c)", "<a href=\"mailto:a@b.c\">m</a>"},
        {"quote in a destination", "[x](https://e.com/\"onmouseover=)",
         "<a href=\"https://e.com/&quot;onmouseover=\">x</a>"},
        {"no link inside a link", "[a [b](https://b.com)](https://a.com)",
         "[a <a href=\"https://b.com\">b</a>](https://a.com)"},
        {"reference link is literal", "[x][y]", "[x][y]"},
        {"bracket without destination", "[x] y", "[x] y"},
        {"image is its alt text", "![alt *t*](https://e.com/i.png)", "alt <i>t</i>"},
        {"autolink", "<https://e.com/a?b=1&c=2>",
         "<a href=\"https://e.com/a?b=1&amp;c=2\">https://e.com/a?b=1&amp;c=2</a>"},
        {"autolink of another scheme", "<javascript:alert(1)>", "<a href=\"javascript:alert(1)\">javascript:alert(1)</a>"},
        {"email autolink", "<a@b.c>", "<a href=\"mailto:a@b.c\">a@b.c</a>"},
        {"backslash escapes", "\\*a\\* \\[b\\]", "*a* [b]"},
        {"backslash before a letter", "\\a", "\\a"},
        {"entities", "&amp; &copy; &#65; &#x42; &lt;b&gt;", "&amp; \u00a9 A B &lt;b&gt;"},
        {"unknown entity literal", "&bogus; &#;", "&amp;bogus; &amp;#;"},
        {"zero entity is the replacement", "&#0;", "\ufffd"},
        {"runs of spaces kept", "a   b", "a   b"},
        {"carriage return breaks within the line", "a\r*b*", "a\u2028<i>b</i>"},
        {"line feed entity breaks within the line", "a&#10;b", "a\u2028b"},
        {"frame markers are replaced", "a\ufdd0b", "a\ufffdb"},
        {"quotes and ampersands escaped", "\"x\" & 'y'", "&quot;x&quot; &amp; 'y'"},
    };
    // SCOPED_TRACE tags any failure with the row's name. Comparing std::string values makes gtest
    // print both sides in full.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notation(MarkdownInline::parse(c.input)).toStdString(), c.want.toStdString());
    }
}

TEST(MarkdownInline, OpenableLinksAreHttpHttpsAndMailtoOnly)
{
    struct Case {
        const char* href;
        bool opens;
    };
    // The rows cover an upper-case scheme, schemes with nothing after them, a relative path, an
    // empty string, and schemes that the parse test above accepts as links but that must not open.
    const Case kCases[] = {
        {"https://e.com", true}, {"http://e.com/x", true},
        {"HTTPS://E.COM", true}, {"mailto:a@b.c", true},
        {"https://", false},     {"javascript:x", false},
        {"file:///etc", false},  {"data:text/html,x", false},
        {"/relative", false},    {"", false},
        {"ftp://e.com", false},  {"mailto:", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.href);
        // fromUtf8 turns the empty C string into an empty QString, which the "" row relies on.
        EXPECT_EQ(MarkdownInline::isOpenableLink(QString::fromUtf8(c.href)), c.opens);
    }
}

TEST(MarkdownInline, PathologicalLinesStayLinear)
{
    struct Case {
        const char* name;
        QString line;
    };
    // Every row repeats an opener tens of thousands of times with few or no closers, so any step
    // that searches ahead for a closer from each opener costs far more than one pass over the
    // line.
    const Case kCases[] = {
        {"stars", QString(100000, u'*')},
        {"open brackets", QString(100000, u'[')},
        {"alternating star and letter", QString("*a").repeated(50000)},
        {"underscores between words", QString("a_ ").repeated(33000)},
        {"unclosed backtick runs",
         [] {
             // Builds runs of 1 to 399 backticks, each followed by "x". No two runs have the same
             // length, so by the equal-runs rule no code span ever closes. The line is 79,800
             // backticks plus 399 letters.
             QString s;
             for (int i = 1; i < 400; ++i)
                 s += QString(i, u'`') + u'x';
             return s;
         }()},
        {"unclosed titles", QString("[a](b \"").repeated(15000)},
        {"brackets and parens", QString("[](").repeated(30000)},
        {"nested links", QString("[").repeated(30000) + QString("a](https://e.com)").repeated(30000)},
        {"autolink openers", QString("<a").repeated(50000)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A quadratic parser runs past the test's time limit on these lines (bench/ holds the figures).
        const std::vector<InlineNode> nodes = MarkdownInline::parse(c.line);
        // A non-empty plain text shows that parse returned nodes for the line. The real check is
        // that the whole loop finishes in time.
        EXPECT_FALSE(MarkdownInline::toPlainText(nodes).isEmpty());
    }
}

} // namespace
} // namespace tovi::app

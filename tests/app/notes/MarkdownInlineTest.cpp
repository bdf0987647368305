#include "core/notes/MarkdownInline.hpp"

#include <QTextDocument>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

QString wrap(const QString& inner) { return QStringLiteral("<span style=\"white-space:pre-wrap\">") + inner + "</span>"; }

TEST(MarkdownInline, RichTextOfALine)
{
    struct Case {
        const char* name;
        QString input;
        QString want; // inside the white-space span
    };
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
        {"javascript link is text", "[x](javascript:alert(1))", "<span title=\"javascript:alert(1)\">x</span>"},
        {"file link is text", "[x](file:///etc/passwd)", "<span title=\"file:///etc/passwd\">x</span>"},
        {"mailto link", "[m](mailto:a@b.c)", "<a href=\"mailto:a@b.c\">m</a>"},
        {"quote in a destination is no link", "[x](https://e.com/\"onmouseover=)",
         "<span title=\"https://e.com/&quot;onmouseover=\">x</span>"},
        {"no link inside a link", "[a [b](https://b.com)](https://a.com)",
         "[a <a href=\"https://b.com\">b</a>](https://a.com)"},
        {"reference link is literal", "[x][y]", "[x][y]"},
        {"bracket without destination", "[x] y", "[x] y"},
        {"image is its alt text", "![alt *t*](https://e.com/i.png)", "alt <i>t</i>"},
        {"autolink", "<https://e.com/a?b=1&c=2>",
         "<a href=\"https://e.com/a?b=1&amp;c=2\">https://e.com/a?b=1&amp;c=2</a>"},
        {"autolink of another scheme", "<javascript:alert(1)>",
         "<span title=\"javascript:alert(1)\">javascript:alert(1)</span>"},
        {"email autolink", "<a@b.c>", "<a href=\"mailto:a@b.c\">a@b.c</a>"},
        {"backslash escapes", "\\*a\\* \\[b\\]", "*a* [b]"},
        {"backslash before a letter", "\\a", "\\a"},
        {"entities", "&amp; &copy; &#65; &#x42; &lt;b&gt;", "&amp; \u00a9 A B &lt;b&gt;"},
        {"unknown entity literal", "&bogus; &#;", "&amp;bogus; &amp;#;"},
        {"zero entity is the replacement", "&#0;", "\ufffd"},
        {"runs of spaces kept", "a   b", "a   b"},
        {"quotes and ampersands escaped", "\"x\" & 'y'", "&quot;x&quot; &amp; 'y'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownInline::toRichText(c.input).toStdString(), wrap(c.want).toStdString());
    }
}

TEST(MarkdownInline, OpenableLinksAreHttpHttpsAndMailtoOnly)
{
    struct Case {
        const char* href;
        bool opens;
    };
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
        EXPECT_EQ(MarkdownInline::isOpenableLink(QString::fromUtf8(c.href)), c.opens);
    }
}

TEST(MarkdownInline, QtReadsTheMarkupAsTheSameText)
{
    // What a reader sees equals the parsed characters: no tag from the line survives as markup.
    const QString line = QStringLiteral("<img src=\"file:///etc/hostname\"> a   *b* [c](https://e.com) <b>x</b>");
    QTextDocument doc;
    doc.setHtml(MarkdownInline::toRichText(line));
    EXPECT_EQ(doc.toPlainText(), MarkdownInline::toPlainText(MarkdownInline::parse(line)));
    EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("<img src=")));
    EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("a   b")));
    EXPECT_EQ(doc.allFormats().size() > 0, true);
    int anchors = 0;
    for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                ++anchors;
    EXPECT_EQ(anchors, 1);
}

TEST(MarkdownInline, RefusedLinkTargetIsTheTooltip)
{
    QTextDocument doc;
    doc.setHtml(MarkdownInline::toRichText(QStringLiteral("[x](file:///etc/passwd)")));
    QTextCursor cursor(&doc);
    cursor.setPosition(1);
    EXPECT_FALSE(cursor.charFormat().isAnchor());
    EXPECT_EQ(cursor.charFormat().toolTip(), QStringLiteral("file:///etc/passwd"));
}

TEST(MarkdownInline, PathologicalLinesStayLinear)
{
    struct Case {
        const char* name;
        QString line;
    };
    const Case kCases[] = {
        {"stars", QString(100000, u'*')},
        {"open brackets", QString(100000, u'[')},
        {"alternating star and letter", QString("*a").repeated(50000)},
        {"underscores between words", QString("a_ ").repeated(33000)},
        {"unclosed backtick runs",
         [] {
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
        const QString html = MarkdownInline::toRichText(c.line);
        EXPECT_FALSE(html.isEmpty());
    }
}

} // namespace
} // namespace tovi::app

/*
 * Checks how the Markdown view lays out and behaves: pixel gaps between lines and blocks, hanging
 * bullet indents, code blocks that scroll sideways without wrapping, which links open, that source
 * text never renders as HTML, and that a long document gets child widgets only near the visible
 * area. Shown builds a MarkdownText with fixed test fonts at a given width and lets pending events
 * run. lineBoxes reads every laid-out line of a text widget so that gaps can be measured. The link
 * tests emit anchorClicked directly, then check the URLs recorded by FakeDesktopPort and the
 * tooltips of the character formats.
 */
#include "widgets/notes/MarkdownText.hpp"

#include "core/design/Font.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/Screenshot.hpp"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// The top and bottom of every laid-out line of a text widget, in its coordinates.
struct LineBox {
    double top;
    double bottom;
};
// Returns one inner vector per QTextBlock. Adding the block's bounding-rect top to each line's y
// moves the line from block coordinates into document coordinates.
std::vector<std::vector<LineBox>> lineBoxes(QTextBrowser* text)
{
    std::vector<std::vector<LineBox>> out;
    auto* layout = text->document()->documentLayout();
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        std::vector<LineBox> lines;
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            const double top = rect.top() + line.y();
            lines.push_back({top, top + line.height()}); // the line box as laid out, without the spacing below it
        }
        out.push_back(lines);
    }
    return out;
}

// desktop is declared before view, so it is constructed first and already exists when view
// receives it in its initializer.
struct Shown {
    testing::FakeDesktopPort desktop;
    MarkdownText view{desktop};
    explicit Shown(const QString& markdown, int width = 500)
    {
        // Fixed font families keep the pixel measurements the same from one machine to the next.
        Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
        view.setMarkdown(markdown);
        // The width is set before showing so the text wraps at it. adjustSize and the final resize
        // then give the full height from the size hint at that same width, so every block is laid
        // out without any clipping.
        view.resize(width, 10);
        view.show();
        view.adjustSize();
        view.resize(width, view.sizeHint().height());
        // Events are processed twice, so work posted while the first round is handled also runs
        // before anything is measured.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Only the text groups are QTextBrowser children. Code blocks are other widgets, so they do
    // not appear in this list.
    QList<QTextBrowser*> groups() const { return view.findChildren<QTextBrowser*>(); }
};

TEST(MarkdownText, ParagraphLinesTwoApartBlocksNineApart)
{
    Shown shown("Line one\nLine two\n\nAfter a blank line\n- item\n> quote");
    const auto groups = shown.groups();
    ASSERT_EQ(groups.size(), 1); // one text widget for all of them
    const auto lines = lineBoxes(groups[0]);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NEAR(lines[1][0].top - lines[0].back().bottom, 2, 0.51);
    EXPECT_NEAR(lines[2][0].top - lines[1].back().bottom, 9, 0.51);
    EXPECT_NEAR(lines[3][0].top - lines[2].back().bottom, 9, 0.51);
    EXPECT_NEAR(lines[4][0].top - lines[3].back().bottom, 9, 0.51);
    testing::saveScreenshot(shown.view, "notesview", "markdown-gaps");
}

TEST(MarkdownText, WrappedLinesThreeApartAndBulletTextHangs)
{
    // Sixty copies of "word " make 300 characters, far more than fits on one line at 300 px, so
    // both blocks wrap.
    const QString words = QString("word ").repeated(60);
    Shown shown("- " + words + "\n" + words, 300);
    const auto lines = lineBoxes(shown.groups()[0]);
    ASSERT_GE(lines[0].size(), 2u);
    EXPECT_NEAR(lines[0][1].top - lines[0][0].bottom, 3, 0.51);
    ASSERT_GE(lines[1].size(), 2u);
    EXPECT_NEAR(lines[1][1].top - lines[1][0].bottom, 3, 0.51);
    // The item's wrapped lines start where its first line's text starts, right of the marker.
    const QTextBlock item = shown.groups()[0]->document()->begin();
    // Position 2 is just past the bullet character and its tab, where the item's text begins. The
    // second line is expected to start at the same x.
    const double firstTextX = item.layout()->lineAt(0).cursorToX(2); // after "•\t"
    const double wrappedX = item.layout()->lineAt(1).x();
    EXPECT_NEAR(firstTextX, wrappedX, 1.0);
    // Requiring more than 8 px rules out wrapped lines that go back to the left edge under the
    // marker.
    EXPECT_GT(wrappedX, 8.0);
}

TEST(MarkdownText, WideCodeBlockScrollsSidewaysAndNeverWraps)
{
    // The 400 x's form one line much wider than the 300 px view. "after" follows the closing
    // fence.
    Shown shown("```\n" + QString("x").repeated(400) + "\nsecond\n```\nafter", 300);
    auto* block = shown.view.findChild<QWidget*>("codeBlock");
    auto* code = shown.view.findChild<QLabel*>("code");
    ASSERT_NE(block, nullptr);
    ASSERT_NE(code, nullptr);
    // There are no scroll bars. Sideways scrolling moves the code label within the block, and the
    // test reads that movement from code->x().
    EXPECT_TRUE(block->findChildren<QScrollBar*>().isEmpty());
    EXPECT_LE(block->width(), 300);
    EXPECT_GT(code->width(), 1000); // one line, never wrapped
    EXPECT_EQ(code->text().count(u'\n'), 1);
    testing::saveScreenshot(shown.view, "notesview", "markdown-code");
    // A horizontal angle delta of -240 is expected to move the label 120 px to the left.
    QWheelEvent wheel(QPointF(50, 10), block->mapToGlobal(QPointF(50, 10)), QPoint(), QPoint(-240, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(block, &wheel);
    EXPECT_EQ(code->x(), -120);
    // A very large delta must be clamped, leaving the label's right edge 2 px inside the block's
    // width rather than scrolling past the end.
    QWheelEvent far(QPointF(50, 10), block->mapToGlobal(QPointF(50, 10)), QPoint(), QPoint(-100000, 0), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(block, &far);
    EXPECT_EQ(code->x() + code->width(), block->width() - 2); // stops at the end of the longest line
    ASSERT_EQ(shown.groups().size(), 1);                      // "after" in its own text below the code
}

// What a tooltip shows: rich text when Qt takes it for markup, else the characters themselves.
QString shownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(MarkdownText, OnlyWebAndMailLinksOpen)
{
    Shown shown("[web](https://e.com/a) [file](file:///etc/passwd) [js](javascript:alert(1))");
    QSignalSpy clicked(&shown.view, &MarkdownText::linkClicked);
    QTextBrowser* text = shown.groups()[0];
    // Emitting anchorClicked directly also delivers the file URL, which is never an anchor in the
    // document, so the view must refuse it at click time too.
    Q_EMIT text->anchorClicked(QUrl("file:///etc/passwd"));
    Q_EMIT text->anchorClicked(QUrl("https://e.com/a"));
    ASSERT_EQ(shown.desktop.openedUrls.size(), 1);
    EXPECT_EQ(shown.desktop.openedUrls[0], QUrl("https://e.com/a"));
    // linkClicked fires for both clicks. Its second argument is false for the first one, the file
    // URL, while only the https URL reaches the desktop port.
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_FALSE(clicked[0][1].toBool());

    // Only the web link is an anchor; the others are text with their target as the tooltip.
    int anchors = 0;
    QStringList tips;
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            anchors += f.isAnchor() ? 1 : 0;
            if (!f.toolTip().isEmpty())
                tips << shownToolTip(f.toolTip());
        }
    EXPECT_EQ(anchors, 1);
    EXPECT_TRUE(tips.contains("file:///etc/passwd"));
    EXPECT_TRUE(tips.contains("javascript:alert(1)"));
}

TEST(MarkdownText, LinkTargetsShowInTheirTooltipAsPlainText)
{
    // Targets holding tags check that tooltips are escaped. A raw "<b>bold</b>" would be taken as
    // rich text, and reading it back would drop the tags.
    const QStringList targets = {"https://e.com/a", "https://e.com/<b>bold</b>", "file:///tmp/<i>x</i>"};
    QString markdown;
    for (const QString& target : targets)
        markdown += "[link](" + target + ") ";
    Shown shown(markdown);
    QStringList tips;
    QTextBrowser* text = shown.groups()[0];
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QString tip = it.fragment().charFormat().toolTip(); !tip.isEmpty())
                tips << shownToolTip(tip);
    EXPECT_EQ(tips, targets);
}

TEST(MarkdownText, ArchiveTextIsNeverMarkup)
{
    // Raw tags and an image that points at a local file must show as their own characters. Only
    // the &amp; entity is decoded, to "&".
    Shown shown("<b>x</b><img src=\"file:///etc/hostname\"> &amp;");
    EXPECT_EQ(shown.groups()[0]->toPlainText(), "<b>x</b><img src=\"file:///etc/hostname\"> &");
}

TEST(MarkdownText, LongAnswerMakesWidgetsOnlyNearTheViewAndKeepsItsGapsWhenScrolled)
{
    Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
    testing::FakeDesktopPort desktop;
    QString markdown;
    // Each of the 400 iterations adds a wrapping paragraph and a code block, so the document has
    // 400 text groups and 400 code blocks.
    for (int i = 0; i < 400; ++i)
        markdown += QString("Paragraph %1 with a few words that wrap at a narrow width\n```\ncode %1\n```\n").arg(i);
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* view = new MarkdownText(desktop);
    view->setMarkdown(markdown);
    scroll.setWidget(view);
    scroll.resize(300, 300);
    scroll.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Fewer than 40 text widgets for 400 groups shows that widgets exist only for blocks near the
    // 300 px viewport.
    EXPECT_LT(view->findChildren<QTextBrowser*>().size(), 40); // of 400 text groups

    // At the end, within the same frame: the last blocks in place, 9 px apart, the last at the bottom.
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    QList<QWidget*> made = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Direct children sorted by y: the last is the final code block and the one before it is the
    // last paragraph.
    std::sort(made.begin(), made.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    ASSERT_GE(made.size(), 4);
    auto* last = qobject_cast<QTextBrowser*>(made[made.size() - 2]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->toPlainText(), "Paragraph 399 with a few words that wrap at a narrow width");
    EXPECT_EQ(made.back()->objectName(), "codeBlock");
    // QRect::bottom() is inclusive, hence the +1 when comparing with the view's height.
    EXPECT_EQ(made.back()->geometry().bottom() + 1, view->height());
    // viewTop is how far the view is scrolled. The loop walks upward from the last widget,
    // checking a 9 px gap for every pair that ends within 300 px above the visible top.
    const int viewTop = -view->y();
    for (qsizetype i = made.size() - 1; i > 0 && made[i - 1]->y() >= viewTop - 300; --i)
        EXPECT_EQ(made[i]->y() - made[i - 1]->geometry().bottom() - 1, 9) << i;
    // Placing the widgets must not change the height or pull the scroll bar away from its maximum.
    EXPECT_EQ(scroll.verticalScrollBar()->value(), scroll.verticalScrollBar()->maximum());
}

} // namespace
} // namespace tovi::app

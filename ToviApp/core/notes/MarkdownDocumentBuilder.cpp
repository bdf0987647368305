/*
 * Fills a QTextDocument from parsed Markdown blocks through one cursor. add picks each block's
 * spacing and format, startBlock opens a block (taking over the document's first empty one) with
 * the format lineFormat builds, and insertInline turns a line's nodes from MarkdownInline::parse
 * into text runs whose character formats stack emphasis, strong, strike, code and links. m_first
 * and m_hasLine carry the spacing state from one add to the next.
 */
#include "core/notes/MarkdownDocumentBuilder.hpp"

#include "core/design/Font.hpp"
#include "core/notes/MarkdownInline.hpp"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace tovi::app {

namespace {

// Inserts a line's inline nodes as text with formats.
void insertInline(QTextCursor& cursor, const QString& line, const QTextCharFormat& base, const MarkdownColors& colors)
{
    // Counters, not flags: open and close nodes nest, so a style holds until as many closes as
    // opens have passed.
    int italic = 0;
    int bold = 0;
    int strike = 0;
    struct Link {
        QString href;
        bool opens;
    };
    // Links nest as a stack; the innermost gives the tooltip and anchor, and a close with no open
    // link is ignored.
    std::vector<Link> links;
    for (const InlineNode& node : MarkdownInline::parse(line)) {
        switch (node.kind) {
        case InlineNode::Kind::open:
        case InlineNode::Kind::close: {
            const int step = node.kind == InlineNode::Kind::open ? 1 : -1;
            switch (node.style) {
            case InlineNode::Style::emphasis:
                italic += step;
                break;
            case InlineNode::Style::strong:
                bold += step;
                break;
            case InlineNode::Style::strike:
                strike += step;
                break;
            case InlineNode::Style::link:
                if (step > 0)
                    links.push_back({node.href, MarkdownInline::isOpenableLink(node.href)});
                else if (!links.empty())
                    links.pop_back();
                break;
            case InlineNode::Style::none:
                break;
            }
            break;
        }
        case InlineNode::Kind::text:
        case InlineNode::Kind::code: {
            QTextCharFormat format = base;
            if (node.kind == InlineNode::Kind::code) {
                // Code is one pixel smaller than the base font, never below 1;
                // FontPropertiesSpecifiedOnly keeps the base format's other font properties where
                // the monospaced font sets none.
                QFont mono = Font::monospaced(std::max(1.0, base.font().pixelSize() - 1.0));
                format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                format.setBackground(colors.codeFill);
            }
            if (italic > 0)
                format.setFontItalic(true);
            if (bold > 0)
                format.setFontWeight(QFont::DemiBold);
            if (strike > 0)
                format.setFontStrikeOut(true);
            if (!links.empty()) {
                const Link& link = links.back();
                // Tooltips take rich text by guess: the target is spelled out as plain text.
                format.setToolTip(Qt::convertFromPlainText(link.href, Qt::WhiteSpaceNoWrap));
                // A link that cannot be opened keeps the surrounding colour and gets no anchor,
                // only its tooltip.
                if (link.opens) {
                    format.setAnchor(true);
                    format.setAnchorHref(link.href);
                    format.setForeground(colors.link);
                    format.setFontUnderline(true);
                }
            }
            cursor.insertText(node.text, format);
            break;
        }
        }
    }
}

} // namespace

MarkdownDocumentBuilder::MarkdownDocumentBuilder(QTextDocument& document, const QFont& baseFont,
                                                 const MarkdownColors& colors)
    : m_baseFont(baseFont)
    , m_colors(colors)
    , m_cursor(&document)
{
    document.setDefaultFont(m_baseFont);
    // One edit block per document: it is laid out once, not after every insertion.
    m_cursor.beginEditBlock();
}

// Ending the edit block lets the document lay itself out once, with every added block.
MarkdownDocumentBuilder::~MarkdownDocumentBuilder() { m_cursor.endEditBlock(); }

void MarkdownDocumentBuilder::add(const MDBlock& block)
{
    QTextCharFormat base;
    base.setFont(m_baseFont);
    base.setForeground(m_colors.text);
    // The first block gets no space above it; every later one kBlockGap.
    const int gap = m_first ? 0 : kBlockGap;
    switch (block.kind) {
    case MDBlock::Kind::paragraph:
        for (qsizetype i = 0; i < block.lines.size(); ++i) {
            startBlock(i == 0 ? gap : kLineGap);
            insertInline(m_cursor, block.lines[i], base, m_colors);
        }
        break;
    case MDBlock::Kind::heading: {
        // Headings get 2 more pixels above them than other blocks; level 1 has size 16, level 2
        // size 15 and every other level 14.
        startBlock(gap + 2);
        QTextCharFormat heading = base;
        heading.setFont(Font::system(block.level == 1 ? 16 : block.level == 2 ? 15 : 14, QFont::DemiBold));
        insertInline(m_cursor, block.text, heading, m_colors);
        break;
    }
    case MDBlock::Kind::bullet: {
        // Hanging indent: the marker sits in the negative text indent and its tab reaches the stop
        // at the margin. Example: a marker 10 px wide gives an indent of 18, so wrapped lines line
        // up under the text, not the marker.
        const double indent = QFontMetricsF(m_baseFont).horizontalAdvance(block.marker) + kBulletGap;
        QTextBlockFormat format = lineFormat(gap);
        format.setLeftMargin(indent);
        format.setTextIndent(-indent);
        format.setTabPositions({QTextOption::Tab(indent, QTextOption::LeftTab)});
        startBlock(format);
        QTextCharFormat marker = base;
        marker.setForeground(m_colors.tertiary);
        m_cursor.insertText(block.marker + u'\t', marker);
        insertInline(m_cursor, block.text, base, m_colors);
        break;
    }
    case MDBlock::Kind::quote: {
        QTextBlockFormat format = lineFormat(gap);
        // Room for the bar and the gap after it, drawn by the view where kQuoteBarProperty is set.
        format.setLeftMargin(kQuoteBarWidth + kQuoteGap);
        format.setProperty(kQuoteBarProperty, true);
        startBlock(format);
        QTextCharFormat quote = base;
        quote.setFontItalic(true);
        quote.setForeground(m_colors.secondary);
        insertInline(m_cursor, block.text, quote, m_colors);
        break;
    }
    // Nothing is inserted, but m_first still turns false below, so the next text block starts with
    // the full block gap.
    case MDBlock::Kind::code:
    case MDBlock::Kind::divider:
        break;
    }
    m_first = false;
}

QTextBlockFormat MarkdownDocumentBuilder::lineFormat(int gap) const
{
    QTextBlockFormat format;
    // Example: gap 9 after a line gives a top margin of 6; with the 3 px line distance below the
    // line above, the texts are 9 px apart. Before the first line there is no such distance, so it
    // takes the gap unchanged.
    format.setTopMargin(m_hasLine ? gap - kLineSpacing : gap);
    // Qt collapses a block's top margin with the bottom margin above it (the larger wins), so a
    // negative top margin needs the same below every block.
    format.setBottomMargin(-kLineSpacing);
    // Adds kLineSpacing between the wrapped lines of one block.
    format.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}

void MarkdownDocumentBuilder::startBlock(int gap) { startBlock(lineFormat(gap)); }

void MarkdownDocumentBuilder::startBlock(const QTextBlockFormat& format)
{
    // A new document already has one empty block: the first line takes it. Later lines each get a
    // block of their own, even after an empty line (a bare quote marker).
    if (!m_hasLine && m_cursor.document()->isEmpty() && m_cursor.document()->blockCount() == 1)
        m_cursor.setBlockFormat(format);
    else
        m_cursor.insertBlock(format);
    m_hasLine = true;
}

} // namespace tovi::app

#include "widgets/MarkdownText.hpp"

#include "core/DesktopPort.hpp"
#include "core/Font.hpp"
#include "core/MarkdownInline.hpp"
#include "widgets/FittedTextView.hpp"
#include "widgets/ThemeScope.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tovi::app {

namespace {

constexpr int kQuoteBarProperty = QTextFormat::UserProperty + 1;
constexpr int kQuoteBarWidth = 2;
constexpr int kQuoteGap = 8;
constexpr int kBulletGap = 8;
constexpr int kCodePadding = 10;

struct Colors {
    ThemeColor textToken;
    QColor text;
    QColor secondary;
    QColor tertiary;
    QColor hairline;
    QColor hairlineStrong;
    QColor codeFill;
    QColor link;
};

// One selectable text widget for a run of blocks; draws the quote lines' bars.
class TextGroup final : public FittedTextView {
public:
    TextGroup(const Colors& colors, QWidget* parent)
        : FittedTextView(colors.textToken, parent)
        , m_barColor(colors.hairlineStrong)
    {
        QPalette p = palette();
        p.setColor(QPalette::Link, colors.link);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTextBrowser::paintEvent(event);
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_barColor);
        auto* layout = document()->documentLayout();
        // Only the blocks in the repainted band: a long answer has thousands.
        const QRect band = event->rect();
        const int first = layout->hitTest(QPointF(0, band.top()), Qt::FuzzyHit);
        for (QTextBlock block = document()->findBlock(std::max(0, first)); block.isValid(); block = block.next()) {
            if (layout->blockBoundingRect(block).top() > band.bottom())
                break;
            if (!block.blockFormat().hasProperty(kQuoteBarProperty))
                continue;
            QTextLayout* lines = block.layout();
            if (!lines || lines->lineCount() == 0)
                continue;
            // From the first line's top to the last line's bottom: as tall as the quoted text.
            const double origin = layout->blockBoundingRect(block).top();
            const QTextLine first = lines->lineAt(0);
            const QTextLine last = lines->lineAt(lines->lineCount() - 1);
            const double top = origin + first.y();
            const double bottom = origin + last.y() + last.height();
            painter.drawRoundedRect(QRectF(0, top, kQuoteBarWidth, bottom - top), 1, 1);
        }
    }

private:
    QColor m_barColor;
};

// A fenced block: never wrapped, scrolled sideways without scroll bars. Three light widgets (the
// frame, a clip, the selectable label moved left by the offset) rather than a scroll area's
// eight, since a long answer can hold thousands of blocks.
class CodeBlock final : public QWidget {
public:
    CodeBlock(const QString& code, const Colors& colors, QWidget* parent)
        : QWidget(parent)
        , m_fill(colors.codeFill)
        , m_border(colors.hairline)
    {
        setObjectName(QStringLiteral("codeBlock"));
        m_clip = new QWidget(this);
        m_clip->move(1, 1); // inside the 1 px border
        m_label = new QLabel(m_clip);
        m_label->setObjectName(QStringLiteral("code"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setText(code);
        m_label->setFont(Font::monoBody());
        m_label->setWordWrap(false);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_label->setContentsMargins(kCodePadding - 1, kCodePadding - 1, kCodePadding - 1, kCodePadding - 1);
        QPalette p = m_label->palette();
        p.setColor(QPalette::WindowText, colors.text);
        m_label->setPalette(p);
        m_label->resize(m_label->sizeHint());
        setFixedHeight(m_label->height() + 2);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(m_border, 1));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(outer, 6, 6);
    }
    void resizeEvent(QResizeEvent*) override
    {
        m_clip->resize(std::max(0, width() - 2), std::max(0, height() - 2));
        scrollTo(m_offset);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // Sideways wheel movement scrolls the code; up and down belong to the section's scroll view.
        const QPoint delta = event->angleDelta();
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            scrollTo(m_offset - delta.x() / 2);
            event->accept();
            return;
        }
        event->ignore();
    }

private:
    void scrollTo(int offset)
    {
        m_offset = std::clamp(offset, 0, std::max(0, m_label->width() - m_clip->width()));
        m_label->move(-m_offset, 0);
    }

    QWidget* m_clip = nullptr;
    QLabel* m_label = nullptr;
    int m_offset = 0;
    QColor m_fill;
    QColor m_border;
};

// A thematic break: a hairline with 2 px above and below.
class Divider final : public QWidget {
public:
    Divider(const QColor& color, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(0, 2, width(), 1), m_color); }

private:
    QColor m_color;
};

// Inserts a line's inline nodes as text with formats.
void insertInline(QTextCursor& cursor, const QString& line, const QTextCharFormat& base, const Colors& colors)
{
    int italic = 0;
    int bold = 0;
    int strike = 0;
    struct Link {
        QString href;
        bool opens;
    };
    std::vector<Link> links;
    for (const InlineNode& node : MarkdownInline::parse(line)) {
        switch (node.kind) {
        case InlineNode::Kind::open:
        case InlineNode::Kind::close: {
            const int step = node.kind == InlineNode::Kind::open ? 1 : -1;
            switch (node.style) {
            case InlineNode::Style::emphasis: italic += step; break;
            case InlineNode::Style::strong: bold += step; break;
            case InlineNode::Style::strike: strike += step; break;
            case InlineNode::Style::link:
                if (step > 0)
                    links.push_back({node.href, MarkdownInline::isOpenableLink(node.href)});
                else if (!links.empty())
                    links.pop_back();
                break;
            case InlineNode::Style::none: break;
            }
            break;
        }
        case InlineNode::Kind::text:
        case InlineNode::Kind::code: {
            QTextCharFormat format = base;
            if (node.kind == InlineNode::Kind::code) {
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
                format.setToolTip(link.href);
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

class GroupBuilder {
public:
    GroupBuilder(const QFont& baseFont, const Colors& colors)
        : m_baseFont(baseFont)
        , m_colors(colors)
    {
    }

    bool isEmpty() const { return m_group == nullptr; }

    void add(const MDBlock& block, QWidget* parent)
    {
        if (!m_group) {
            m_group = new TextGroup(m_colors, parent);
            m_group->document()->setDefaultFont(m_baseFont);
            m_cursor = QTextCursor(m_group->document());
            // One edit block per group: the document is laid out once, not after every insertion.
            m_cursor.beginEditBlock();
        }
        QTextCharFormat base;
        base.setFont(m_baseFont);
        base.setForeground(m_colors.text);
        const int gap = m_first ? 0 : MarkdownText::kBlockGap;
        switch (block.kind) {
        case MDBlock::Kind::paragraph:
            for (qsizetype i = 0; i < block.lines.size(); ++i) {
                startBlock(i == 0 ? gap : MarkdownText::kLineGap);
                insertInline(m_cursor, block.lines[i], base, m_colors);
            }
            break;
        case MDBlock::Kind::heading: {
            startBlock(gap + 2);
            QTextCharFormat heading = base;
            heading.setFont(Font::system(block.level == 1 ? 16 : block.level == 2 ? 15 : 14, QFont::DemiBold));
            insertInline(m_cursor, block.text, heading, m_colors);
            break;
        }
        case MDBlock::Kind::bullet: {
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
            format.setLeftMargin(kQuoteBarWidth + kQuoteGap);
            format.setProperty(kQuoteBarProperty, true);
            startBlock(format);
            QTextCharFormat quote = base;
            quote.setFontItalic(true);
            quote.setForeground(m_colors.secondary);
            insertInline(m_cursor, block.text, quote, m_colors);
            break;
        }
        case MDBlock::Kind::code:
        case MDBlock::Kind::divider:
            break;
        }
        m_first = false;
    }

    // The finished group, or null; the builder starts afresh.
    TextGroup* take()
    {
        if (m_group)
            m_cursor.endEditBlock();
        TextGroup* group = m_group;
        m_group = nullptr;
        m_first = true;
        m_hasLine = false;
        return group;
    }

private:
    // Qt adds the line distance below every line, the last one too: the margin above a block
    // takes it back so the gap between texts is exactly `gap`.
    QTextBlockFormat lineFormat(int gap) const
    {
        QTextBlockFormat format;
        format.setTopMargin(m_hasLine ? gap - MarkdownText::kLineSpacing : gap);
        // Qt collapses a block's top margin with the bottom margin above it (the larger wins), so a
        // negative top margin needs the same below every block.
        format.setBottomMargin(-MarkdownText::kLineSpacing);
        format.setLineHeight(MarkdownText::kLineSpacing, QTextBlockFormat::LineDistanceHeight);
        return format;
    }
    void startBlock(int gap) { startBlock(lineFormat(gap)); }
    void startBlock(const QTextBlockFormat& format)
    {
        m_hasLine = true;
        if (m_cursor.block().length() <= 1 && m_cursor.block() == m_cursor.document()->firstBlock() &&
            m_cursor.document()->blockCount() == 1)
            m_cursor.setBlockFormat(format);
        else
            m_cursor.insertBlock(format);
    }

    QFont m_baseFont;
    Colors m_colors;
    TextGroup* m_group = nullptr;
    QTextCursor m_cursor;
    bool m_first = true;
    bool m_hasLine = false; // a line above the next block
};

} // namespace

MarkdownText::MarkdownText(DesktopPort& desktop, QWidget* parent)
    : QWidget(parent)
    , m_desktop(desktop)
    , m_baseFont(Font::tBody())
    , m_color(Theme::textPrimary)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kBlockGap);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MarkdownText::setMarkdown(const QString& markdown)
{
    m_blocks = MarkdownParser::parse(markdown);
    rebuild();
}

void MarkdownText::setBaseFont(const QFont& font)
{
    m_baseFont = font;
    rebuild();
}

void MarkdownText::setColor(const ThemeColor& color)
{
    m_color = color;
    rebuild();
}

void MarkdownText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && ThemeScope::schemeOf(this) != m_builtScheme)
        rebuild();
}

void MarkdownText::openLink(const QUrl& url)
{
    const QString href = url.toString(QUrl::FullyEncoded);
    const bool opens = MarkdownInline::isOpenableLink(href);
    if (opens)
        m_desktop.openUrl(url);
    Q_EMIT linkClicked(url, opens);
}

void MarkdownText::rebuild()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_builtScheme = ThemeScope::schemeOf(this);
    const ColorScheme scheme = m_builtScheme;
    const Colors colors{m_color,
                        m_color.resolve(scheme),
                        Theme::textSecondary.resolve(scheme),
                        Theme::textTertiary.resolve(scheme),
                        Theme::hairline.resolve(scheme),
                        Theme::hairlineStrong.resolve(scheme),
                        [&] {
                            QColor fill = Theme::textPrimary.resolve(scheme);
                            fill.setAlphaF(0.05f);
                            return fill;
                        }(),
                        Theme::ember.resolve(scheme)};
    GroupBuilder builder(m_baseFont, colors);
    auto flush = [&] {
        if (TextGroup* group = builder.take()) {
            connect(group, &QTextBrowser::anchorClicked, this, &MarkdownText::openLink);
            m_layout->addWidget(group);
        }
    };
    for (const MDBlock& block : m_blocks) {
        if (block.kind == MDBlock::Kind::code) {
            flush();
            m_layout->addWidget(new CodeBlock(block.text, colors, this));
        } else if (block.kind == MDBlock::Kind::divider) {
            flush();
            m_layout->addWidget(new Divider(colors.hairline, this));
        } else {
            builder.add(block, this);
        }
    }
    flush();
}

} // namespace tovi::app

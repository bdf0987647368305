#include "widgets/MarkdownText.hpp"

#include "core/DesktopPort.hpp"
#include "core/Font.hpp"
#include "core/MarkdownInline.hpp"
#include "widgets/FittedTextView.hpp"
#include "widgets/ThemeScope.hpp"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tovi::app {

struct MarkdownColors {
    ThemeColor textToken;
    QColor text;
    QColor secondary;
    QColor tertiary;
    QColor hairline;
    QColor hairlineStrong;
    QColor codeFill;
    QColor link;
};

namespace {

constexpr int kQuoteBarProperty = QTextFormat::UserProperty + 1;
constexpr int kQuoteBarWidth = 2;
constexpr int kQuoteGap = 8;
constexpr int kBulletGap = 8;
constexpr int kCodePadding = 10;

using Colors = MarkdownColors;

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
                // Tooltips take rich text by guess: the target is spelled out as plain text.
                format.setToolTip(Qt::convertFromPlainText(link.href, Qt::WhiteSpaceNoWrap));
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
    GroupBuilder(TextGroup& group, const QFont& baseFont, const Colors& colors)
        : m_baseFont(baseFont)
        , m_colors(colors)
        , m_cursor(group.document())
    {
        group.document()->setDefaultFont(m_baseFont);
        // One edit block per group: the document is laid out once, not after every insertion.
        m_cursor.beginEditBlock();
    }
    ~GroupBuilder() { m_cursor.endEditBlock(); }

    void add(const MDBlock& block)
    {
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
    QTextCursor m_cursor;
    bool m_first = true;
    bool m_hasLine = false; // a line above the next block
};

} // namespace

namespace {

// Widgets are made this far beyond the visible area, ahead of scrolling, and let go of beyond
// kReleaseDistance (their height, now exact, stays).
constexpr int kMaterializeMargin = 720;
constexpr int kReleaseDistance = 4 * 720;
// Layouts between an answer and the scroll view around it, and a few more.
constexpr int kLayoutLevels = 8;

bool isTextBlock(MDBlock::Kind kind) { return kind != MDBlock::Kind::code && kind != MDBlock::Kind::divider; }

// True while the widget holds what the user is doing: focus or a selection.
bool isInUse(QWidget* widget)
{
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus)))
        return true;
    if (auto* text = qobject_cast<QTextBrowser*>(widget))
        return text->textCursor().hasSelection();
    if (auto* code = widget->findChild<QLabel*>())
        return code->hasSelectedText();
    return false;
}

} // namespace

MarkdownText::MarkdownText(DesktopPort& desktop, QWidget* parent)
    : QWidget(parent)
    , m_desktop(desktop)
    , m_baseFont(Font::tBody())
    , m_color(Theme::textPrimary)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

MarkdownText::~MarkdownText() = default;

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

QSize MarkdownText::sizeHint() const { return {256, m_total}; }

QSize MarkdownText::minimumSizeHint() const { return {0, m_total}; }

void MarkdownText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && ThemeScope::schemeOf(this) != m_builtScheme)
        rebuild();
}

void MarkdownText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
    materializeVisible();
}

void MarkdownText::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    scheduleMaterialize();
}

void MarkdownText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchScrollAreas();
    materializeVisible();
}

void MarkdownText::paintEvent(QPaintEvent* event)
{
    // A placeholder in the painted band means the answer moved into view without a scroll of its
    // own (a neighbour above it changed height): its widgets follow on the next turn.
    const QRect band = event->rect();
    for (auto it = std::partition_point(m_segments.begin(), m_segments.end(),
                                        [&](const Segment& s) { return s.y + s.height < band.top(); });
         it != m_segments.end() && it->y <= band.bottom(); ++it) {
        if (!it->widget) {
            scheduleMaterialize();
            return;
        }
    }
}

void MarkdownText::scheduleMaterialize()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            materialize(kMaterializeMargin);
        },
        Qt::QueuedConnection);
}

bool MarkdownText::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize || type == QEvent::Move) && !m_materializing) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isAncestorOf(this)) {
            // A layout above moved or resized the answer: what is in view changed without a scroll.
            // Not from inside that layout's pass: on the next turn.
            scheduleMaterialize();
        } else if (type == QEvent::Resize) {
            // A text group fits its height to its width in its own resize: the blocks below follow.
            for (const Segment& segment : m_segments)
                if (segment.widget == widget) {
                    if (segment.height != widget->height())
                        place();
                    break;
                }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MarkdownText::watchScrollAreas()
{
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        p->installEventFilter(this);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownText::onScrolled,
                    Qt::UniqueConnection);
            connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownText::onScrolled,
                    Qt::UniqueConnection);
        }
    }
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
    for (Segment& segment : m_segments)
        delete segment.widget;
    m_segments.clear();
    m_builtScheme = ThemeScope::schemeOf(this);
    const ColorScheme scheme = m_builtScheme;
    QColor fill = Theme::textPrimary.resolve(scheme);
    fill.setAlphaF(0.05f);
    m_colors = std::make_unique<MarkdownColors>(MarkdownColors{m_color,
                                                               m_color.resolve(scheme),
                                                               Theme::textSecondary.resolve(scheme),
                                                               Theme::textTertiary.resolve(scheme),
                                                               Theme::hairline.resolve(scheme),
                                                               Theme::hairlineStrong.resolve(scheme),
                                                               fill,
                                                               Theme::ember.resolve(scheme)});
    const QFontMetricsF body(m_baseFont);
    m_metrics = {body.height(),
                 body.averageCharWidth(),
                 QFontMetricsF(Font::monoBody()).lineSpacing(),
                 {QFontMetricsF(Font::system(16, QFont::DemiBold)).height(),
                  QFontMetricsF(Font::system(15, QFont::DemiBold)).height(),
                  QFontMetricsF(Font::system(14, QFont::DemiBold)).height()}};

    constexpr std::size_t kNone = std::size_t(-1);
    std::size_t textStart = kNone; // the first block of the text group being gathered
    auto closeText = [&](std::size_t end) {
        if (textStart != kNone)
            m_segments.push_back({textStart, end});
        textStart = kNone;
    };
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (isTextBlock(m_blocks[i].kind)) {
            if (textStart == kNone)
                textStart = i;
            continue;
        }
        closeText(i);
        m_segments.push_back({i, i + 1});
    }
    closeText(m_blocks.size());
    m_placedWidth = -1;
    place();
    materializeVisible();
}

int MarkdownText::estimateHeight(const Segment& segment) const
{
    const MDBlock& head = m_blocks[segment.first];
    if (head.kind == MDBlock::Kind::divider)
        return 5;
    if (head.kind == MDBlock::Kind::code)
        return static_cast<int>(std::ceil((head.text.count(u'\n') + 1) * m_metrics.monoLine)) + 2 * kCodePadding;
    const double available = std::max(1, width());
    double height = 0;
    // Lines wrapped at the width, from the average character width.
    auto lines = [&](qsizetype chars, double indent, double lineHeight) {
        const double rows = std::max(1.0, std::ceil(chars * m_metrics.bodyChar / std::max(1.0, available - indent)));
        return rows * lineHeight + (rows - 1) * kLineSpacing;
    };
    for (std::size_t i = segment.first; i < segment.last; ++i) {
        const MDBlock& block = m_blocks[i];
        const double gap = i == segment.first ? 0 : kBlockGap;
        switch (block.kind) {
        case MDBlock::Kind::paragraph:
            height += gap + kLineGap * std::max<qsizetype>(0, block.lines.size() - 1);
            for (const QString& line : block.lines)
                height += lines(line.size(), 0, m_metrics.bodyLine);
            break;
        case MDBlock::Kind::heading:
            height += gap + 2 + lines(block.text.size(), 0, m_metrics.headingLine[std::min(block.level, 3) - 1]);
            break;
        case MDBlock::Kind::bullet:
            height += gap + lines(block.text.size() + block.marker.size() + 2, 0, m_metrics.bodyLine);
            break;
        case MDBlock::Kind::quote:
            height += gap + lines(block.text.size(), kQuoteBarWidth + kQuoteGap, m_metrics.bodyLine);
            break;
        case MDBlock::Kind::code:
        case MDBlock::Kind::divider: break;
        }
    }
    return static_cast<int>(std::ceil(height));
}

QWidget* MarkdownText::createWidget(const Segment& segment)
{
    const MDBlock& head = m_blocks[segment.first];
    QWidget* widget = nullptr;
    TextGroup* group = nullptr;
    if (head.kind == MDBlock::Kind::code) {
        widget = new CodeBlock(head.text, *m_colors, this);
    } else if (head.kind == MDBlock::Kind::divider) {
        widget = new Divider(m_colors->hairline, this);
    } else {
        group = new TextGroup(*m_colors, this);
        connect(group, &QTextBrowser::anchorClicked, this, &MarkdownText::openLink);
        widget = group;
    }
    // Shown at its width before the text goes in: a text widget lays its text out at the width of
    // its viewport, which is set only once the widget is shown.
    widget->setGeometry(0, segment.y, width(), widget->height());
    widget->show();
    if (group) {
        GroupBuilder builder(*group, m_baseFont, *m_colors);
        for (std::size_t i = segment.first; i < segment.last; ++i)
            builder.add(m_blocks[i]);
    }
    widget->installEventFilter(this);
    return widget;
}

int MarkdownText::fitWidget(QWidget* widget) const
{
    if (auto* text = qobject_cast<FittedTextView*>(widget))
        return text->fitToWidth(width());
    return widget->height();
}

bool MarkdownText::place()
{
    const bool widthChanged = width() != m_placedWidth;
    m_placedWidth = width();
    const bool nested = m_materializing;
    m_materializing = true;
    int y = 0;
    for (Segment& segment : m_segments) {
        if (segment.widget)
            segment.height = widthChanged ? fitWidget(segment.widget) : segment.widget->height();
        else if (widthChanged)
            segment.height = estimateHeight(segment);
        segment.y = y;
        if (segment.widget && segment.widget->geometry() != QRect(0, y, width(), segment.height))
            segment.widget->setGeometry(0, y, width(), segment.height);
        y += segment.height + kBlockGap;
    }
    m_materializing = nested;
    const int total = m_segments.empty() ? 0 : y - kBlockGap;
    if (total == m_total)
        return false;
    m_total = total;
    updateGeometry();
    return true;
}

void MarkdownText::materializeVisible()
{
    // The visible part now, within this frame; the band around it when the frame is done.
    materialize(0);
    scheduleMaterialize();
}

void MarkdownText::materialize(int margin)
{
    if (m_materializing || !isVisible() || m_segments.empty())
        return;
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        return;
    m_materializing = true;
    const int top = visible.top() - margin;
    const int bottom = visible.bottom() + margin;
    bool made = false;
    for (auto it = std::partition_point(m_segments.begin(), m_segments.end(),
                                        [&](const Segment& s) { return s.y + s.height < top; });
         it != m_segments.end() && it->y <= bottom; ++it) {
        if (it->widget)
            continue;
        it->widget = createWidget(*it);
        it->height = fitWidget(it->widget);
        made = true;
    }
    for (Segment& segment : m_segments) {
        if (!segment.widget || (segment.y + segment.height >= visible.top() - kReleaseDistance &&
                                segment.y <= visible.bottom() + kReleaseDistance))
            continue;
        if (isInUse(segment.widget))
            continue;
        // Far from view, so neither under the mouse nor in the middle of an event of its own.
        delete segment.widget;
        segment.widget = nullptr;
    }
    m_materializing = false;
    if (made && place()) {
        // Blocks below moved up or down: fill what is now in view.
        materialize(margin);
    }
}

void MarkdownText::onScrolled()
{
    // The first segment in view keeps its place on screen while the estimates above it give way
    // to real heights; a view scrolled to the end stays at the end.
    QScrollBar* bar = nullptr;
    for (QWidget* p = parentWidget(); p && !bar; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p))
            bar = area->verticalScrollBar();
    const bool atEnd = bar && bar->value() == bar->maximum();
    std::size_t anchor = m_segments.size();
    int anchorY = 0;
    if (isVisible()) {
        const int visibleTop = visibleRegion().boundingRect().top();
        anchor = std::partition_point(m_segments.begin(), m_segments.end(),
                                      [&](const Segment& s) { return s.y + s.height < visibleTop; }) -
                 m_segments.begin();
        if (anchor < m_segments.size())
            anchorY = m_segments[anchor].y;
    }
    materialize(0);
    if (height() != m_total) {
        // The new height reaches the layouts above and the scroll range within this frame: each
        // layout that changes asks the one above it by a posted request, one level per pass.
        for (int level = 0; level < kLayoutLevels; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int shift = anchor < m_segments.size() ? m_segments[anchor].y - anchorY : 0;
        if (bar && atEnd)
            bar->setValue(bar->maximum());
        else if (bar && shift != 0)
            bar->setValue(bar->value() + shift);
    }
    scheduleMaterialize();
}

} // namespace tovi::app

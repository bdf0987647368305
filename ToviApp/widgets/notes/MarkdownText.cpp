#include "widgets/notes/MarkdownText.hpp"

#include "core/design/Font.hpp"
#include "core/notes/MarkdownColors.hpp"
#include "core/notes/MarkdownDocumentBuilder.hpp"
#include "core/notes/MarkdownInline.hpp"
#include "core/ports/DesktopPort.hpp"
#include "widgets/design/FittedTextView.hpp"
#include "widgets/notes/MarkdownCodeBlock.hpp"
#include "widgets/notes/MarkdownDivider.hpp"
#include "widgets/notes/MarkdownTextGroup.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>

namespace tovi::app {

namespace {

// Widgets are made this far beyond the visible area, ahead of scrolling, and let go of beyond
// kReleaseDistance (their height, now exact, stays).
constexpr int kMaterializeMargin = 720;
constexpr int kReleaseDistance = 4 * 720;
// Layouts between an answer and the scroll view around it, and a few more.
constexpr int kLayoutLevels = 8;
constexpr int kQuoteIndent = MarkdownDocumentBuilder::kQuoteBarWidth + MarkdownDocumentBuilder::kQuoteGap;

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
    m_colors = std::make_unique<MarkdownColors>(MarkdownColors{
        m_color, m_color.resolve(scheme), Theme::textSecondary.resolve(scheme), Theme::textTertiary.resolve(scheme),
        Theme::hairline.resolve(scheme), Theme::hairlineStrong.resolve(scheme), fill, Theme::ember.resolve(scheme)});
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
        return static_cast<int>(std::ceil((head.text.count(u'\n') + 1) * m_metrics.monoLine))
               + 2 * MarkdownCodeBlock::kPadding;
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
            height += gap + lines(block.text.size(), kQuoteIndent, m_metrics.bodyLine);
            break;
        case MDBlock::Kind::code:
        case MDBlock::Kind::divider:
            break;
        }
    }
    return static_cast<int>(std::ceil(height));
}

QWidget* MarkdownText::createWidget(const Segment& segment)
{
    const MDBlock& head = m_blocks[segment.first];
    QWidget* widget = nullptr;
    MarkdownTextGroup* group = nullptr;
    if (head.kind == MDBlock::Kind::code) {
        widget = new MarkdownCodeBlock(head.text, *m_colors, this);
    } else if (head.kind == MDBlock::Kind::divider) {
        widget = new MarkdownDivider(m_colors->hairline, this);
    } else {
        group = new MarkdownTextGroup(*m_colors, this);
        connect(group, &QTextBrowser::anchorClicked, this, &MarkdownText::openLink);
        widget = group;
    }
    // Shown at its width before the text goes in: a text widget lays its text out at the width of
    // its viewport, which is set only once the widget is shown.
    widget->setGeometry(0, segment.y, width(), widget->height());
    widget->show();
    if (group) {
        MarkdownDocumentBuilder builder(*group->document(), m_baseFont, *m_colors);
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
        if (!segment.widget
            || (segment.y + segment.height >= visible.top() - kReleaseDistance
                && segment.y <= visible.bottom() + kReleaseDistance))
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
                                      [&](const Segment& s) { return s.y + s.height < visibleTop; })
                 - m_segments.begin();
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

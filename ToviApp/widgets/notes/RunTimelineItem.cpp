/*
 * Builds one run's entry in a note's history as a column: a clickable meta strip on top, and under
 * it a body holding the prompt, the answer panel and the deliverables. The constructor builds
 * every part once from its copy of the run, so later clicks only switch the body's visibility and
 * the copy feedback. The item stays in its initial open state until the first toggle stores an
 * explicit one in m_expanded. Copying swaps the control to a sage "Copied" and asks the clock to
 * switch it back after 1.5 seconds. Opening and revealing a deliverable are handed to the
 * deliverable opener along with the run id.
 */
#include "widgets/notes/RunTimelineItem.hpp"

#include "core/archive/ArchiveTime.hpp"
#include "core/archive/DeliverableOpener.hpp"
#include "core/archive/RunState.hpp"
#include "core/archive/RunTimelineModel.hpp"
#include "core/base/Clock.hpp"
#include "core/base/Fmt.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/design/FittedTextView.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/design/TIconButton.hpp"
#include "widgets/notes/MarkdownText.hpp"
#include "widgets/style/HoverControl.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

// A clickable area with no chrome of its own (the header strip and the copy control).
class PlainButton final : public HoverControl {
public:
    // The content fills the control edge to edge, and the action runs through HoverControl.
    PlainButton(std::function<void()> action, QWidget* content, QWidget* parent = nullptr)
        : HoverControl(std::move(action), parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // This sends presses anywhere over the content to this control rather than to the widgets
        // inside it, so the whole strip or copy area acts as one button.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
    }
};

// The disclosure chevron: pointing right while closed, down while open.
class Chevron final : public QWidget {
public:
    explicit Chevron(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(12, 12);
    }
    void setOpen(bool open)
    {
        m_open = open;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre so the rotation turns the glyph in place. Rotating the
        // down-pointing chevron by -90 degrees (counterclockwise on screen) makes it point right
        // while closed.
        painter.translate(width() / 2.0, height() / 2.0);
        if (!m_open)
            painter.rotate(-90);
        // A 10×10 glyph centred in the 12×12 widget leaves a one-pixel margin on every side.
        Icons::paint(painter, QRectF(-5, -5, 10, 10), QStringLiteral("chevron.down"),
                     ThemeScope::color(this, Theme::textTertiary));
    }

private:
    bool m_open = false;
};

// A rounded paper panel with a hairline outline (the answer and each deliverable).
class PaperPanel final : public QWidget {
public:
    explicit PaperPanel(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the 1-pixel outline on whole pixels, so it is not cut off at
        // the widget's edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, ThemeScope::color(this, Theme::agentPaper));
        painter.setPen(QPen(ThemeScope::color(this, Theme::hairline), 1));
        painter.drawPath(shape);
    }
};

// The prompt's accent bar: 2 wide, as tall as the text beside it.
class PromptBar final : public QWidget {
public:
    explicit PromptBar(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // Only the width is fixed. The row layout sets the height, so the bar stretches with the
        // prompt beside it.
        setFixedWidth(2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = ThemeScope::color(this, Theme::ember);
        // Ember is drawn at 35% opacity to give a muted accent.
        color.setAlphaF(0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(rect()), 1, 1);
    }
};

// Formatters for the meta strip. The run time is converted to a date-time before it is formatted;
// duration and tokens go straight to Fmt. A new set is built on each call.
RunTimelineModel::MetaFormatters formatters()
{
    return {[](SystemTime t) { return Fmt::timestamp(toDateTime(t)); }, &Fmt::duration, &Fmt::tokens};
}

} // namespace

RunTimelineItem::RunTimelineItem(const NoteRun& run, bool expandedInitially, DeliverableOpener& opener,
                                 DesktopPort& desktop, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_run(run)
    , m_expandedInitially(expandedInitially)
    , m_opener(opener)
    , m_desktop(desktop)
    , m_clock(clock)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The strip is built first because it creates the Chevron that m_chevron points to, and the
    // cast at the end of the constructor needs it.
    column->addWidget(createMetaStrip());

    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    body->addWidget(createPromptBlock());
    // The answer panel is added only when the response text is non-empty. Only that panel creates
    // m_copyIcon and m_copyLabel.
    if (!m_run.response.empty())
        body->addWidget(createResponseBlock());
    if (!RunTimelineModel::deliverables(m_run).empty())
        body->addWidget(createDeliverablesBlock());
    column->addWidget(m_body);
    // Until the first toggle, isOpen() returns expandedInitially, so the body and the chevron
    // start in that state.
    m_body->setVisible(isOpen());
    // The cast holds because m_chevron is only ever the Chevron made in createMetaStrip.
    static_cast<Chevron*>(m_chevron)->setOpen(isOpen());
}

QWidget* RunTimelineItem::createMetaStrip()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The model reports only failed or not failed, so the tick shows either failed or done.
    row->addWidget(new StatusTick(RunTimelineModel::isFailed(m_run) ? RunState::failed : RunState::done));
    auto* meta = new ThemedLabel(RunTimelineModel::metaText(m_run, formatters()), Font::monoMeta(), Theme::textTertiary);
    meta->setObjectName(QStringLiteral("meta"));
    meta->setElide(true);
    // Stretch 1 gives the label the spare width, and eliding keeps a long meta line from widening
    // the item. The chevron stays at the right edge.
    row->addWidget(meta, 1);
    row->addSpacing(8);
    auto* chevron = new Chevron;
    m_chevron = chevron;
    row->addWidget(chevron);
    auto* strip = new PlainButton([this] { toggle(); }, content);
    strip->setObjectName(QStringLiteral("metaStrip"));
    return strip;
}

QWidget* RunTimelineItem::createPromptBlock()
{
    auto* block = new QWidget;
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new PromptBar);
    auto* prompt = new FittedTextView(Theme::textPrimary);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->document()->setDefaultFont(Font::tBody());
    QTextBlockFormat spacing;
    // The prompt uses the same line height as MarkdownText, so it reads with the answer's spacing.
    // The height is set on the cursor's block before any text goes in.
    spacing.setLineHeight(MarkdownText::kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(prompt->document());
    cursor.setBlockFormat(spacing);
    cursor.insertText(QString::fromStdString(m_run.prompt)); // plain text: never markup
    row->addWidget(prompt, 1);
    return block;
}

QWidget* RunTimelineItem::createResponseBlock()
{
    auto* panel = new PaperPanel;
    panel->setObjectName(QStringLiteral("response"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    // The answer is parsed here, once per item. Later toggles reuse the widget.
    auto* markdown = new MarkdownText(m_desktop);
    markdown->setMarkdown(QString::fromStdString(m_run.response));
    column->addWidget(markdown);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (!m_run.tools.empty()) {
        row->addWidget(new SymbolView(QStringLiteral("hammer"), 11, Theme::textTertiary));
        auto* tools = new ThemedLabel(RunTimelineModel::toolSummary(m_run.tools), Font::tCaption(), Theme::textTertiary);
        tools->setObjectName(QStringLiteral("tools"));
        tools->setElide(true);
        row->addWidget(tools, 1);
    }
    // With no tools, the stretch pushes the copy control to the right. With tools, the elided
    // tools label takes that stretch instead.
    row->addStretch(m_run.tools.empty() ? 1 : 0);

    auto* copyContent = new QWidget;
    auto* copyRow = new QHBoxLayout(copyContent);
    copyRow->setContentsMargins(0, 0, 0, 0);
    copyRow->setSpacing(4);
    m_copyIcon = new SymbolView(QStringLiteral("doc.on.doc"), 11, Theme::textTertiary);
    m_copyLabel = new ThemedLabel(QStringLiteral("Copy"), Font::tCaption(), Theme::textTertiary);
    copyRow->addWidget(m_copyIcon);
    copyRow->addWidget(m_copyLabel);
    auto* copy = new PlainButton([this] { copyResponse(); }, copyContent);
    copy->setObjectName(QStringLiteral("copy"));
    row->addWidget(copy);
    column->addLayout(row);
    return panel;
}

QWidget* RunTimelineItem::createDeliverablesBlock()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("deliverables"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new MicroLabel(QStringLiteral("Deliverables")));
    // The list is asked of the model again here. The constructor's check only decides whether this
    // block exists.
    for (const Artifact& artifact : RunTimelineModel::deliverables(m_run)) {
        auto* panel = new PaperPanel;
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        auto* icon = new SymbolView(RunTimelineModel::kindIcon(artifact.kind), 12, Theme::textSecondary);
        // A fixed 16-pixel column keeps the names of all panels aligned, whatever the width of
        // each kind's icon.
        icon->setFixedWidth(16);
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new ThemedLabel(QString::fromStdString(artifact.name), Font::tCaption(), Theme::textPrimary);
        name->setObjectName(QStringLiteral("deliverableName"));
        name->setElide(true);
        texts->addWidget(name);
        texts->addWidget(new ThemedLabel(RunTimelineModel::deliverableDetail(artifact), Font::monoMeta(),
                                         Theme::textTertiary));
        row->addLayout(texts, 1);
        row->addSpacing(8);
        // The run id and the artifact are captured by value, so each button acts on its own
        // deliverable.
        const std::string runId = m_run.id;
        row->addWidget(new TIconButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Open"), 12,
                                       [this, runId, artifact] { m_opener.open(runId, artifact); }));
        row->addWidget(new TIconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Show in Folder"), 12,
                                       [this, runId, artifact] { m_opener.reveal(runId, artifact); }));
        column->addWidget(panel);
    }
    return block;
}

void RunTimelineItem::toggle()
{
    // Stores the opposite of the current state, which fixes m_expanded from now on. Example:
    // created open, the first toggle stores false and hides the body, and the second stores true.
    m_expanded = !isOpen();
    m_body->setVisible(isOpen());
    static_cast<Chevron*>(m_chevron)->setOpen(isOpen());
}

void RunTimelineItem::copyResponse()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(m_run.response));
    setCopied(true);
    // Each copy schedules its own reset; the first one to fire ends the feedback.
    m_clock.startTimer(std::chrono::milliseconds(1500), this, [this] { setCopied(false); });
}

void RunTimelineItem::setCopied(bool copied)
{
    // The flag changes even when the run has no answer panel. Then there is nothing to restyle, so
    // the method stops here.
    m_copied = copied;
    if (!m_copyIcon)
        return;
    // While copied, the control shows a sage checkmark and "Copied". Otherwise it shows the
    // tertiary document icon and "Copy".
    const ThemeColor& color = copied ? Theme::sage : Theme::textTertiary;
    m_copyIcon->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), color);
    m_copyLabel->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copyLabel->setColor(color);
}

} // namespace tovi::app

/*
 * Builds the update window's content for the model's current phase. rebuild takes the phase's
 * layout from UpdateWindowLayout, discards the previous page and assembles a new one: header,
 * status text, spinner or progress bar, notes and buttons. It then emits layoutRebuilt so the
 * controller can refit the height. Byte-count changes only update the current page's bar and
 * label, while phase and notes changes rebuild the page. Clicks go through run, which fetches the
 * model's action for the button. The window background, notes frame and progress bar are painted
 * here in Theme colours resolved at each paint.
 */
#include "widgets/updates/UpdateWindowView.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/design/SmallSpinner.hpp"
#include "widgets/design/TLinkButton.hpp"
#include "widgets/design/TMark.hpp"
#include "widgets/design/TPrimaryButton.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/style/HoverControl.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"
#include "widgets/updates/ReleaseNotesWeb.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

constexpr int kMargin = 24;
// The bar's integer range; progress fractions are scaled to it, e.g. 0.375 becomes 375.
constexpr int kProgressRange = 1000;

// A rounded, hairline-outlined frame around the notes: 8 radius, `fill` behind when given.
class NotesFrame : public QWidget {
public:
    NotesFrame(std::optional<ThemeColor> fill, QWidget* parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the 1-pixel antialiased outline lands on whole pixels inside
        // the widget.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Without a fill the painter keeps its default empty brush, so whatever is behind shows
        // through.
        if (m_fill)
            painter.setBrush(ThemeScope::color(this, *m_fill));
        painter.setPen(QPen(ThemeScope::color(this, Theme::hairline), 1));
        painter.drawRoundedRect(shape, 8, 8);
    }

private:
    std::optional<ThemeColor> m_fill;
};

// A 6-high capsule track in the inset colour with the ember fill; indeterminate, a third of
// the track in ember. Painted here so both appearances draw it in the Theme's colours.
class ThemedProgressBar : public QProgressBar {
public:
    ThemedProgressBar(bool indeterminate, QWidget* parent)
        : QProgressBar(parent)
    {
        setTextVisible(false);
        // A 0 to 0 range is QProgressBar's busy mode; paintEvent tests maximum() == 0 for the same
        // case.
        setRange(0, indeterminate ? 0 : kProgressRange);
        setFixedHeight(6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        // Half the height rounds the ends fully: 3 for the 6-high bar.
        const double radius = track.height() / 2;
        painter.setBrush(ThemeScope::color(this, Theme::inset));
        painter.drawRoundedRect(track, radius, radius);
        painter.setBrush(ThemeScope::color(this, Theme::ember));
        if (maximum() == 0) {
            // Busy mode is a fixed first third of the track; nothing here animates it.
            painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() / 3, track.height()), radius, radius);
            return;
        }
        // E.g. a value of 375 in 0 to 1000 gives 0.375 of the track width.
        const double fraction = double(value() - minimum()) / double(maximum() - minimum());
        if (fraction > 0)
            painter.drawRoundedRect(QRectF(track.left(), track.top(), std::max(track.height(), track.width() * fraction),
                                           track.height()),
                                    radius, radius);
    }
};

QProgressBar* createProgressBar(QWidget* parent, bool indeterminate)
{
    return new ThemedProgressBar(indeterminate, parent);
}

} // namespace

UpdateWindowView::UpdateWindowView(UpdateViewModel& model, DesktopPort& desktop, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_desktop(desktop)
    , m_outer(new QVBoxLayout(this))
{
    // A fixed width lets neededHeight measure height for kWidth alone.
    setFixedWidth(kWidth);
    m_outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_outer->setSpacing(0);
    // The stretch stays last, because each page is inserted at index 0 above it, so any extra
    // height collects below the content.
    m_outer->addStretch(1);
    connect(&m_model, &UpdateViewModel::phaseChanged, this, &UpdateWindowView::rebuild);
    connect(&m_model, &UpdateViewModel::releaseNotesHTMLChanged, this, &UpdateWindowView::rebuild);
    connect(&m_model, &UpdateViewModel::releaseNotesTextChanged, this, &UpdateWindowView::rebuild);
    // Byte counts update the existing widgets instead of rebuilding the page.
    connect(&m_model, &UpdateViewModel::bytesReceivedChanged, this, &UpdateWindowView::updateProgress);
    connect(&m_model, &UpdateViewModel::expectedBytesChanged, this, &UpdateWindowView::updateProgress);
    rebuild();
}

int UpdateWindowView::neededHeight() const
{
    // Layouts with height-for-width items, such as wrapped labels, are measured at kWidth;
    // otherwise the size hint is used. The result never drops below kMinimumHeight.
    const int content = m_outer->hasHeightForWidth() ? m_outer->totalHeightForWidth(kWidth)
                                                     : m_outer->totalSizeHint().height();
    return std::max(kMinimumHeight, content);
}

QList<HoverControl*> UpdateWindowView::buttons() const
{
    // Searched from the current page only, so controls of a page awaiting deletion are not
    // included.
    return m_page ? m_page->findChildren<HoverControl*>() : QList<HoverControl*>{};
}

void UpdateWindowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeScope::color(this, Theme::canvas));
}

void UpdateWindowView::rebuild()
{
    if (m_page) {
        // Detached and hidden at once but deleted later, since rebuild can run from inside a click
        // handler of a button on that page.
        m_outer->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    // Cleared so that updateProgress does nothing until the new page has made its own widgets.
    m_progress = nullptr;
    m_bytes = nullptr;
    m_text = nullptr;
    m_notesWeb = nullptr;
    m_notesText = nullptr;

    const UpdatePhaseLayout layout = UpdateWindowLayout::layout(m_model.phase());
    m_page = new QWidget(this);
    auto* column = new QVBoxLayout(m_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(layout.spacing);
    column->addWidget(createHeader(layout));

    // The indeterminate phase puts smaller tertiary text under the bar; other phases use body-size
    // secondary text.
    const bool secondaryText = layout.progress == UpdateProgress::indeterminate;
    if (!layout.text.isEmpty()) {
        m_text = new ThemedLabel(layout.text, secondaryText ? Font::tSecondary() : Font::tBody(),
                                 secondaryText ? Theme::textTertiary : Theme::textSecondary, m_page);
        // Wrapped, so the label takes QLabel's path and gets a palette in its colour.
        m_text->setWordWrap(true);
    }
    switch (layout.progress) {
    case UpdateProgress::spinner: {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new SmallSpinner(16 * 0.8, Theme::textSecondary, m_page), 0, Qt::AlignVCenter);
        row->addWidget(m_text, 1, Qt::AlignVCenter);
        column->addLayout(row);
        break;
    }
    case UpdateProgress::bar: {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(8);
        m_progress = createProgressBar(m_page, false);
        m_bytes = new ThemedLabel(QString(), Font::monoMeta(), Theme::textTertiary, m_page);
        stack->addWidget(m_progress);
        stack->addWidget(m_bytes);
        column->addLayout(stack);
        // Filled at once so the bar and byte label do not wait for the next byte update.
        updateProgress();
        break;
    }
    case UpdateProgress::indeterminate:
        m_progress = createProgressBar(m_page, true);
        column->addWidget(m_progress);
        column->addWidget(m_text);
        break;
    case UpdateProgress::none:
        if (m_text)
            column->addWidget(m_text);
        break;
    }
    // No notes widget is added when the model has neither HTML nor text notes.
    if (layout.notes) {
        if (QWidget* notes = createNotes())
            column->addWidget(notes);
    }
    if (!layout.buttons.empty())
        column->addWidget(createButtons(layout));

    m_outer->insertWidget(0, m_page);
    // The layout would show the new page only once back in the event loop, and counts a hidden page
    // as empty: shown now, so the height fitted on layoutRebuilt is the page's.
    m_page->show();
    // Lays out now so the size read during layoutRebuilt is the new page's.
    m_outer->activate();
    Q_EMIT layoutRebuilt();
}

QWidget* UpdateWindowView::createHeader(const UpdatePhaseLayout& layout)
{
    auto* header = new QWidget(m_page);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    switch (layout.header) {
    case UpdateHeader::mark:
        row->setSpacing(12);
        row->addWidget(new TMark(22, Theme::textPrimary, header));
        break;
    case UpdateHeader::upToDate:
        row->setSpacing(10);
        row->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 20, Theme::sage, header));
        break;
    case UpdateHeader::failed:
        row->setSpacing(10);
        row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 18, Theme::rose, header));
        break;
    }
    m_title = new ThemedLabel(layout.title, Font::windowTitle(), Theme::textPrimary, header);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    return header;
}

QWidget* UpdateWindowView::createNotes()
{
    // HTML notes get a 240-high frame without fill; plain-text notes get a 200-high elevated frame
    // with a scrolled, wrapped label.
    switch (UpdateWindowLayout::notesArea(m_model.releaseNotesHTML(), m_model.releaseNotesText())) {
    case UpdateNotesArea::html: {
        auto* frame = new NotesFrame(std::nullopt, m_page);
        frame->setFixedHeight(240);
        auto* inside = new QVBoxLayout(frame);
        // A 1-pixel margin keeps the contents inside the frame's hairline outline.
        inside->setContentsMargins(1, 1, 1, 1);
        m_notesWeb = new ReleaseNotesWeb(*m_model.releaseNotesHTML(), m_desktop, frame);
        inside->addWidget(m_notesWeb);
        return frame;
    }
    case UpdateNotesArea::text: {
        auto* frame = new NotesFrame(Theme::elevated, m_page);
        frame->setFixedHeight(200);
        auto* inside = new QVBoxLayout(frame);
        inside->setContentsMargins(1, 1, 1, 1);
        auto* scroll = new QScrollArea(frame);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Always on, so the wrap width stays the same whether or not the text overflows.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The viewport is left unfilled so the frame's elevated fill shows behind the text.
        scroll->viewport()->setAutoFillBackground(false);
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("notesHolder"));
        auto* margins = new QVBoxLayout(holder);
        margins->setContentsMargins(12, 12, 12, 12);
        auto* text = new ThemedLabel(*m_model.releaseNotesText(), Font::tSecondary(), Theme::textSecondary, holder);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        margins->addWidget(text);
        // The stretch keeps short notes at the top of the scrolled area.
        margins->addStretch(1);
        scroll->setWidget(holder);
        holder->setAutoFillBackground(false); // setWidget turned it on: the frame's elevated fill shows
        inside->addWidget(scroll);
        m_notesText = text;
        return frame;
    }
    case UpdateNotesArea::none:
        break;
    }
    return nullptr;
}

QWidget* UpdateWindowView::createButtons(const UpdatePhaseLayout& layout)
{
    auto* bar = new QWidget(m_page);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const UpdateButtonSpec& spec : layout.buttons) {
        // A stretch before this button pushes it, and any buttons after it, to the right.
        if (spec.flexBefore)
            row->addStretch(1);
        // The action kind is captured by value; the buttons are descendants of this view and die
        // with it.
        auto action = [this, which = spec.action] { run(which); };
        QWidget* button = nullptr;
        switch (spec.kind) {
        case UpdateButtonKind::primary:
            button = new TPrimaryButton(spec.label, false, false, action, bar);
            break;
        case UpdateButtonKind::secondary:
            button = new TSecondaryButton(spec.label, false, action, bar);
            break;
        case UpdateButtonKind::link:
            button = new TLinkButton(spec.label, action, bar);
            break;
        }
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    return bar;
}

void UpdateWindowView::run(UpdateAction action)
{
    // A copy: the action may reset the model, which clears the stored one while it runs.
    const UpdateViewModel::Action callback = UpdateWindowLayout::action(m_model, action);
    // An empty callback for the action kind is skipped.
    if (callback)
        callback();
}

void UpdateWindowView::updateProgress()
{
    // Only the bar phase creates both widgets; the indeterminate bar has no byte label and ignores
    // byte updates.
    if (!m_bytes || !m_progress)
        return;
    const double fraction = UpdateWindowLayout::progressFraction(m_model.bytesReceived(), m_model.expectedBytes());
    // Truncated to an integer, e.g. 0.3759 × 1000 gives 375.
    m_progress->setValue(int(fraction * kProgressRange));
    m_bytes->setText(UpdateWindowLayout::byteLabel(m_model.bytesReceived(), m_model.expectedBytes()));
}

} // namespace tovi::app

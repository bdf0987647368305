/*
 * Builds and drives the quick-send window. QuickSendWindow is the lasting shell: it pins the light
 * theme and owns the key catcher, whose Escape and Ctrl+Return callbacks land in cancelAndClose
 * and sendPrompt. On each show it creates a QuickSendContent if none exists, and on a
 * non-spontaneous hide it hides that content and schedules it for deletion. QuickSendContent lays
 * out a column of header, prompt card, toolbar, status strip and response card. It binds each
 * QuickSend change signal to a sync method that copies that part of the model into its widgets,
 * with the quicksendwindow helpers deciding labels, visibility and what may be sent. User edits go
 * back through the model's setters, and the model's signals bring them round to the sync methods.
 */
#include "widgets/quicksend/QuickSendWindow.hpp"

#include "core/design/Font.hpp"
#include "core/design/ToviBrand.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/quicksend/QuickSendWindowModel.hpp"
#include "widgets/design/SmallSpinner.hpp"
#include "widgets/design/TLinkButton.hpp"
#include "widgets/quicksend/QuickSendKeyCatcher.hpp"
#include "widgets/quicksend/QuickSendPrimaryButton.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace tovi::app {
namespace {

using namespace quicksendwindow;

// The fixed brand colours as tokens for the shared components (same value in both schemes).
ThemeColor fixed(const QColor& color) { return ThemeColor(color.rgba(), color.rgba()); }

// Sets all three roles a widget may draw text with, in every colour group, so the colour holds
// while the window is inactive or the widget is disabled, instead of coming from the pinned theme.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::Text, color);
        p.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(p);
}

// The label never reads its text as rich text, so outside text shows exactly as given.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// A rounded card: fill and a 1-pixel border along the same shape.
class Card : public QWidget {
public:
    Card(QColor fill, double radius)
        : m_fill(fill)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the 1-pixel stroke on pixel centres inside the widget, so the
        // antialiased border is not clipped at the edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        painter.fillPath(shape, m_fill);
        painter.setPen(QPen(BrandColor::toviBorder(), 1));
        painter.drawPath(shape);
    }

private:
    QColor m_fill;
    double m_radius;
};

// The "n tools used" chip: ember text, 8 by 3 inside, on an ember capsule at 10 %.
class ToolChip : public QLabel {
public:
    ToolChip()
    {
        setTextFormat(Qt::PlainText);
        setFont(Font::system(11, QFont::Medium));
        // These margins are the chip's padding: QLabel lays its text inside them, while the
        // capsule is filled over the whole rect.
        setContentsMargins(8, 3, 8, 3);
        setTextColor(this, BrandColor::toviEmber());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor tint = BrandColor::toviEmber();
            tint.setAlphaF(0.1);
            QPainterPath capsule;
            const QRectF r(rect());
            capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
            painter.fillPath(capsule, tint);
        }
        QLabel::paintEvent(event);
    }
};

// One line, the end cut with "…" when short of room; the text never read as markup.
class ElidedLabel : public QLabel {
public:
    ElidedLabel()
    {
        setTextFormat(Qt::PlainText);
        // The ignored horizontal policy lets the layout give the label less than its text width;
        // paintEvent then cuts the text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // A zero minimum width keeps a long error from forcing the status strip wider.
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()), fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        QString line = text();
        // Newlines become spaces, so a multi-line message still reads on the single drawn line.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(line, Qt::ElideRight, width()));
    }
};

QPlainTextEdit* transparentEditor()
{
    auto* edit = new QPlainTextEdit;
    edit->setFrameShape(QFrame::NoFrame);
    // The viewport, the editor and the style sheet all stop painting a background, so the Card
    // drawn behind the editor shows through.
    edit->viewport()->setAutoFillBackground(false);
    edit->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    setTextColor(edit, BrandColor::toviInk());
    return edit;
}

// The project picker: its pop-up list is a window of its own, which would take the desktop's
// (possibly dark) menu colours; it is pinned to the window's light appearance at each opening.
class LightComboBox final : public QComboBox {
public:
    void showPopup() override
    {
        QWidget* popup = view()->window();
        ThemeScope::pin(popup, QStringLiteral("light"));
        // The view takes the freshly pinned palette, so the list's rows use the light colours as
        // well.
        view()->setPalette(popup->palette());
        QComboBox::showPopup();
    }
};

} // namespace

QuickSendWindow::QuickSendWindow(QuickSend& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_keys(new QuickSendKeyCatcher(
          *this, [this] { cancelAndClose(); }, [this] { sendPrompt(); }))
{
    setObjectName(QStringLiteral("quick-send"));
    setWindowTitle(QStringLiteral("Quick Send"));
    setFixedSize(kSize);
    ThemeScope::pin(this, QStringLiteral("light"));
    // The layout has no margins, so the content fills the window and sets its own 20-pixel inset.
    setLayout(new QVBoxLayout);
    layout()->setContentsMargins(0, 0, 0, 0);
}

QuickSendWindow::~QuickSendWindow() = default;

void QuickSendWindow::cancelAndClose()
{
    // The stream is cancelled before closing, since close() by itself would leave it running.
    m_model.cancel();
    close();
}

void QuickSendWindow::sendPrompt()
{
    // Nothing happens when the helper allows no send for this draft and streaming state;
    // syncStreaming enables the Send button by the same test, so the button and the key always
    // agree.
    if (const std::optional<QString> prompt = promptToSend(m_model.promptDraft(), m_model.isStreaming()))
        m_model.send(*prompt);
}

void QuickSendWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The content is built on the first show and again after a hide has dropped it; a show that
    // finds it still present (after a spontaneous hide) reuses it.
    if (!m_content) {
        m_content = new QuickSendContent(m_model, *this);
        layout()->addWidget(m_content);
    }
    // appeared runs on every show and refocuses the editor, but it starts the project refresh only
    // once per content.
    m_content->appeared();
}

void QuickSendWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return; // minimised: the window is still open
    // The key that closed the window may still be on its way through the content.
    if (QuickSendContent* content = m_content.data()) {
        // The pointer is cleared before the deferred delete, so content() reports none and the
        // next show builds a fresh content even while the old one still waits for deletion.
        m_content.clear();
        content->hide();
        content->deleteLater();
    }
}

// The canvas colour is painted by hand, because the window has no surface widget behind its
// content.
void QuickSendWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), BrandColor::toviCanvas()); }

QuickSendContent::QuickSendContent(QuickSend& model, QuickSendWindow& window)
    : m_model(model)
    , m_window(window)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(createHeader());
    column->addWidget(createPromptField());
    column->addWidget(createToolbar());
    column->addWidget(createStatusStrip());
    column->addWidget(createResponseArea(), 1);

    // Some state feeds two views: the Send button's label and enabled state depend on both the
    // draft and streaming, and the response placeholder depends on both the answer and streaming,
    // so both signals reach each of those sync methods.
    connect(&m_model, &QuickSend::promptDraftChanged, this, &QuickSendContent::syncDraft);
    connect(&m_model, &QuickSend::availableProjectsChanged, this, &QuickSendContent::syncPicker);
    connect(&m_model, &QuickSend::selectedProjectPathChanged, this, &QuickSendContent::syncPicker);
    connect(&m_model, &QuickSend::isStreamingChanged, this, &QuickSendContent::syncStreaming);
    connect(&m_model, &QuickSend::promptDraftChanged, this, &QuickSendContent::syncStreaming);
    connect(&m_model, &QuickSend::toolNamesChanged, this, &QuickSendContent::syncTools);
    connect(&m_model, &QuickSend::transportErrorChanged, this, &QuickSendContent::syncError);
    connect(&m_model, &QuickSend::responseChanged, this, &QuickSendContent::syncResponse);
    connect(&m_model, &QuickSend::isStreamingChanged, this, &QuickSendContent::syncResponse);
    // The model outlives each content and may already hold a draft, a selection, an error or an
    // answer, so every view is brought up to date once here.
    syncDraft();
    syncPicker();
    syncStreaming();
    syncTools();
    syncError();
    syncResponse();
}

QWidget* QuickSendContent::createHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    // Baseline alignment keeps the 16 px title and the 11 px hint on one text line.
    row->addWidget(plainLabel(QStringLiteral("Quick Send"), Font::system(16, QFont::DemiBold), BrandColor::toviInk()), 0,
                   Qt::AlignBaseline);
    row->addStretch(1);
    row->addWidget(plainLabel(QString::fromUtf8(kHeaderHint), Font::system(11, QFont::Medium), BrandColor::toviTertiary()),
                   0, Qt::AlignBaseline);
    return header;
}

QWidget* QuickSendContent::createPromptField()
{
    auto* card = new Card(BrandColor::toviElev(), 10);
    card->setFixedHeight(120);
    m_promptPlaceholder = plainLabel(QString::fromUtf8(kPromptPlaceholder), Font::system(13), BrandColor::toviTertiary());
    // The placeholder is a child of the card but outside its layout, positioned by hand over the
    // editor's first line.
    m_promptPlaceholder->setParent(card);
    m_promptPlaceholder->move(12, 10);
    m_promptPlaceholder->adjustSize();
    // Clicks pass through the placeholder to the editor underneath.
    m_promptPlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_editor = transparentEditor();
    m_editor->setFont(Font::system(13));
    // Tab moves the focus onward instead of typing a tab character.
    m_editor->setTabChangesFocus(true);
    // The editor's own document margin (4) plus these give the placeholder's 12 by 10 inset.
    m_editor->document()->setDocumentMargin(4);
    auto* inset = new QVBoxLayout(card);
    inset->setContentsMargins(7, 4, 7, 4);
    inset->addWidget(m_editor);
    // The editor was added after the placeholder and would otherwise cover it.
    m_promptPlaceholder->raise();
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        // setPlainText in syncDraft fires textChanged again; this check keeps that echo from
        // writing the same draft back into the model.
        if (text != m_model.promptDraft())
            m_model.setPromptDraft(text);
        m_promptPlaceholder->setVisible(promptPlaceholderVisible(text));
    });
    return card;
}

QWidget* QuickSendContent::createToolbar()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    m_picker = new LightComboBox;
    m_picker->setMaximumWidth(200);
    // The picker shrinks or grows with its longest entry, but never beyond 200.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setTextColor(m_picker, BrandColor::toviEmber());
    // activated comes only from a user's choice; the index changes made while syncPicker rebuilds
    // the list are also fenced by m_syncingPicker.
    connect(m_picker, &QComboBox::activated, this, &QuickSendContent::choosePickerIndex);
    row->addWidget(m_picker);

    // The shared link button: 12 px medium ember, no surface, underlined under the pointer; the
    // always-light window resolves its ember to the brand ember.
    m_prefill = new TLinkButton(QStringLiteral("Pre-fill from clipboard"), [this] { prefillFromClipboard(); });
    row->addWidget(m_prefill);
    row->addStretch(1);
    // The button starts with the idle label; syncStreaming sets the real label and enabled state
    // at the end of the constructor.
    m_send = new QuickSendPrimaryButton(sendLabel(false), [this] { m_window.sendPrompt(); });
    row->addWidget(m_send);
    return bar;
}

QWidget* QuickSendContent::createStatusStrip()
{
    auto* strip = new QWidget;
    // The minimum height keeps the strip's row when the spinner, the chip and the error are all
    // hidden.
    strip->setMinimumHeight(18);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_spinner = new SmallSpinner(16, fixed(BrandColor::toviEmber()));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_toolChip = new ToolChip;
    row->addWidget(m_toolChip, 0, Qt::AlignVCenter);
    m_error = new ElidedLabel;
    m_error->setFont(Font::system(11));
    setTextColor(m_error, BrandColor::toviRose());
    // The error takes the remaining width, so the elision in ElidedLabel uses all of it.
    row->addWidget(m_error, 1, Qt::AlignVCenter);
    row->addStretch(0);
    return strip;
}

QWidget* QuickSendContent::createResponseArea()
{
    auto* card = new Card(BrandColor::toviAgent(), 10);
    auto* stack = new QVBoxLayout(card);
    // A 1-pixel margin keeps the children inside the card's border.
    stack->setContentsMargins(1, 1, 1, 1);
    stack->setSpacing(0);

    m_responsePlaceholder = plainLabel(QString::fromUtf8(kResponsePlaceholder), Font::system(12),
                                       BrandColor::toviTertiary());
    m_responsePlaceholder->setContentsMargins(11, 11, 11, 11);
    m_responsePlaceholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The placeholder and the response view share the card with equal stretch; syncResponse shows
    // exactly one of them.
    stack->addWidget(m_responsePlaceholder, 1);

    m_response = transparentEditor();
    m_response->setReadOnly(true);
    // The response view is read-only but selectable by mouse and keyboard, so the answer can be
    // copied.
    m_response->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_response->setFont(Font::monospaced(12.5));
    m_response->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A margin of 11 matches the placeholder's 11-pixel inset, so the answer starts where the
    // placeholder text stood.
    m_response->document()->setDocumentMargin(11);
    m_response->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Only a click focuses the response view, so Tab from the prompt skips it.
    m_response->setFocusPolicy(Qt::ClickFocus);
    stack->addWidget(m_response, 1);
    return card;
}

void QuickSendContent::appeared()
{
    m_editor->setFocus(Qt::OtherFocusReason);
    // The flag belongs to this content, and a hide drops the content, so the refresh runs once per
    // opening even when appeared runs again.
    if (m_didLoadProjects)
        return;
    m_didLoadProjects = true;
    m_model.refreshProjects();
}

void QuickSendContent::prefillFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::optional<QString> text;
    if (data && data->hasText())
        text = data->text();
    // A clipboard without text passes no value; the helper decides whether the draft is replaced,
    // and a new draft reaches the editor through promptDraftChanged and syncDraft.
    if (const std::optional<QString> draft = prefilledDraft(text))
        m_model.setPromptDraft(*draft);
}

void QuickSendContent::syncDraft()
{
    const QString draft = m_model.promptDraft();
    // The editor is rewritten only when the model holds a different text, so typing keeps its
    // cursor, and a draft set from outside leaves the cursor at its end.
    if (m_editor->toPlainText() != draft) {
        m_editor->setPlainText(draft);
        m_editor->moveCursor(QTextCursor::End);
    }
    m_promptPlaceholder->setVisible(promptPlaceholderVisible(draft));
}

void QuickSendContent::syncPicker()
{
    // The guard is raised for the whole rebuild, since clear, addItem and setCurrentIndex can all
    // move the current index.
    m_syncingPicker = true;
    m_picker->clear();
    const QList<PickerItem> items = pickerItems(m_model.availableProjects());
    for (const PickerItem& item : items) {
        if (item.kind == PickerItem::Kind::separator)
            m_picker->insertSeparator(m_picker->count());
        else
            m_picker->addItem(item.label, item.path ? QVariant(*item.path) : QVariant());
    }
    const std::optional<QString> selected = m_model.selectedProjectPath();
    // With no selection the first entry is shown.
    int index = 0;
    if (selected) {
        index = m_picker->findData(*selected);
        if (index < 0) {
            // A folder the list no longer has: still what the next send uses, so still shown.
            m_picker->addItem(QFileInfo(*selected).fileName(), *selected);
            index = m_picker->count() - 1;
        }
    }
    m_picker->setCurrentIndex(index);
    m_syncingPicker = false;
}

void QuickSendContent::choosePickerIndex(int index)
{
    if (m_syncingPicker || index < 0)
        return;
    const QVariant data = m_picker->itemData(index);
    // The model's selectedProjectPathChanged comes back into syncPicker, which rebuilds the list
    // with the new choice current.
    m_model.setSelectedProjectPath(data.isValid() ? std::optional<QString>(data.toString()) : std::nullopt);
}

void QuickSendContent::syncStreaming()
{
    const bool streaming = m_model.isStreaming();
    m_send->setLabel(sendLabel(streaming));
    // The same test as sendPrompt decides whether the button is enabled.
    m_send->setEnabled(promptToSend(m_model.promptDraft(), streaming).has_value());
    m_spinner->setVisible(streaming);
}

void QuickSendContent::syncTools()
{
    const QString chip = toolChipText(m_model.toolNames().size());
    m_toolChip->setText(chip);
    // An empty chip text hides the chip.
    m_toolChip->setVisible(!chip.isEmpty());
}

void QuickSendContent::syncError()
{
    const std::optional<QString> error = m_model.transportError();
    m_error->setText(error.value_or(QString()));
    // The label is visible only while the model reports an error.
    m_error->setVisible(error.has_value());
}

void QuickSendContent::syncResponse()
{
    const QString response = m_model.response();
    const bool placeholder = responsePlaceholderVisible(response, m_model.isStreaming());
    m_responsePlaceholder->setVisible(placeholder);
    m_response->setVisible(!placeholder);
    // The model only appends to the answer between sends, and a send starts from empty: a text
    // no longer than what is shown is a new answer, anything longer adds only its tail. Tails are
    // gathered until the event loop turns, so a read holding many frames is laid out once.
    if (response.size() > m_shownResponse && m_shownResponse > 0) {
        if (!m_appendQueued) {
            m_appendQueued = true;
            QMetaObject::invokeMethod(this, &QuickSendContent::appendTail, Qt::QueuedConnection);
        }
        return;
    }
    // An equal, non-empty length is already on screen, for instance when only the streaming flag
    // changed; an empty response still reaches setPlainText, so the view clears for a new send.
    if (m_shownResponse == response.size() && response.size() > 0)
        return;
    m_response->setPlainText(response);
    m_shownResponse = response.size();
    scrollToEnd();
}

void QuickSendContent::appendTail()
{
    // The flag is cleared first, so the next growth after this call queues a new append.
    m_appendQueued = false;
    const QString response = m_model.response();
    // A shorter text here means a new answer, which syncResponse has already shown whole, so there
    // is nothing to append.
    if (response.size() <= m_shownResponse)
        return;
    QTextCursor end(m_response->document());
    end.movePosition(QTextCursor::End);
    // Only the characters past the shown count are inserted at the document's end, which leaves
    // the existing text and its layout untouched.
    end.insertText(response.mid(m_shownResponse));
    m_shownResponse = response.size();
    scrollToEnd();
}

void QuickSendContent::scrollToEnd()
{
    QScrollBar* bar = m_response->verticalScrollBar();
    // Follows the stream by pinning the view to its last line after every update.
    bar->setValue(bar->maximum());
}

} // namespace tovi::app

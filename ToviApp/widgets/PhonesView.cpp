/*
 * Shows the Phones section as one of two pages in a stacked layout, index 0 for the inline pairing
 * page and index 1 for a scroll area holding the phone list, picked from the PhonesModel's layout.
 * Signals from the model and from NotesLibrary drive rebuildList, which discards the whole
 * scrolled content and builds the header and the devices, received-notes and danger cards anew
 * while keeping the scroll offset. The pairing sheet and the disconnect and reset confirmations
 * are window-modal and delete themselves on close; QPointer members track them, so each becomes
 * null once its dialog is gone. Non-spontaneous show and hide events are forwarded to the model.
 */
#include "widgets/PhonesView.hpp"

#include "core/Clock.hpp"
#include "core/Font.hpp"
#include "core/IsolatedText.hpp"
#include "core/NotesLibrary.hpp"
#include "core/Rendezvous.hpp"
#include "widgets/AlertBox.hpp"
#include "widgets/CardBackground.hpp"
#include "widgets/HairlineDivider.hpp"
#include "widgets/Icons.hpp"
#include "widgets/MicroLabel.hpp"
#include "widgets/PairingView.hpp"
#include "widgets/ProjectChip.hpp"
#include "widgets/RoundedFill.hpp"
#include "widgets/SectionHeaderBar.hpp"
#include "widgets/StatusTick.hpp"
#include "widgets/SymbolView.hpp"
#include "widgets/TPrimaryButton.hpp"
#include "widgets/TSecondaryButton.hpp"
#include "widgets/ThemeScope.hpp"
#include "widgets/ThemedLabel.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

// Fills itself with the theme's canvas colour, looked up on every paint rather than stored.
class CanvasPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }
};

// A divider indented on the leading side.
QWidget* insetDivider(int inset, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    // Only the leading margin is set, so the hairline runs from the inset to the right edge; for
    // phone rows 62 = 14 row margin + 36 icon tile + 12 spacing, which lines the divider up with
    // the name column.
    row->setContentsMargins(inset, 0, 0, 0);
    row->addWidget(new HairlineDivider(false, holder));
    holder->setObjectName(QStringLiteral("divider"));
    return holder;
}

// The card surface (radius 8) holding a vertical stack.
QWidget* card(QWidget* parent, QVBoxLayout*& stack, int verticalPadding = 0)
{
    // `stack` is an out-parameter that receives the new layout; the surface is returned parentless
    // when callers pass nullptr and gets its parent when block() reparents it.
    auto* surface = new QWidget(parent);
    CardBackground::apply(surface, 8);
    stack = new QVBoxLayout(surface);
    stack->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    stack->setSpacing(0);
    return surface;
}

// Puts a micro label 8 px above `content` and reparents `content` into the returned holder, so the
// caller's parentless card ends up owned by the holder.
QWidget* block(const QString& label, QWidget* content, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new MicroLabel(label, holder));
    content->setParent(holder);
    column->addWidget(content);
    return holder;
}

// A 36 by 36 ember-tinted tile with an 8 px radius, its 16 px symbol centred and picked by
// deviceSymbol from the platform string.
QWidget* deviceIcon(const QString& platform, QWidget* parent)
{
    auto* tile = new RoundedFill(Theme::emberTint, 8, parent);
    tile->setObjectName(QStringLiteral("deviceIcon"));
    tile->setFixedSize(36, 36);
    auto* inTile = new QVBoxLayout(tile);
    inTile->setContentsMargins(0, 0, 0, 0);
    inTile->addWidget(new SymbolView(deviceSymbol(platform), 16, Theme::ember, tile), 0, Qt::AlignCenter);
    return tile;
}

// The badge fill, the dot and the text colour all follow `active`: sage tint, sage and "Active"
// when active, otherwise hover fill, tertiary text and "Idle".
QWidget* activityBadge(bool active, QWidget* parent)
{
    auto* badge = new RoundedFill(active ? Theme::sageTint : Theme::hoverFill, -1, parent);
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(7, 2, 7, 2);
    row->setSpacing(4);
    const ThemeColor& tint = active ? Theme::sage : Theme::textTertiary;
    auto* dot = new RoundedFill(tint, -1, badge);
    dot->setFixedSize(5, 5);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(new ThemedLabel(active ? QStringLiteral("Active") : QStringLiteral("Idle"),
                                   Font::system(10, QFont::Medium), tint, badge));
    return badge;
}

// A window-modal warning that deletes itself when closed. Both texts are shown as plain text
// (the message may carry a phone's name; QMessageBox reads its informative text as rich text
// when it looks like markup).
QMessageBox* confirmationBox(const QString& title, const QString& message, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    // Runs after both texts are set, so it also reaches the label that setInformativeText created,
    // which setTextFormat on the box does not affect.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace

// The model is built from the same Rendezvous and Clock the view uses, and the view owns it.
PhonesView::PhonesView(AppConfig& config, Rendezvous& rendezvous, TunnelManager& tunnel, NotesLibrary& library,
                       Clock& clock, PairingEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_rendezvous(rendezvous)
    , m_tunnel(tunnel)
    , m_library(library)
    , m_clock(clock)
    , m_environment(std::move(environment))
    , m_model(std::make_unique<PhonesModel>(rendezvous, clock))
{
    // The page order matters: shownLayout and syncLayout treat index 0 as the inline page and
    // index 1 as the list's scroll area.
    m_stack = new QStackedLayout(this);
    m_stack->addWidget(createInline());
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_stack->addWidget(m_scroll);

    connect(m_model.get(), &PhonesModel::layoutChanged, this, &PhonesView::syncLayout);
    connect(m_model.get(), &PhonesModel::minuteChanged, this, &PhonesView::rebuildList);
    connect(m_model.get(), &PhonesModel::resettingChanged, this, &PhonesView::rebuildList);
    // listChanged may move the model's minute; the comparison below relies on a moved minute
    // having already rebuilt the list through the minuteChanged connection, so the list is rebuilt
    // only once.
    connect(&m_library, &NotesLibrary::recentRunsChanged, this, [this] {
        const QDateTime before = m_model->minute();
        m_model->listChanged();
        if (m_model->minute() == before) // the minute did not move, so nothing rebuilt the list
            rebuildList();
    });
    // m_inlineNotice always exists here because createInline runs in the constructor before this
    // connection; the list rebuild then adds its own copy of the notice, and returns early if the
    // inline page is showing.
    connect(m_model.get(), &PhonesModel::codePairingNoticeChanged, this, [this] {
        m_inlineNotice->setText(m_model->codePairingNotice());
        m_inlineNotice->setVisible(!m_model->codePairingNotice().isEmpty());
        rebuildList();
    });
    // Called last so the first page shown matches the model, and only after m_scroll exists,
    // because rebuildList writes into it.
    syncLayout();
}

PhonesView::~PhonesView()
{
    // Dialogs are children; they go with the view.
}

PhonesLayout PhonesView::shownLayout() const
{
    return m_stack->currentIndex() == 0 ? PhonesLayout::inlinePairing : PhonesLayout::phoneList;
}

QWidget* PhonesView::createInline()
{
    // Built once from the constructor; stretches above and below centre the heading, notice and
    // pairing card vertically.
    m_inlinePage = new CanvasPanel(this);
    auto* column = new QVBoxLayout(m_inlinePage);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(24);
    column->addStretch();
    auto* title = new ThemedLabel(QStringLiteral("Pair your phone"), Font::system(22, QFont::DemiBold),
                                  Theme::textPrimary, m_inlinePage);
    title->setTracking(-0.4);
    auto* line = new ThemedLabel(QStringLiteral("Scan with the Tovi app on your phone. The key never leaves your devices."),
                                 Font::tSecondary(), Theme::textSecondary, m_inlinePage);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(title, 0, Qt::AlignHCenter);
    heading->addWidget(line);
    m_inlineNotice = new ThemedLabel(m_model->codePairingNotice(), Font::tSecondary(), Theme::textSecondary, m_inlinePage);
    m_inlineNotice->setObjectName(QStringLiteral("codePairingNotice"));
    m_inlineNotice->setWordWrap(true);
    m_inlineNotice->setAlignment(Qt::AlignHCenter);
    m_inlineNotice->setVisible(!m_model->codePairingNotice().isEmpty());
    heading->addWidget(m_inlineNotice);
    column->addLayout(heading);
    // The pairing notice is read once when the page is built; nothing in this file updates it
    // afterwards.
    if (const std::optional<QString> notice = m_model->pairingNotice()) {
        auto* note = new ThemedLabel(*notice, Font::tSecondary(), Theme::textSecondary, m_inlinePage);
        note->setObjectName(QStringLiteral("pairingNotice"));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignHCenter);
        column->addWidget(note);
    }
    // The inline card gets an empty completion callback, unlike the sheet's card, which closes its
    // sheet after a delay.
    m_inlinePairing = new PairingView(m_config, m_rendezvous, m_tunnel, m_clock, m_environment, {}, m_inlinePage);
    column->addWidget(m_inlinePairing, 0, Qt::AlignHCenter);
    column->addStretch();
    return m_inlinePage;
}

void PhonesView::syncLayout()
{
    const PhonesLayout layout = m_model->layout();
    // The list is rebuilt before the page switches, so the list page never appears with stale
    // content.
    if (layout == PhonesLayout::phoneList)
        rebuildList();
    m_stack->setCurrentIndex(layout == PhonesLayout::inlinePairing ? 0 : 1);
}

void PhonesView::rebuildList()
{
    // While the inline page is showing no list is built; syncLayout rebuilds it when the layout
    // turns to phoneList.
    if (m_model->layout() != PhonesLayout::phoneList)
        return;
    // The offset is saved before the content is replaced and restored after setWidget, so a
    // rebuild on each minute tick does not jump the list back to the top.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // Parentless until setWidget hands it to the scroll area.
    auto* content = new CanvasPanel;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 24, 0, 0);
    centre->setSpacing(0);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("phonesColumn"));
    m_column->setMaximumWidth(kColumnMaxWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column's stretch of 1000 against 1 on each side gives it nearly all the width up to
    // kColumnMaxWidth, and the side stretches share what is left; in a 1000 px wide view the
    // column is 760 and each side 120.
    centre->addStretch(1);
    centre->addWidget(m_column, 1000, Qt::AlignTop);
    centre->addStretch(1);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* connectButton = new TPrimaryButton(QStringLiteral("Connect Phone"), false, false,
                                             [this] { openPairingSheet(); });
    connectButton->setObjectName(QStringLiteral("connectPhone"));
    column->addWidget(new SectionHeaderBar(QStringLiteral("Phones"),
                                           summaryLine(m_rendezvous.pairedPhones(), m_model->minute()), connectButton,
                                           m_column));
    auto* blocks = new QVBoxLayout;
    blocks->setContentsMargins(24, 0, 24, 24);
    blocks->setSpacing(24);
    if (const QString notice = m_model->codePairingNotice(); !notice.isEmpty()) {
        auto* label = new ThemedLabel(notice, Font::tSecondary(), Theme::textSecondary, m_column);
        label->setObjectName(QStringLiteral("codePairingNotice"));
        label->setWordWrap(true);
        blocks->addWidget(label);
    }
    blocks->addWidget(block(QStringLiteral("Devices"), createDevicesCard(), m_column));
    blocks->addWidget(block(QStringLiteral("Notes received on this computer"), createReceivedCard(), m_column));
    blocks->addWidget(block(QStringLiteral("Danger zone"), createDangerCard(), m_column));
    column->addLayout(blocks);
    column->addStretch();

    // m_column was already pointed at the new column at its creation, so deleting the old content,
    // which holds the old column, leaves no dangling member; takeWidget yields null on the first
    // build, and deleting null does nothing.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* PhonesView::createDevicesCard()
{
    QVBoxLayout* stack = nullptr;
    QWidget* surface = card(nullptr, stack);
    surface->setObjectName(QStringLiteral("devicesCard"));
    const std::vector<PairedPhone>& phones = m_rendezvous.pairedPhones();
    // With no paired phones the card holds a single row with the "ios" icon and one line of text,
    // and no dividers.
    if (phones.empty()) {
        auto* row = new QWidget(surface);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(12);
        layout->addWidget(deviceIcon(QStringLiteral("ios"), row));
        layout->addWidget(new ThemedLabel(QStringLiteral("A phone is paired."), Font::tBody(), Theme::textPrimary, row));
        layout->addStretch();
        stack->addWidget(row);
        return surface;
    }
    // A divider goes between rows and not after the last, so three phones get two dividers.
    for (std::size_t i = 0; i < phones.size(); ++i) {
        stack->addWidget(createPhoneRow(phones[i]));
        if (i + 1 < phones.size())
            stack->addWidget(insetDivider(62, surface));
    }
    return surface;
}

QWidget* PhonesView::createPhoneRow(const PairedPhone& phone)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("phoneRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);
    layout->addWidget(deviceIcon(phone.platform, row), 0, Qt::AlignVCenter);

    // The same model minute feeds the badge and the secondary line, so the two always agree.
    const bool active = isPhoneActive(phone, m_model->minute());
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto* name = new ThemedLabel(isolatedForDisplay(phoneName(phone)), Font::cardTitle(), Theme::textPrimary, row);
    name->setObjectName(QStringLiteral("phoneName"));
    name->setElide(true);
    nameRow->addWidget(name);
    nameRow->addWidget(activityBadge(active, row), 0, Qt::AlignVCenter);
    nameRow->addStretch();
    text->addLayout(nameRow);
    text->addWidget(new ThemedLabel(secondaryLine(phone, active, m_model->minute()), Font::withTabularDigits(11),
                                    Theme::textTertiary, row));
    layout->addLayout(text, 1);

    // The menu is parented to the row, so each rebuild discards it with the row it belongs to.
    auto* menu = new QMenu(row);
    QAction* disconnect = menu->addAction(QStringLiteral("Disconnect phone…"));
    // The phone is captured by value, so the action still has its data after the paired list has
    // changed.
    connect(disconnect, &QAction::triggered, this, [this, phone] { askToDisconnect(phone); });
    auto* more = new QToolButton(row);
    more->setObjectName(QStringLiteral("phoneMenu"));
    more->setAutoRaise(true);
    more->setFixedSize(28, 28);
    more->setToolTip(QStringLiteral("Disconnect this phone"));
    more->setIcon(QIcon(Icons::pixmap(QStringLiteral("ellipsis"), 14, ThemeScope::color(this, Theme::textTertiary),
                                      devicePixelRatioF())));
    more->setPopupMode(QToolButton::InstantPopup);
    // Hides the tool button's menu arrow, leaving only the ellipsis icon.
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    more->setMenu(menu);
    layout->addWidget(more, 0, Qt::AlignVCenter);

    // A right-click on the row pops up the same menu at the pointer, mapped to screen coordinates;
    // the menu is the connection's context, so the connection ends with it.
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, menu,
            [menu, row](const QPoint& at) { menu->popup(row->mapToGlobal(at)); });
    return row;
}

QWidget* PhonesView::createReceivedCard()
{
    // Rows are derived from the library's recent runs against the model's minute, so the `when`
    // texts move with the 30 s clock.
    const std::vector<ReceivedRow> rows = receivedRows(m_library.recentRuns(), m_model->minute());
    QVBoxLayout* stack = nullptr;
    // The 4 px top and bottom padding applies only when there are rows; the empty message carries
    // its own 14 px margins instead.
    QWidget* surface = card(nullptr, stack, rows.empty() ? 0 : 4);
    surface->setObjectName(QStringLiteral("receivedCard"));
    if (rows.empty()) {
        auto* empty = new ThemedLabel(
            QStringLiteral("No notes yet. When a paired phone Tovis a note, it shows here."), Font::tSecondary(),
            Theme::textTertiary, surface);
        empty->setWordWrap(true);
        empty->setContentsMargins(14, 14, 14, 14);
        stack->addWidget(empty);
        return surface;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReceivedRow& r = rows[i];
        auto* row = new QWidget(surface);
        row->setObjectName(QStringLiteral("receivedRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(10);
        layout->addWidget(new StatusTick(r.state, row), 0, Qt::AlignVCenter);
        auto* title = new ThemedLabel(isolatedForDisplay(r.title), Font::tBody(), Theme::textPrimary, row);
        title->setElide(true);
        layout->addWidget(title, 1);
        layout->addSpacing(8);
        // A run without a project gets no chip, and its time sits right after the spacing.
        if (!r.project.isEmpty())
            layout->addWidget(new ProjectChip(r.project, row), 0, Qt::AlignVCenter);
        layout->addWidget(new ThemedLabel(r.when, Font::withTabularDigits(11), Theme::textTertiary, row));
        stack->addWidget(row);
        if (i + 1 < rows.size())
            stack->addWidget(insetDivider(36, surface));
    }
    return surface;
}

// The reset button's label comes from the model at build time, and the list is rebuilt when the
// resetting state changes.
QWidget* PhonesView::createDangerCard()
{
    QVBoxLayout* stack = nullptr;
    QWidget* surface = card(nullptr, stack);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 14, 14, 14);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(new ThemedLabel(QStringLiteral("Reset this computer"), Font::tBody(), Theme::textPrimary, surface));
    auto* detail = new ThemedLabel(
        QStringLiteral("Unlinks every phone and deletes this computer’s record. Each phone must re-pair."),
        Font::tCaption(), Theme::textTertiary, surface);
    detail->setWordWrap(true);
    text->addWidget(detail);
    row->addLayout(text, 1);
    auto* reset = new TSecondaryButton(m_model->resetButtonLabel(), true, [this] { askToReset(); }, surface);
    reset->setObjectName(QStringLiteral("resetButton"));
    row->addWidget(reset, 0, Qt::AlignVCenter);
    stack->addLayout(row);
    return surface;
}

void PhonesView::openPairingSheet()
{
    // Only one sheet at a time: m_sheet becomes null again when the sheet deletes itself on close.
    if (m_sheet)
        return;
    auto* sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Pair another phone"));
    sheet->setFixedWidth(420);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, ThemeScope::color(this, Theme::canvas));
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);
    column->addWidget(new ThemedLabel(QStringLiteral("Pair another phone"), Font::system(16, QFont::DemiBold),
                                      Theme::textPrimary, sheet),
                      0, Qt::AlignHCenter);
    auto* line = new ThemedLabel(QStringLiteral("Scan from Tovi on your phone. The key never leaves your devices."),
                                 Font::tSecondary(), Theme::textSecondary, sheet);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    // The guard is needed because the pairing card's callback and its delayed timer can fire after
    // Done has already closed and deleted the sheet; the timer callback checks the guard again
    // before closing.
    QPointer<QDialog> guard(sheet);
    column->addWidget(new PairingView(m_config, m_rendezvous, m_tunnel, m_clock, m_environment,
                                      [this, guard] {
                                          m_clock.startTimer(kSheetCloseDelay, guard.data(), [guard] {
                                              if (guard)
                                                  guard->close();
                                          });
                                      },
                                      sheet),
                      0, Qt::AlignHCenter);
    // Capturing the raw pointer is enough here because the button is a child of the sheet and goes
    // with it.
    auto* done = new TSecondaryButton(QStringLiteral("Done"), false, [sheet] { sheet->close(); }, sheet);
    done->setObjectName(QStringLiteral("sheetDone"));
    column->addWidget(done, 0, Qt::AlignHCenter);
    m_sheet = sheet;
    // open() shows the sheet window-modal without blocking the event loop.
    sheet->open();
}

void PhonesView::askToDisconnect(const PairedPhone& phone)
{
    // The model is told first, and the finished handler then settles it: only the Disconnect
    // button confirms, while Cancel, Escape or closing the window cancels.
    m_model->askToDisconnect(phone);
    QMessageBox* box = confirmationBox(QStringLiteral("Disconnect this phone?"), disconnectMessage(phone), this);
    QPushButton* disconnect = box->addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    AlertBox::dress(*box, disconnect);
    // Cancel is both the default and the escape button, so neither Return nor Escape disconnects a
    // phone.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, disconnect] {
        if (box->clickedButton() == disconnect)
            m_model->confirmDisconnect();
        else
            m_model->cancelDisconnect();
    });
    m_disconnectDialog = box;
    box->open();
}

void PhonesView::askToReset()
{
    // Does nothing when the model refuses or a reset box is already open; m_resetDialog becomes
    // null once the box deletes itself.
    if (!m_model->canAskReset() || m_resetDialog)
        return;
    QMessageBox* box = confirmationBox(QStringLiteral("Reset this computer?"),
                                       QStringLiteral("You’ll need to re-pair every phone before dispatching again."), this);
    QPushButton* reset = box->addButton(QStringLiteral("Reset and unlink phones"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    AlertBox::dress(*box, reset);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Only the reset button reaches the model; closing the box any other way leaves the model
    // untouched.
    connect(box, &QMessageBox::finished, this, [this, box, reset] {
        if (box->clickedButton() == reset)
            m_model->confirmReset();
    });
    m_resetDialog = box;
    box->open();
}

// Spontaneous show and hide events come from the window system, such as minimizing; only show and
// hide changes made by the application reach the model.
void PhonesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->shown();
}

void PhonesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->hidden();
}

// Paints the canvas behind the stacked pages on every paint.
void PhonesView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas));
}

} // namespace tovi::app

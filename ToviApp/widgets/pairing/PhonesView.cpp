/*
 * Shows the Phones page as one of two pages in a stacked layout: an inline pairing page when the
 * model asks for it, or a scrolling page with a header, a notice line, and cards for devices,
 * received notes and a reset action. PhonesModel decides the layout and the minute to show. Its
 * signals call syncLayout, updateList and updateResetButton, and updateList pushes paired phones
 * and recent runs into the two row models. Insertions and removals in those row models call
 * fitLists, which sizes the lists and swaps in empty-state rows. An event filter on the phone list
 * feeds the pointer to PhoneRowDelegate and turns clicks and keys into the per-phone menu. That
 * menu, the pairing sheet and the two confirmation boxes are window-modal or popup children that
 * delete themselves when closed.
 */
#include "widgets/pairing/PhonesView.hpp"

#include "core/archive/NotesLibrary.hpp"
#include "core/base/Clock.hpp"
#include "core/base/IsolatedText.hpp"
#include "core/design/Font.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "widgets/design/AlertBox.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/RoundedFill.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/design/TPrimaryButton.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/pairing/PairingView.hpp"
#include "widgets/pairing/PhoneRowDelegate.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

class CanvasPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }
};

// The card surface (radius 8) holding a vertical stack.
QWidget* card(QWidget* parent, QVBoxLayout*& stack, int verticalPadding = 0)
{
    auto* surface = new QWidget(parent);
    // The card's background paints on the surface widget itself, with 8 as its corner radius; the
    // returned stack has no spacing so rows sit edge to edge.
    CardBackground::apply(surface, 8);
    stack = new QVBoxLayout(surface);
    stack->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    stack->setSpacing(0);
    return surface;
}

QWidget* block(const QString& label, QWidget* content, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new MicroLabel(label, holder));
    // The content was built without a parent, so the holder takes it over here.
    content->setParent(holder);
    column->addWidget(content);
    return holder;
}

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

// A list view painting its rows through `delegate` on the surface under it; PhonesView::fitLists
// sets its height.
QListView* rowList(QAbstractItemDelegate* delegate, QWidget* parent)
{
    auto* list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Every row has the same height, so the view can use one size hint for all of them instead of
    // asking for each.
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false); // the card shows through
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A later setFocusPolicy call can give keyboard access back to a specific list, which the
    // phone list does.
    list->setFocusPolicy(Qt::NoFocus);
    list->setItemDelegate(delegate);
    return list;
}

// The list's height for `rows` rows of `rowHeight`, at most `maxRows` of them (the last row's
// divider stays out of view).
int listHeight(int rows, int rowHeight, int maxRows) { return std::max(0, std::min(rows, maxRows) * rowHeight - 1); }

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
    // QMessageBox creates its informative label when the text is set, so this loop must run after
    // setInformativeText to reach that label as well.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace

PhonesView::PhonesView(Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_model(std::make_unique<PhonesModel>(m_sources.rendezvous, m_sources.clock))
{
    m_stack = new QStackedLayout(this);
    // Page 0 is the inline pairing page and page 1 the scroll area; shownLayout and syncLayout
    // rely on this order.
    m_stack->addWidget(createInline());
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_stack->addWidget(m_scroll);

    // createList creates m_phoneRows and m_receivedRows, so it must run before the connections
    // below and before fitLists.
    m_scroll->setWidget(createList());
    // The lists are as tall as their rows.
    for (QAbstractItemModel* rows :
         {static_cast<QAbstractItemModel*>(m_phoneRows), static_cast<QAbstractItemModel*>(m_receivedRows)}) {
        connect(rows, &QAbstractItemModel::rowsInserted, this, &PhonesView::fitLists);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &PhonesView::fitLists);
    }
    fitLists();

    connect(m_model.get(), &PhonesModel::layoutChanged, this, &PhonesView::syncLayout);
    connect(m_model.get(), &PhonesModel::minuteChanged, this, &PhonesView::updateList);
    connect(m_model.get(), &PhonesModel::resettingChanged, this, &PhonesView::updateResetButton);
    connect(&m_sources.library, &NotesLibrary::recentRunsChanged, this, [this] {
        const QDateTime before = m_model->minute();
        m_model->listChanged();
        // listChanged may move the minute, which emits minuteChanged and refreshes the list
        // already; calling updateList only otherwise avoids doing it twice.
        if (m_model->minute() == before) // the minute did not move, so nothing updated the list
            updateList();
    });
    connect(m_model.get(), &PhonesModel::codePairingNoticeChanged, this, [this] {
        m_inlineNotice->setText(m_model->codePairingNotice());
        m_inlineNotice->setVisible(!m_model->codePairingNotice().isEmpty());
        updateList();
    });
    // Chooses the first page from the model's current layout; nothing has emitted layoutChanged
    // yet.
    syncLayout();
}

PhonesView::~PhonesView()
{
    // Dialogs are children; they go with the view.
}

PhonesLayout PhonesView::shownLayout() const
{
    // Index 0 is the inline page, so any other index counts as the phone list.
    return m_stack->currentIndex() == 0 ? PhonesLayout::inlinePairing : PhonesLayout::phoneList;
}

QWidget* PhonesView::createInline()
{
    m_inlinePage = new CanvasPanel(this);
    auto* column = new QVBoxLayout(m_inlinePage);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(24);
    // Stretches above and below centre the heading and the pairing view vertically.
    column->addStretch();
    auto* title = new ThemedLabel(QStringLiteral("Pair your phone"), Font::system(22, QFont::DemiBold), Theme::textPrimary,
                                  m_inlinePage);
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
    m_inlinePairing = new PairingView(m_sources.config, m_sources.rendezvous, m_sources.status, m_sources.clock,
                                      m_sources.pairing, {}, m_inlinePage);
    column->addWidget(m_inlinePairing, 0, Qt::AlignHCenter);
    column->addStretch();
    return m_inlinePage;
}

void PhonesView::syncLayout()
{
    const PhonesLayout layout = m_model->layout();
    if (layout == PhonesLayout::phoneList)
        updateList();
    m_stack->setCurrentIndex(layout == PhonesLayout::inlinePairing ? 0 : 1);
}

QWidget* PhonesView::createList()
{
    // Has no parent yet; setWidget in the constructor takes ownership of it.
    auto* content = new CanvasPanel;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 24, 0, 0);
    centre->setSpacing(0);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("phonesColumn"));
    m_column->setMaximumWidth(kColumnMaxWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    // A stretch of 1000 against 1 on each side lets the column take nearly all the width up to
    // kColumnMaxWidth, and the side stretches centre it beyond that.
    centre->addWidget(m_column, 1000, Qt::AlignTop);
    centre->addStretch(1);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* connectButton = new TPrimaryButton(QStringLiteral("Connect Phone"), false, false, [this] { openPairingSheet(); });
    connectButton->setObjectName(QStringLiteral("connectPhone"));
    m_header = new SectionHeaderBar(QStringLiteral("Phones"),
                                    summaryLine(m_sources.rendezvous.pairedPhones(), m_model->minute()), connectButton,
                                    m_column);
    column->addWidget(m_header);
    auto* blocks = new QVBoxLayout;
    blocks->setContentsMargins(24, 0, 24, 24);
    blocks->setSpacing(24);
    m_listNotice = new ThemedLabel(QString(), Font::tSecondary(), Theme::textSecondary, m_column);
    m_listNotice->setObjectName(QStringLiteral("codePairingNotice"));
    m_listNotice->setWordWrap(true);
    m_listNotice->hide();
    blocks->addWidget(m_listNotice);
    blocks->addWidget(block(QStringLiteral("Devices"), createDevicesCard(), m_column));
    blocks->addWidget(block(QStringLiteral("Notes received on this computer"), createReceivedCard(), m_column));
    blocks->addWidget(block(QStringLiteral("Danger zone"), createDangerCard(), m_column));
    column->addLayout(blocks);
    column->addStretch();
    return content;
}

void PhonesView::updateList()
{
    const QDateTime minute = m_model->minute();
    const std::vector<PairedPhone>& phones = m_sources.rendezvous.pairedPhones();
    // The subtitle label may not exist, so the summary is only set when the header returns one.
    if (QLabel* subtitle = m_header->subtitleLabel())
        subtitle->setText(summaryLine(phones, minute));
    const QString notice = m_model->codePairingNotice();
    m_listNotice->setText(notice);
    m_listNotice->setVisible(!notice.isEmpty());

    // Filling the row models can insert or remove rows, which calls fitLists.
    m_phoneRows->show(phones, minute);
    m_receivedRows->show(m_sources.library.recentRuns(), minute);
}

void PhonesView::fitLists()
{
    const bool noPhones = m_phoneRows->rowCount() == 0;
    m_noPhoneRow->setVisible(noPhones);
    m_phoneList->setVisible(!noPhones);
    // The phone list stops growing at kMaxShownPhones rows and scrolls itself past that; the
    // received list passes its own row count as the limit, so it always shows every row.
    m_phoneList->setFixedHeight(listHeight(m_phoneRows->rowCount(), PhoneRowDelegate::rowHeight(), kMaxShownPhones));

    const bool noneReceived = m_receivedRows->rowCount() == 0;
    m_noReceived->setVisible(noneReceived);
    m_receivedList->setVisible(!noneReceived);
    m_receivedList->setFixedHeight(listHeight(m_receivedRows->rowCount(), ReceivedRowDelegate::rowHeight(),
                                              m_receivedRows->rowCount()));
    // The 4-pixel vertical padding only applies when rows are shown; the empty label carries its
    // own 14 margins.
    m_receivedCard->layout()->setContentsMargins(0, noneReceived ? 0 : 4, 0, noneReceived ? 0 : 4);
}

QWidget* PhonesView::createDevicesCard()
{
    QVBoxLayout* stack = nullptr;
    // Built without a parent; block reparents the surface later.
    QWidget* surface = card(nullptr, stack);
    surface->setObjectName(QStringLiteral("devicesCard"));
    m_noPhoneRow = new QWidget(surface);
    auto* layout = new QHBoxLayout(m_noPhoneRow);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    layout->addWidget(deviceIcon(QStringLiteral("ios"), m_noPhoneRow));
    layout->addWidget(new ThemedLabel(QStringLiteral("A phone is paired."), Font::tBody(), Theme::textPrimary,
                                      m_noPhoneRow));
    layout->addStretch();
    stack->addWidget(m_noPhoneRow);

    m_phoneRows = new PhoneRowsModel(this);
    m_phoneDelegate = new PhoneRowDelegate(*m_phoneRows, this);
    m_phoneList = rowList(m_phoneDelegate, surface);
    m_phoneList->setObjectName(QStringLiteral("phoneList"));
    m_phoneList->setModel(m_phoneRows);
    // Overrides the NoFocus set by rowList so Tab reaches the phone rows and the key handling in
    // eventFilter can act.
    m_phoneList->setFocusPolicy(Qt::TabFocus);
    // Past kMaxShownPhones rows the list scrolls itself, so only the rows in its view are drawn.
    m_phoneList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_phoneList->setMouseTracking(true);
    m_phoneList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport gets the mouse events and the list itself gets the key presses, so both are
    // filtered.
    m_phoneList->viewport()->installEventFilter(this);
    m_phoneList->installEventFilter(this);
    connect(m_phoneList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex row = m_phoneList->indexAt(at);
        if (row.isValid())
            openPhoneMenu(row, m_phoneList->viewport()->mapToGlobal(at));
    });
    // The list brings the keyboard's row into its own view; the page brings the list's cell into its.
    connect(m_phoneList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!current.isValid() || !m_scroll->widget())
            return;
        const QRect cell = m_phoneList->visualRect(current);
        const QPoint centre = m_phoneList->viewport()->mapTo(m_scroll->widget(), cell.center());
        // The y margin of half the cell plus 1 keeps the whole cell inside the page's view, not
        // just its centre point.
        m_scroll->ensureVisible(centre.x(), centre.y(), 0, cell.height() / 2 + 1);
    });
    // A menu whose phone left the list closes.
    connect(m_phoneRows, &QAbstractItemModel::rowsRemoved, this, [this] {
        // m_menuRow is a persistent index, which turns invalid when its row is removed; a menu
        // whose row is still present stays open.
        if (m_phoneMenu && !m_menuRow.isValid())
            m_phoneMenu->close();
    });
    stack->addWidget(m_phoneList);
    return surface;
}

QWidget* PhonesView::createReceivedCard()
{
    QVBoxLayout* stack = nullptr;
    m_receivedCard = card(nullptr, stack);
    m_receivedCard->setObjectName(QStringLiteral("receivedCard"));
    auto* empty = new ThemedLabel(QStringLiteral("No notes yet. When a paired phone Tovis a note, it shows here."),
                                  Font::tSecondary(), Theme::textTertiary, m_receivedCard);
    empty->setWordWrap(true);
    empty->setContentsMargins(14, 14, 14, 14);
    m_noReceived = empty;
    stack->addWidget(empty);
    m_receivedRows = new ReceivedRowsModel(this);
    m_receivedList = rowList(new ReceivedRowDelegate(*m_receivedRows, this), m_receivedCard);
    m_receivedList->setObjectName(QStringLiteral("receivedList"));
    m_receivedList->setModel(m_receivedRows);
    stack->addWidget(m_receivedList);
    return m_receivedCard;
}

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
    m_resetButton = new TSecondaryButton(
        m_model->resetButtonLabel(), true, [this] { askToReset(); }, surface);
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    row->addWidget(m_resetButton, 0, Qt::AlignVCenter);
    stack->addLayout(row);
    m_dangerCard = surface;
    return surface;
}

void PhonesView::updateResetButton()
{
    auto* reset = new TSecondaryButton(
        m_model->resetButtonLabel(), true, [this] { askToReset(); }, m_dangerCard);
    reset->setObjectName(QStringLiteral("resetButton"));
    delete m_dangerCard->layout()->replaceWidget(m_resetButton, reset);
    // The old button may be the one whose click led here: it goes once its event is over.
    m_resetButton->hide();
    m_resetButton->setObjectName(QString());
    m_resetButton->deleteLater();
    m_resetButton = reset;
}

void PhonesView::openPhoneMenu(const QModelIndex& row, const QPoint& globalPos)
{
    // Rejects indexes whose row the model no longer holds.
    if (!row.isValid() || !m_phoneRows->rowAt(row.row()))
        return;
    if (m_phoneMenu)
        m_phoneMenu->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("phoneMenu"));
    m_menuRow = QPersistentModelIndex(row);
    QAction* disconnect = menu->addAction(QStringLiteral("Disconnect phone…"));
    // Bound to the row, not to its place: the row follows its phone through list changes.
    connect(disconnect, &QAction::triggered, this, [this] {
        // Looks the row up again at click time through the persistent index, so the action reaches
        // the phone that was clicked even if rows moved; if the row is gone, nothing happens.
        if (const PhoneRow* shown = m_menuRow.isValid() ? m_phoneRows->rowAt(m_menuRow.row()) : nullptr)
            askToDisconnect(shown->phone);
    });
    m_phoneMenu = menu;
    menu->popup(globalPos);
}

void PhonesView::openMenuOfRow(const QModelIndex& row)
{
    const QRect button = PhoneRowDelegate::menuButtonRect(m_phoneList->visualRect(row));
    // Drops the menu from the button's lower left corner, 1 pixel below it.
    openPhoneMenu(row, m_phoneList->viewport()->mapToGlobal(button.bottomLeft() + QPoint(0, 1)));
}

bool PhonesView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_phoneList && watched == m_phoneList->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
            // Each move repaints the whole viewport, so the hover fill follows the pointer onto
            // and off the button.
            m_phoneDelegate->setPointer(static_cast<QMouseEvent*>(event)->position().toPoint());
            m_phoneList->viewport()->update();
            break;
        case QEvent::Leave:
            m_phoneDelegate->setPointer(std::nullopt);
            m_phoneList->viewport()->update();
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const QModelIndex row = m_phoneList->indexAt(at);
            if (mouse->button() == Qt::LeftButton && row.isValid()
                && PhoneRowDelegate::menuButtonRect(m_phoneList->visualRect(row)).contains(at)) {
                openMenuOfRow(row);
                // Consuming the press keeps the list view from also handling it.
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (m_phoneList && watched == m_phoneList && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Menu:
            // Keys do nothing when the list has no current row.
            if (m_phoneList->currentIndex().isValid()) {
                openMenuOfRow(m_phoneList->currentIndex());
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PhonesView::openPairingSheet()
{
    // A sheet is already open; m_sheet keeps a second one from opening.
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
    // The guard tracks the sheet so a delayed close never reaches a sheet that was already closed
    // and deleted.
    QPointer<QDialog> guard(sheet);
    column->addWidget(new PairingView(
                          m_sources.config, m_sources.rendezvous, m_sources.status, m_sources.clock, m_sources.pairing,
                          [this, guard] {
                              // After PairingView's callback fires, the sheet closes after
                              // kSheetCloseDelay if it is still open.
                              m_sources.clock.startTimer(kSheetCloseDelay, guard.data(), [guard] {
                                  if (guard)
                                      guard->close();
                              });
                          },
                          sheet),
                      0, Qt::AlignHCenter);
    auto* done = new TSecondaryButton(
        QStringLiteral("Done"), false, [sheet] { sheet->close(); }, sheet);
    done->setObjectName(QStringLiteral("sheetDone"));
    column->addWidget(done, 0, Qt::AlignHCenter);
    m_sheet = sheet;
    sheet->open();
}

void PhonesView::askToDisconnect(const PairedPhone& phone)
{
    // The model is told before the box opens; the finished handler then confirms or cancels.
    // Escape, Cancel or closing the window all lead to cancelDisconnect because clickedButton is
    // not the Disconnect button.
    m_model->askToDisconnect(phone);
    QMessageBox* box = confirmationBox(QStringLiteral("Disconnect this phone?"), disconnectMessage(phone), this);
    QPushButton* disconnect = box->addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    AlertBox::dress(*box, disconnect);
    // Cancel is both the default and the Escape button, so Return does not disconnect.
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
    // Opens nothing while the model refuses or while a reset box is already showing.
    if (!m_model->canAskReset() || m_resetDialog)
        return;
    QMessageBox* box = confirmationBox(QStringLiteral("Reset this computer?"),
                                       QStringLiteral("You’ll need to re-pair every phone before dispatching again."),
                                       this);
    QPushButton* reset = box->addButton(QStringLiteral("Reset and unlink phones"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    AlertBox::dress(*box, reset);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, reset] {
        // Any answer other than the reset button leaves the model untouched; unlike disconnect,
        // there is no cancel call.
        if (box->clickedButton() == reset)
            m_model->confirmReset();
    });
    m_resetDialog = box;
    box->open();
}

void PhonesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, for example when the window is
    // minimised. Only shows and hides made by the application reach the model.
    if (!event->spontaneous())
        m_model->shown();
}

void PhonesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->hidden();
}

// Fills the page with the canvas colour so the stacked pages' margins match their background.
void PhonesView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

} // namespace tovi::app

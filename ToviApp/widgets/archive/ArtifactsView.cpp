/*
 * Builds the Deliverables section and handles its row buttons, context menu, delete confirmation
 * and refusal dialog. A change to the library's items rebuilds the search keys and republishes the
 * rows model. refilter then applies the kind and the query, shows the result and picks the page
 * from content(). Hover is tracked on the list viewport through eventFilter; it drives the
 * delegate's hovered row and its fade, and only the hovered row's buttons respond to clicks and
 * tool tips. A delete goes through one window-modal dialog at a time, and its answer counts only
 * for the item it was opened for.
 */
#include "widgets/archive/ArtifactsView.hpp"

#include "core/archive/DeliverableRowsModel.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "widgets/archive/ArtifactRow.hpp"
#include "widgets/design/AlertBox.hpp"
#include "widgets/design/ListClickFilter.hpp"
#include "widgets/design/ListFilterBar.hpp"
#include "widgets/design/ProgramRefusalBox.hpp"
#include "widgets/design/SearchField.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace tovi::app {

using DeliverablesModel::Content;
using DeliverablesModel::KindFilter;

ArtifactsView::ArtifactsView(ArtifactsLibrary& library, AppNavigation& nav, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_nav(nav)
{
    setObjectName(QStringLiteral("deliverables"));
    setFocusPolicy(Qt::ClickFocus);
    // Unlike Activity, this section fills the view's full width; the filter row's margins give the
    // side spacing.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The empty subtitle is filled in by updateSubtitle once items and total bytes are known.
    m_header = new SectionHeaderBar(QStringLiteral("Deliverables"), QString());
    column->addWidget(m_header);
    column->addWidget(createControls());

    m_pages = new QStackedWidget;
    m_empty = new TEmptyState(QStringLiteral("shippingbox"), QStringLiteral("No deliverables yet."),
                              QStringLiteral("When a note produces a file, a page, or a diff, it lands here \u2014 stored "
                                             "on this computer, deduplicated, downloadable from your phone."));
    m_noMatch = new TEmptyState(QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("Nothing matches."),
                                QStringLiteral("Try a different search or filter."));
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("deliverablesList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Uniform item sizes hold because every row returns the same size hint.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse tracking makes MouseMove arrive with no button held, which hover needs.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->installEventFilter(this); // hover and the buttons' tool tips
    new ListClickFilter(m_list, {[this](int row, const QPoint& pos) { press(row, pos); },
                                 [this](int row, const QPoint& globalPos) {
                                     // createContextMenu always returns a menu, empty when the row
                                     // has no item, so no null check is needed here.
                                     QMenu* menu = createContextMenu(row);
                                     menu->setAttribute(Qt::WA_DeleteOnClose);
                                     menu->popup(globalPos);
                                 }});
    m_model = new DeliverableRowsModel(this);
    m_list->setModel(m_model);
    // The delegate reads items through the rows model, so it paints exactly what the model
    // currently shows.
    m_delegate = new ArtifactRow([this](int row) { return shownItem(row); }, this);
    m_list->setItemDelegate(m_delegate);
    // refilter selects the page by int(content()), so this order has to match the order of the
    // Content values.
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_noMatch);
    m_pages->addWidget(m_list);
    column->addWidget(m_pages, 1);

    m_hoverFade.setDuration(Animations::kHoverDurationMs);
    m_hoverFade.setEasingCurve(Animations::easeOut());
    m_hoverFade.setStartValue(0.0);
    m_hoverFade.setEndValue(1.0);
    // Each animation step sets the delegate's hover amount and repaints the viewport, because the
    // delegate only reads the amount when it paints.
    connect(&m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_delegate->setHoverAmount(value.toDouble());
        m_list->viewport()->update();
    });
    connect(&m_library, &ArtifactsLibrary::itemsChanged, this, &ArtifactsView::itemsPublished);
    connect(&m_library, &ArtifactsLibrary::totalBytesChanged, this, &ArtifactsView::updateSubtitle);
    m_refusal = new ProgramRefusalBox(this);
    connect(&m_library, &ArtifactsLibrary::openRefused, this, &ArtifactsView::offerShowInFolder);
    connect(&m_nav, &AppNavigation::searchFocusRequestChanged, this, [this] {
        if (isVisible())
            m_filters->searchField()->focusEditor();
    });
    // The first publish fills the keys, the model, the subtitle and the page before the view is
    // first shown.
    itemsPublished();
}

ArtifactsView::~ArtifactsView() = default;

QWidget* ArtifactsView::createControls()
{
    QStringList labels;
    int selected = 0;
    for (KindFilter kind : DeliverablesModel::kKindFilters) {
        if (kind == m_kind)
            selected = int(labels.size());
        labels << DeliverablesModel::tabLabel(kind);
    }
    m_filters = new ListFilterBar(QStringLiteral("Search deliverables"), labels, selected);
    m_filters->row()->setContentsMargins(24, 0, 24, 14);
    SearchField* search = m_filters->searchField();
    search->setMaximumWidth(320);
    search->setMinimumWidth(160);
    // The search field grows with the row between 160 and 320 pixels wide.
    search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_filters, &ListFilterBar::queryChanged, this, [this](const QString& text) {
        m_query = text;
        refilter();
    });
    connect(m_filters, &ListFilterBar::tabChosen, this,
            [this](int index) { setKind(DeliverablesModel::kKindFilters[std::size_t(index)]); });
    return m_filters;
}

SearchField* ArtifactsView::searchField() const { return m_filters->searchField(); }

const std::vector<TFilterTab*>& ArtifactsView::tabs() const { return m_filters->tabs(); }

void ArtifactsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The search field takes the focus only when asked (Ctrl+F), not as the first field shown.
    setFocus(Qt::OtherFocusReason);
}

void ArtifactsView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

void ArtifactsView::setKind(KindFilter kind)
{
    m_kind = kind;
    for (std::size_t i = 0; i < DeliverablesModel::kKindFilters.size(); ++i) {
        if (DeliverablesModel::kKindFilters[i] == kind)
            m_filters->select(int(i));
    }
    refilter();
}

void ArtifactsView::itemsPublished()
{
    // The keys are rebuilt first because refilter reads m_keys; the model is published before
    // refilter shows its filtered subset.
    m_keys = DeliverablesModel::searchKeys(m_library.items());
    m_model->publish(m_library.items());
    updateSubtitle();
    refilter();
}

void ArtifactsView::updateSubtitle()
{
    if (ThemedLabel* subtitle = m_header->subtitleLabel())
        subtitle->setText(DeliverablesModel::subtitle(m_library.items().size(), m_library.totalBytes()));
}

void ArtifactsView::refilter()
{
    m_filtered = DeliverablesModel::filtered(m_keys, m_kind, m_query);
    // The hovered item is identified by "runId/id" before show() reorders the rows. For example,
    // if the hovered row 5 is "r1/a3" and a query moves it to row 2, the hover follows it to row
    // 2.
    const ArtifactsLibrary::Item* hovered = shownItem(m_delegate->hoveredRow());
    const std::string hoveredKey = hovered ? hovered->entry.runId + "/" + hovered->entry.id : std::string();
    m_model->show(m_filtered);
    // The hovered item stays hovered wherever its row went.
    m_delegate->setHoveredRow(hoveredKey.empty() ? -1 : m_model->rowOf(hoveredKey));
    m_pages->setCurrentIndex(int(content()));
}

QAbstractItemModel* ArtifactsView::listModel() const { return m_model; }

// Both the total count and the filtered count are passed, so an empty library and an empty filter
// result pick different pages.
Content ArtifactsView::content() const { return DeliverablesModel::content(m_library.items().size(), m_filtered.size()); }

const ArtifactsLibrary::Item* ArtifactsView::shownItem(int row) const { return m_model->itemAt(row); }

std::vector<const ArtifactsLibrary::Item*> ArtifactsView::shownItems() const
{
    std::vector<const ArtifactsLibrary::Item*> out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        out.push_back(shownItem(row));
    return out;
}

bool ArtifactsView::eventFilter(QObject* watched, QEvent* event)
{
    // Only viewport events are handled here; everything else goes to the base class.
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Moving over the empty area below the last row clears the hover.
        hover(index.isValid() ? index.row() : -1);
        break;
    }
    case QEvent::Leave:
        hover(-1);
        break;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_list->indexAt(help->pos());
        // Tool tips appear only over the buttons of the hovered row. Anywhere else any tip is
        // hidden and the event is consumed, so no default item tool tip shows.
        if (index.isValid() && index.row() == m_delegate->hoveredRow()) {
            const QRect cell = m_list->visualRect(index);
            const auto rects = ArtifactRow::buttonRects(cell);
            for (std::size_t i = 0; i < rects.size(); ++i) {
                if (rects[i].contains(help->pos())) {
                    // Passing the button's rectangle hides the tip once the pointer leaves that
                    // button.
                    QToolTip::showText(help->globalPos(), QString::fromLatin1(ArtifactRow::kButtons[i].help),
                                       m_list->viewport(), rects[i]);
                    return true;
                }
            }
        }
        QToolTip::hideText();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ArtifactsView::hover(int row)
{
    // Moves within the same row return here, so they do not restart the fade.
    if (row == m_delegate->hoveredRow())
        return;
    m_delegate->setHoveredRow(row);
    // The running fade is stopped first, so it cannot overwrite the amount set next.
    m_hoverFade.stop();
    m_delegate->setHoverAmount(1.0);
    // The fill of the newly hovered row fades in; a row left drops its fill (and buttons) at once.
    if (row >= 0 && !Animations::off()) {
        m_delegate->setHoverAmount(0.0);
        m_hoverFade.start();
    }
    m_list->viewport()->update();
}

void ArtifactsView::press(int row, const QPoint& pos)
{
    const ArtifactsLibrary::Item* item = shownItem(row);
    // A press acts only on a button of the row already hovered; a press anywhere else on a row
    // does nothing.
    if (!item || row != m_delegate->hoveredRow())
        return;
    const auto button = ArtifactRow::buttonAt(m_list->visualRect(m_model->index(row)), pos);
    if (!button)
        return;
    // The action works on a copy of the item, not on a pointer into the model.
    const ArtifactsLibrary::Item copy = *item;
    switch (*button) {
    case ArtifactRow::Button::open:
        m_library.open(copy);
        break;
    case ArtifactRow::Button::reveal:
        m_library.reveal(copy);
        break;
    case ArtifactRow::Button::openNote:
        openNote(copy);
        break;
    case ArtifactRow::Button::remove:
        requestDelete(copy);
        break;
    }
}

QMenu* ArtifactsView::createContextMenu(int row)
{
    auto* menu = new QMenu(this);
    const ArtifactsLibrary::Item* shown = shownItem(row);
    if (!shown)
        return menu;
    // Each menu action captures its own copy of the item by value.
    const ArtifactsLibrary::Item item = *shown;
    menu->addAction(QStringLiteral("Open"), this, [this, item] { m_library.open(item); });
    menu->addAction(QStringLiteral("Show in Folder"), this, [this, item] { m_library.reveal(item); });
    menu->addAction(QStringLiteral("Open Note"), this, [this, item] { openNote(item); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete\u2026"), this, [this, item] { requestDelete(item); });
    return menu;
}

void ArtifactsView::openNote(const ArtifactsLibrary::Item& item)
{
    m_nav.openNote(QString::fromStdString(item.entry.noteId));
}

void ArtifactsView::requestDelete(const ArtifactsLibrary::Item& item)
{
    if (m_deleteDialog) {
        // The earlier dialog is disconnected first, so closing it does not run its finished
        // handler for the old item.
        m_deleteDialog->disconnect(this);
        m_deleteDialog->close();
        m_deleteDialog->deleteLater();
    }
    // Only one delete is pending at a time; a new request replaces the old one.
    m_pendingDelete = item;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(DeliverablesModel::deleteTitle(m_pendingDelete));
    box->setText(DeliverablesModel::deleteTitle(m_pendingDelete));
    box->setInformativeText(QString::fromUtf8(DeliverablesModel::kDeleteMessage));
    QPushButton* remove = box->addButton(QStringLiteral("Delete from this computer"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Return or Esc never deletes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    AlertBox::dress(*box, remove);
    // boundId ties this dialog's answer to its own item; if the pending item has since changed or
    // been cleared, the answer is dropped.
    const QString boundId = item.id();
    connect(box, &QMessageBox::finished, this, [this, box, remove, boundId] {
        // Only a click on the destructive button confirms; closing the window any other way counts
        // as cancel.
        const bool confirmed = box->clickedButton() == remove;
        if (m_deleteDialog == box)
            m_deleteDialog = nullptr;
        if (!m_pendingDelete || m_pendingDelete->id() != boundId)
            return;
        const ArtifactsLibrary::Item pending = *m_pendingDelete;
        // The pending item is cleared before removal, so it is cleared whether or not the user
        // confirmed.
        m_pendingDelete.reset();
        if (confirmed)
            m_library.remove(pending);
    });
    m_deleteDialog = box;
    // open() shows the box window-modal and returns at once; the answer arrives through finished.
    box->open();
}

void ArtifactsView::offerShowInFolder(const QString& itemId, const QString& path)
{
    m_refusal->offer(path, [this, itemId] {
        // The item is looked up by id when the user accepts, so an item removed in the meantime is
        // simply not revealed.
        for (const ArtifactsLibrary::Item& item : m_library.items())
            if (item.id() == itemId) {
                m_library.reveal(item);
                return;
            }
    });
}

QMessageBox* ArtifactsView::refusalDialog() const { return m_refusal->box(); }

} // namespace tovi::app

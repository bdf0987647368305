/*
 * Shows the archived notes as a fixed-width list pane with a search bar, beside a detail pane for
 * the selected note's header and run history. A separate empty-state page replaces both panes when
 * there are no notes. NotesViewModel holds the query, the selection, the detail note and any
 * pending delete request. The view reacts to its signals by refreshing the row model, rebuilding
 * or updating the detail page, and opening or closing the delete confirmation. List clicks,
 * context menus and Up/Down keys go back to the model through selectRow and the menu actions.
 * Requests from AppNavigation to open a note or focus the search are handled as they arrive, or
 * when the view is shown.
 */
#include "widgets/notes/NotesView.hpp"

#include "core/archive/DeliverableOpener.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/Clock.hpp"
#include "core/base/IsolatedText.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/notes/ClaudeResume.hpp"
#include "core/notes/NoteListModel.hpp"
#include "core/notes/NoteRowsModel.hpp"
#include "core/notes/NotesViewModel.hpp"
#include "core/ports/DesktopPort.hpp"
#include "widgets/design/AlertBox.hpp"
#include "widgets/design/ClaudeButton.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/ListClickFilter.hpp"
#include "widgets/design/ListFilterBar.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/ProgramRefusalBox.hpp"
#include "widgets/design/SearchField.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/design/TIconButton.hpp"
#include "widgets/notes/ArchiveNoteRow.hpp"
#include "widgets/notes/RunTimelineItem.hpp"
#include "widgets/style/ListRowHover.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tovi::app {

namespace {

// Icon name shared by the no-notes and no-selection empty states.
const QString kNoteIcon = QStringLiteral("note.text");

// A widget filled with one Theme colour (the list pane's canvas).
class Filled final : public QWidget {
public:
    Filled(const ThemeColor& color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(color)
    {
    }

protected:
    // The colour is resolved through ThemeScope at each paint, so the canvas follows the current
    // theme.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ThemeScope::color(this, m_color)); }

private:
    ThemeColor m_color;
};

// Wraps `inner` in a parentless box with the given margins; the caller's layout takes ownership
// when it adds the box.
QWidget* alignedWithMargins(QWidget* inner, int left, int top, int right, int bottom)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(inner);
    return box;
}

} // namespace

NotesView::NotesView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_model(new NotesViewModel(m_services.library, m_services.homeFolder, this))
{
    setFocusPolicy(Qt::ClickFocus);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget;
    // Page 0 is the no-notes state and page 1 the two panes; updatePage picks between them.
    m_pages->addWidget(
        new TEmptyState(kNoteIcon, QStringLiteral("No notes yet."),
                        QStringLiteral("Write a note on your phone and Tovi it. It lands here with "
                                       "everything it did \u2014 stored on this computer, never in a cloud.")));
    auto* panes = new QWidget;
    auto* row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(createListPane());
    row->addWidget(new HairlineDivider(true));
    // Stretch 1 gives the detail pane all the width left over from the fixed list pane and the
    // divider.
    row->addWidget(createDetailPane(), 1);
    m_pages->addWidget(panes);
    root->addWidget(m_pages);

    // A change to the notes can switch between the empty state and the panes, and it changes the
    // rows.
    connect(m_model, &NotesViewModel::notesChanged, this, [this] {
        updatePage();
        updateList();
    });
    connect(m_model, &NotesViewModel::queryChanged, this, &NotesView::updateList);
    // Selection only repaints the list. The delegate asks the model which note is selected, so no
    // rows change.
    connect(m_model, &NotesViewModel::selectedIdChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_model, &NotesViewModel::detailChanged, this, &NotesView::rebuildDetail);
    connect(m_model, &NotesViewModel::deleteRequestChanged, this, &NotesView::syncDeleteDialog);
    // While hidden, the pending note waits for showEvent to consume it.
    connect(&m_services.nav, &AppNavigation::pendingNoteIdChanged, this, [this] {
        if (isVisible())
            consumePending();
    });
    connect(&m_services.nav, &AppNavigation::searchFocusRequestChanged, this,
            [this] { m_search->setFocus(Qt::ShortcutFocusReason); });
    // Opens the refusal box whenever the opener refuses a deliverable.
    m_refusal = new ProgramRefusalBox(this);
    connect(&m_services.opener, &DeliverableOpener::openRefused, this, &NotesView::offerShowInFolder);

    // Brings the pages, rows and detail in line with the model before any signal arrives.
    updatePage();
    updateList();
    rebuildDetail();
}

NotesView::~NotesView() = default;

void NotesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The search field takes the focus only when asked (Ctrl+F), not as the first field shown.
    setFocus(Qt::OtherFocusReason);
    // Consumes a note that was requested while the view was hidden.
    consumePending();
}

void NotesView::consumePending()
{
    std::optional<QString> pending;
    if (m_services.nav.hasPendingNote())
        pending = m_services.nav.pendingNoteId();
    // The model gets the pending note id, or nothing when navigation holds none.
    m_model->consumePending(pending);
    if (!pending)
        m_services.nav.clearPendingNoteId();
}

// Index 1 is the list and detail panes; index 0 is the no-notes state.
void NotesView::updatePage() { m_pages->setCurrentIndex(m_model->hasNotes() ? 1 : 0); }

QWidget* NotesView::createSearchField()
{
    auto* bar = new ListFilterBar(QStringLiteral("Search notes"));
    bar->searchField()->setObjectName(QStringLiteral("searchField"));
    // The editor is kept so a search focus request can focus it directly.
    m_search = bar->searchField()->editor();
    connect(bar, &ListFilterBar::queryChanged, m_model, &NotesViewModel::setQuery);
    return bar;
}

QWidget* NotesView::createListPane()
{
    auto* pane = new Filled(Theme::canvas);
    pane->setObjectName(QStringLiteral("listPane"));
    pane->setFixedWidth(kListWidth);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Margins of 12 at the sides, 34 above and 10 below the search bar.
    column->addWidget(alignedWithMargins(createSearchField(), 12, 34, 12, 10));

    m_listPages = new QStackedWidget;
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("noteList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view keeps no selection of its own. The delegate draws the selected row from the model's
    // selected id through the predicate below.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    // Transparent, so the Filled canvas of the pane shows through.
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setFocusPolicy(Qt::TabFocus);
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_rows = new NoteRowsModel(this);
    m_list->setModel(m_rows);
    m_hover = new ListRowHover(m_list);
    // The predicate compares the row's id with the model's selected id and is false when nothing
    // is selected.
    m_delegate = new ArchiveNoteRow(
        *m_rows, *m_hover,
        [this](const std::string& id) {
            const std::optional<QString>& selected = m_model->selectedId();
            return selected && selected->toStdString() == id;
        },
        this);
    m_list->setItemDelegate(m_delegate);
    // A press selects its row. A context request opens the row menu, except on rows with no note
    // id, such as headings.
    new ListClickFilter(m_list,
                        {[this](int row, const QPoint&) { selectRow(row); },
                         [this](int row, const QPoint& globalPos) {
                             const QString id = m_rows->index(row).data(NoteRowsModel::noteIdRole).toString();
                             if (!id.isEmpty())
                                 showRowMenu(id, globalPos);
                         }},
                        ListClickFilter::Focus::onPress);
    // Filters the list's key presses for Up and Down, in eventFilter.
    m_list->installEventFilter(this);
    m_listPages->addWidget(m_list);

    // Its text is set by updateList for the current query.
    auto* noMatch = new ThemedLabel(QString(), Font::tSecondary(), Theme::textTertiary);
    noMatch->setObjectName(QStringLiteral("noMatch"));
    noMatch->setAlignment(Qt::AlignCenter);
    noMatch->setWordWrap(true);
    m_noMatch = noMatch;
    m_listPages->addWidget(noMatch);
    column->addWidget(m_listPages, 1);
    return pane;
}

QWidget* NotesView::createDetailPane()
{
    m_detailPages = new QStackedWidget;
    // Page 0 invites a selection; page 1 is the scroll area that rebuildDetail fills.
    m_detailPages->addWidget(new TEmptyState(kNoteIcon, QStringLiteral("Select a note"),
                                             QStringLiteral("Its full run history opens here.")));
    m_detailScroll = new QScrollArea;
    m_detailScroll->setObjectName(QStringLiteral("detail"));
    m_detailScroll->setFrameShape(QFrame::NoFrame);
    // Resizable, so the page takes the viewport's width and the centred column can follow it.
    m_detailScroll->setWidgetResizable(true);
    m_detailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detailScroll->viewport()->setAutoFillBackground(false); // the canvas shows through, in either theme
    // A viewport resize re-fits the header in eventFilter.
    m_detailScroll->viewport()->installEventFilter(this);
    m_detailPages->addWidget(m_detailScroll);
    return m_detailPages;
}

void NotesView::updateList()
{
    // The rows follow the filtered notes through inserts, removes and changes; the list keeps its
    // scroll position, hover and open menus.
    m_rows->show(m_model->filteredShared(), m_services.clock.now(), QTimeZone::systemTimeZone());
    // No rows while notes exist means the query filtered them all out. With no notes at all, the
    // empty-state page covers both panes instead.
    if (m_rows->rowCount() == 0 && m_model->hasNotes()) {
        static_cast<QLabel*>(m_noMatch)->setText(NoteListModel::noMatchText(m_model->query()));
        m_listPages->setCurrentIndex(1);
        return;
    }
    m_listPages->setCurrentIndex(0);
}

void NotesView::selectRow(int row)
{
    // Rows without a note id, such as headings, select nothing.
    const QString id = m_rows->index(row).data(NoteRowsModel::noteIdRole).toString();
    if (id.isEmpty())
        return;
    m_model->select(id);
    // Keeps the chosen row in view, which matters for keyboard moves.
    m_list->scrollTo(m_rows->index(row));
}

void NotesView::fitDetailHeader()
{
    // Nothing to fit before the first header is built.
    if (!m_headerTitle)
        return;
    const QMargins margins = m_headerRow->contentsMargins();
    // Room is the viewport width, capped at the column's maximum, minus the header's side margins
    // of 24 each.
    const int room = std::min(m_detailScroll->viewport()->width(), kDetailMaxWidth) - margins.left() - margins.right();
    const int sideBySide = m_headerTitle->minimumSizeHint().width() + m_headerRow->spacing()
                           + m_headerButtons->sizeHint().width();
    // Stacks the buttons under the title when they do not fit beside it. For example, a title
    // minimum of 300, spacing 12 and buttons 120 need 432; with 400 of room, the row turns top to
    // bottom.
    m_headerRow->setDirection(room < sideBySide ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

bool NotesView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_detailScroll && watched == m_detailScroll->viewport() && event->type() == QEvent::Resize)
        fitDetailHeader();
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // Up and Down move the selection from note to note, over the headings.
        auto* key = static_cast<QKeyEvent*>(event);
        // Down gives 1, Up gives -1, and any other key gives 0 and falls through to the base
        // filter.
        const int step = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
        if (step != 0) {
            const std::optional<QString>& selected = m_model->selectedId();
            // With no note selected, the start row is -1.
            const int from = selected ? m_rows->rowOf(*selected) : -1;
            // With nothing selected, Up starts past the last row so it reaches the last note, and
            // Down starts from -1 so it reaches the first. A negative result leaves the selection
            // as it is.
            const int to = m_rows->nextNoteRow(from < 0 && step < 0 ? m_rows->rowCount() : from, step);
            if (to >= 0)
                selectRow(to);
            // Up and Down are consumed even when nothing moves, so the list never handles them
            // itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NotesView::showRowMenu(const QString& noteId, const QPoint& globalPos)
{
    // The note's record supplies its folder; a note no longer in the library gets no menu.
    const auto& notes = m_services.library.notes();
    const auto it = std::find_if(notes.begin(), notes.end(),
                                 [&](const NoteRecord& n) { return n.id == noteId.toStdString(); });
    if (it == notes.end())
        return;
    const QString cwd = QString::fromStdString(it->cwd);
    auto* menu = new QMenu(this);
    // The menu deletes itself once closed; popup returns at once, and each action runs later in
    // its lambda.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Open"), this, [this, noteId] { m_model->select(noteId); });
    menu->addAction(QStringLiteral("Show in Folder"), this, [this, cwd] { showFolder(cwd); });
    menu->addAction(QStringLiteral("Copy Note ID"), this, [noteId] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(noteId);
    });
    menu->addSeparator();
    // Only a request: deleteRequestChanged brings syncDeleteDialog, which asks for confirmation.
    menu->addAction(QStringLiteral("Delete Note\u2026"), this, [this, noteId] { m_model->requestDelete(noteId); });
    menu->popup(globalPos);
}

void NotesView::showFolder(const QString& folder)
{
    // A note without a folder opens nothing.
    if (!folder.isEmpty())
        m_services.desktop.showFolders({folder});
}

QWidget* NotesView::createDetailHeader()
{
    // Needs a detail note; its two callers only run once the model has one.
    const StoredNote& note = *m_model->detail();
    // The last run, or null for a note with no runs.
    const NoteRun* last = note.runs.empty() ? nullptr : &note.runs.back();
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 30, 24, 20);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new ThemedLabel(isolatedForDisplay(QString::fromStdString(note.title)), Font::windowTitle(),
                                  Theme::textPrimary);
    title->setObjectName(QStringLiteral("title"));
    title->setTracking(-0.3);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    auto* meta = new ThemedLabel(m_model->headerMeta(note), Font::monoMeta(), Theme::textTertiary);
    meta->setObjectName(QStringLiteral("meta"));
    meta->setElide(true);
    texts->addWidget(meta);
    row->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The last run is copied, so the button's lambda holds its own run rather than a pointer into
    // the model's note.
    const std::optional<NoteRun> lastRun = last ? std::optional(*last) : std::nullopt;
    buttons->addWidget(new ClaudeButton(ClaudeResume::helpText(last),
                                        [this, lastRun] {
                                            if (lastRun)
                                                m_services.resume.resume(*lastRun, m_services.claudeBin());
                                        }),
                       0, Qt::AlignTop);
    // An empty folder, for a note with no runs, makes the button do nothing through showFolder.
    const QString cwd = last ? QString::fromStdString(last->cwd) : QString();
    buttons->addWidget(new TIconButton(QStringLiteral("folder"), QStringLiteral("Show project folder"), 13,
                                       [this, cwd] { showFolder(cwd); }),
                       0, Qt::AlignTop);
    buttons->addWidget(new TIconButton(QStringLiteral("trash"), QStringLiteral("Delete from this computer"), 13,
                                       [this] { m_model->requestDeleteShown(); }),
                       0, Qt::AlignTop);
    buttons->addStretch(1); // under the texts, the buttons keep to the start
    row->addLayout(buttons);
    // Kept for fitDetailHeader; each new header replaces them.
    m_headerTitle = title;
    m_headerRow = row;
    m_headerButtons = buttons;
    // Fits the direction to the current viewport width before the header is shown.
    fitDetailHeader();
    return header;
}

void NotesView::rebuildDetail()
{
    // No note to show: back to the prompt, the shown id is forgotten and the old page is deleted
    // on a later turn.
    if (!m_model->detail()) {
        m_detailPages->setCurrentIndex(0);
        m_detailNoteId.reset();
        if (QWidget* old = m_detailScroll->takeWidget())
            old->deleteLater();
        return;
    }
    // Same note with a page already built: update in place, keeping the scroll position and each
    // run's open state.
    if (m_detailNoteId == m_model->detail()->id && m_detailScroll->widget()) {
        updateDetailInPlace();
        return;
    }
    auto* page = new QWidget;
    // Equal stretches on both sides, with the column's factor of 1000, centre a column capped at
    // kDetailMaxWidth.
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("detailColumn"));
    column->setMaximumWidth(kDetailMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_detailStack = new QVBoxLayout(column);
    m_detailStack->setContentsMargins(0, 0, 0, 0);
    m_detailStack->setSpacing(0);
    m_detailHeader = createDetailHeader();
    m_detailStack->addWidget(m_detailHeader);
    auto* history = new QWidget;
    m_runsLayout = new QVBoxLayout(history);
    m_runsLayout->setContentsMargins(24, 0, 24, 24);
    m_runsLayout->setSpacing(24);
    for (const NoteRun& run : m_model->detail()->runs)
        m_runsLayout->addWidget(new RunTimelineItem(run, true, m_services.opener, m_services.desktop, m_services.clock));
    m_runsLayout->addStretch(1); // room left over stays below the last run
    m_detailStack->addWidget(history);
    m_detailStack->addStretch(1);
    centre->addWidget(column, 1000);
    centre->addStretch(1);
    // takeWidget removes the old page without deleting it, so it is deleted on a later turn.
    if (QWidget* old = m_detailScroll->takeWidget())
        old->deleteLater();
    m_detailScroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget turned it on with today's palette; the canvas shows through
    m_detailNoteId = m_model->detail()->id;
    m_detailPages->setCurrentIndex(1);
}

// The note shown changed (a run landed, its title changed): the header is made anew, runs that
// are the same keep their item (and whether the user opened or closed it), new runs are added in
// place; the scroll position stays.
void NotesView::updateDetailInPlace()
{
    QWidget* header = createDetailHeader();
    // replaceWidget returns the old header's layout item, which is deleted here; the header widget
    // itself is hidden and deleted later.
    delete m_detailStack->replaceWidget(m_detailHeader, header);
    m_detailHeader->hide();
    m_detailHeader->deleteLater();
    m_detailHeader = header;

    // Gathers the run items currently in the layout; the stretch has no widget and is skipped.
    std::vector<RunTimelineItem*> items;
    for (int i = 0; i < m_runsLayout->count(); ++i)
        if (auto* item = qobject_cast<RunTimelineItem*>(m_runsLayout->itemAt(i)->widget()))
            items.push_back(item);
    std::vector<RunTimelineItem*> order;
    for (const NoteRun& run : m_model->detail()->runs) {
        // An unchanged run reuses its item. Its slot is nulled so it cannot match again and is not
        // deleted below.
        const auto same = std::find_if(items.begin(), items.end(),
                                       [&](RunTimelineItem* item) { return item && item->run() == run; });
        if (same != items.end()) {
            order.push_back(*same);
            *same = nullptr;
            continue;
        }
        // A run whose record changed keeps its item's open or closed state.
        const auto before = std::find_if(items.begin(), items.end(),
                                         [&](RunTimelineItem* item) { return item && item->run().id == run.id; });
        // A run with no earlier item starts open; a changed record keeps its item's open state.
        const bool open = before == items.end() || (*before)->isOpen();
        order.push_back(new RunTimelineItem(run, open, m_services.opener, m_services.desktop, m_services.clock));
    }
    // Items left in the list are for runs no longer in the note, or for records that got a new
    // item.
    for (RunTimelineItem* gone : items) {
        if (!gone)
            continue;
        m_runsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // Moves each item to its index in order and inserts new ones. For example, with the layout [A,
    // stretch] and the order [A, B], A stays at 0, B is inserted at 1, and the stretch ends up
    // last.
    for (int i = 0; i < int(order.size()); ++i) {
        const int at = m_runsLayout->indexOf(order[std::size_t(i)]);
        if (at == i)
            continue;
        if (at >= 0)
            m_runsLayout->removeWidget(order[std::size_t(i)]);
        m_runsLayout->insertWidget(i, order[std::size_t(i)]);
    }
}

void NotesView::syncDeleteDialog()
{
    const auto& request = m_model->deleteRequest();
    if (!request) {
        if (m_deleteDialog) {
            // close emits finished; this flag keeps the finished handler from cancelling a request
            // the model has already dropped.
            m_closingDialog = true;
            m_deleteDialog->close();
            m_deleteDialog->deleteLater();
            m_closingDialog = false;
        }
        return;
    }
    // A new request replaces any box still open for an earlier one.
    if (m_deleteDialog)
        m_deleteDialog->deleteLater();
    auto* box = new QMessageBox(this);
    // Plain text, so the note title is shown literally.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setText(NotesViewModel::deleteTitle(request->title, request->runCount));
    box->setInformativeText(NotesViewModel::deleteMessage());
    QPushButton* remove = box->addButton(QStringLiteral("Delete from this computer"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so neither Enter nor Escape deletes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    AlertBox::dress(*box, remove);
    // The id is captured so a confirmation counts only when the model's current request is still
    // for that note; otherwise the request is cancelled.
    const QString id = request->id;
    connect(box, &QMessageBox::finished, this, [this, box, remove, id] {
        if (m_closingDialog)
            return;
        const bool confirmed = box->clickedButton() == remove;
        const auto& current = m_model->deleteRequest();
        if (confirmed && current && current->id == id)
            m_model->confirmDelete();
        else
            m_model->cancelDelete();
        box->deleteLater();
    });
    m_deleteDialog = box;
    // open returns at once, and the answer arrives through finished.
    box->open();
}

QMessageBox* NotesView::refusalDialog() const { return m_refusal->box(); }

void NotesView::offerShowInFolder(const QString& path)
{
    // Offers to show the refused file in its folder through the desktop port.
    m_refusal->offer(path, [this, path] { m_services.desktop.showItems({path}); });
}

} // namespace tovi::app

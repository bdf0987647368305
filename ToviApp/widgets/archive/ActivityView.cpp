/*
 * Builds the Activity section: a centred column with the header and filter bar, the unsaved-run
 * banner, and a stack showing either the run list or one of two empty panels. Every change to the
 * library's recent runs, to the query or to the outcome filter runs updateRows. updateRows filters
 * the runs, chooses the panel and republishes the rows model, which the run row delegate draws.
 * Clicks, Return/Enter/Space and the context menu all look the row up in the rows model and ignore
 * heading rows, which carry no entry.
 */
#include "widgets/archive/ActivityView.hpp"

#include "core/archive/ActivityRowsModel.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/Clock.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/ports/DesktopPort.hpp"
#include "widgets/archive/RunRowDelegate.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/design/ListClickFilter.hpp"
#include "widgets/design/ListFilterBar.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/RunRow.hpp"
#include "widgets/design/SearchField.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/style/ListRowHover.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovi::app {

using ActivityModel::Filter;
using ActivityModel::Panel;

ActivityView::ActivityView(NotesLibrary& library, AppNavigation& nav, const Clock& clock, DesktopPort& desktop,
                           QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_nav(nav)
    , m_clock(clock)
    , m_desktop(desktop)
{
    setObjectName(QStringLiteral("activity"));
    setFocusPolicy(Qt::ClickFocus);
    // The column has no layout on the view itself; resizeEvent places it, which keeps it at most
    // kMaxWidth wide and centred.
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("activityColumn"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // createTrailing creates m_filters here, before updateRows and the search-focus handler
    // dereference it.
    column->addWidget(new SectionHeaderBar(QStringLiteral("Activity"), std::nullopt, createTrailing()));
    m_unsavedRun = new DegradedBanner(m_library.unsavedRunBanner(), QStringLiteral("Dismiss"), DegradedBanner::Tone::rose,
                                      false, [this] { m_library.dismissUnsavedRunBanner(); });
    // The banner's visibility follows whether its text is empty, both now and on each
    // unsavedRunBannerChanged.
    m_unsavedRun->setVisible(!m_library.unsavedRunBanner().isEmpty());
    column->addWidget(m_unsavedRun);
    connect(&m_library, &NotesLibrary::unsavedRunBannerChanged, this, [this] {
        m_unsavedRun->setMessage(m_library.unsavedRunBanner());
        m_unsavedRun->setVisible(!m_library.unsavedRunBanner().isEmpty());
    });

    m_pages = new QStackedWidget;
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("activityList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false); // the canvas shows through
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setFocusPolicy(Qt::TabFocus);
    m_rows = new ActivityRowsModel(this);
    m_list->setModel(m_rows);
    // The row hover tracker is shared with the delegate so that the delegate can draw the row
    // under the pointer.
    m_hover = new ListRowHover(m_list);
    m_delegate = new RunRowDelegate(*m_rows, *m_hover, m_clock, this);
    m_list->setItemDelegate(m_delegate);
    // Left click opens the row's note. Right click pops a menu that deletes itself on close; on a
    // heading createContextMenu returns null and nothing pops up.
    new ListClickFilter(m_list, {[this](int row, const QPoint&) { openRow(row); },
                                 [this](int row, const QPoint& globalPos) {
                                     if (QMenu* menu = createContextMenu(row)) {
                                         menu->setAttribute(Qt::WA_DeleteOnClose);
                                         menu->popup(globalPos);
                                     }
                                 }});
    // The view watches the list's key presses so that the keyboard can open the current row (see
    // eventFilter).
    m_list->installEventFilter(this);
    m_noMatch = new TEmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("Nothing matches."), QString());
    m_noRuns = new TEmptyState(
        QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Runs appear here as they happen."),
        QStringLiteral("Every note this computer acts on is recorded \u2014 locally, never in a cloud."));
    // updateRows picks pages by widget rather than by index, so the order in which they are added
    // carries no meaning.
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_noMatch);
    m_pages->addWidget(m_noRuns);
    column->addWidget(m_pages, 1);

    connect(&m_library, &NotesLibrary::recentRunsChanged, this, &ActivityView::updateRows);
    connect(&m_nav, &AppNavigation::searchFocusRequestChanged, this, [this] {
        // Only the visible section answers a search-focus request, so a hidden section never takes
        // the focus.
        if (isVisible())
            m_filters->searchField()->focusEditor();
    });
    updateRows();
}

QWidget* ActivityView::createTrailing()
{
    QStringList labels;
    int selected = 0;
    // The selected index is the position of m_filter in kFilters, because one label is appended
    // per filter. For example, when m_filter is the third filter, two labels exist when it
    // matches, so selected is 2.
    for (Filter filter : ActivityModel::kFilters) {
        if (filter == m_filter)
            selected = int(labels.size());
        labels << ActivityModel::label(filter);
    }
    m_filters = new ListFilterBar(QStringLiteral("Search runs"), labels, selected);
    m_filters->searchField()->setFixedWidth(220);
    connect(m_filters, &ListFilterBar::queryChanged, this, [this](const QString& text) {
        m_query = text;
        updateRows();
    });
    // A tab index maps back to kFilters by position, the same order in which the labels were
    // built.
    connect(m_filters, &ListFilterBar::tabChosen, this, [this](int index) { setFilter(ActivityModel::kFilters[index]); });
    return m_filters;
}

SearchField* ActivityView::searchField() const { return m_filters->searchField(); }

const std::vector<TFilterTab*>& ActivityView::tabs() const { return m_filters->tabs(); }

// setFilter also moves the tab bar, so a filter set from outside shows the matching tab before the
// rows are refiltered.
void ActivityView::setFilter(Filter filter)
{
    m_filter = filter;
    for (std::size_t i = 0; i < ActivityModel::kFilters.size(); ++i) {
        if (ActivityModel::kFilters[i] == filter)
            m_filters->select(int(i));
    }
    updateRows();
}

void ActivityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The search field takes the focus only when asked (Ctrl+F), not as the first field shown.
    setFocus(Qt::OtherFocusReason);
}

void ActivityView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

void ActivityView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At a width of 1000 the column is 760 wide at x 120. At 600 it is 600 wide at x 0.
    const int width = std::min(kMaxWidth, this->width());
    m_column->setGeometry((this->width() - width) / 2, 0, width, height());
}

void ActivityView::updateRows()
{
    const std::vector<NoteRunPair>& runs = m_library.recentRuns();
    // The panel is chosen from both the total count and the filtered count, so an empty archive
    // and a filter that matches nothing lead to different panels.
    const std::vector<NoteRunPair> shown = ActivityModel::filtered(runs, m_filter, m_query);
    m_panel = ActivityModel::panel(runs.size(), shown.size());
    // Day grouping is worked out against the clock's current time and the system time zone and
    // locale at every update.
    m_rows->show(shown, m_clock.now(), QTimeZone::systemTimeZone(), QLocale());
    if (m_panel == Panel::list) {
        m_pages->setCurrentWidget(m_list);
    } else if (m_panel == Panel::nothingMatches) {
        // The no-match panel's second line is rebuilt from the current query each time that panel
        // is shown.
        m_noMatch->proofLabel()->setText(ActivityModel::nothingMatchesProof(m_query));
        m_pages->setCurrentWidget(m_noMatch);
    } else {
        m_pages->setCurrentWidget(m_noRuns);
    }
}

// Heading rows carry no entry and are skipped, so only runs are returned, in row order.
std::vector<NoteRunPair> ActivityView::shownEntries() const
{
    std::vector<NoteRunPair> out;
    for (const ActivityRow& row : m_rows->rows())
        if (row.entry)
            out.push_back(*row.entry);
    return out;
}

QStringList ActivityView::groupLabels() const
{
    QStringList out;
    // Headings are returned upper-cased through MicroLabel, as they appear on screen.
    for (const QString& heading : m_rows->headings())
        out << MicroLabel::upperCased(heading);
    return out;
}

void ActivityView::openRow(int row)
{
    // rowAt may return null, and a heading row has no entry; in either case nothing opens.
    const ActivityRow* shown = m_rows->rowAt(row);
    if (shown && shown->entry)
        m_nav.openNote(fromCore(shown->entry->note.id));
}

QMenu* ActivityView::createContextMenu(int row)
{
    const ActivityRow* shown = m_rows->rowAt(row);
    if (!shown || !shown->entry)
        return nullptr;
    return RunRow::createRunMenu(shown->entry->run, m_desktop, this);
}

bool ActivityView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // Return or Space opens the run the keyboard is on (arrows move it, as in any list).
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is consumed only when the list has a current index; otherwise, and for arrow
        // keys, the list handles the key as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_list->currentIndex().isValid()) {
            openRow(m_list->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tovi::app

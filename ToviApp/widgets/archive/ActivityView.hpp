#pragma once
// The Activity section: at most 760 wide and centred, the header with the search field (220 x 28)
// and the outcome tabs, then the recent runs grouped by day as run rows (a click opens the run's
// note through the navigation state), or the "Nothing matches." / "Runs appear here as they
// happen." panel. Follows the notes library's published runs with row inserts, removes and changes. GUI thread; the library, the
// navigation state, the clock and the desktop port outlive the view.
#include "core/archive/ActivityModel.hpp"

#include <QWidget>

#include <vector>

class QListView;
class QMenu;
class QStackedWidget;

namespace tovi::app {

class AppNavigation;
class Clock;
class DegradedBanner;
class DesktopPort;
class ActivityRowsModel;
class ListFilterBar;
class ListRowHover;
class NotesLibrary;
class RunRowDelegate;
class SearchField;
class TEmptyState;
class TFilterTab;

class ActivityView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;

    ActivityView(NotesLibrary& library, AppNavigation& nav, const Clock& clock, DesktopPort& desktop,
                 QWidget* parent = nullptr);

    QWidget* column() const { return m_column; }
    SearchField* searchField() const;
    const std::vector<TFilterTab*>& tabs() const;
    ActivityModel::Panel panel() const { return m_panel; }
    // The strip about a run the archive could not keep; hidden while the library has none.
    DegradedBanner* unsavedRunBanner() const { return m_unsavedRun; }
    TEmptyState* noMatchPanel() const { return m_noMatch; }
    // The list: a list view over the rows model, drawn by the run row delegate.
    QListView* listView() const { return m_list; }
    ActivityRowsModel& listRows() const { return *m_rows; }
    RunRowDelegate* rowDelegate() const { return m_delegate; }
    // The runs listed, in order, and the day headings' labels as shown.
    std::vector<NoteRunPair> shownEntries() const;
    QStringList groupLabels() const;
    void setFilter(ActivityModel::Filter filter);
    // The context menu of the run at `row` (Copy Prompt, Copy Response, Show Project Folder),
    // parented to the view; null on a heading.
    QMenu* createContextMenu(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createTrailing();
    void updateRows();
    void openRow(int row);

    NotesLibrary& m_library;
    AppNavigation& m_nav;
    const Clock& m_clock;
    DesktopPort& m_desktop;
    ActivityModel::Filter m_filter = ActivityModel::Filter::all;
    QString m_query;
    ActivityModel::Panel m_panel = ActivityModel::Panel::noRuns;

    QWidget* m_column = nullptr;
    ListFilterBar* m_filters = nullptr;
    QStackedWidget* m_pages = nullptr;
    QListView* m_list = nullptr;
    ActivityRowsModel* m_rows = nullptr;
    ListRowHover* m_hover = nullptr;
    RunRowDelegate* m_delegate = nullptr;
    TEmptyState* m_noMatch = nullptr;
    TEmptyState* m_noRuns = nullptr;
    DegradedBanner* m_unsavedRun = nullptr;
};

} // namespace tovi::app

#pragma once
// The Activity section: at most 760 wide and centred, the header with the search field (220 x 28)
// and the outcome tabs, then the recent runs grouped by day as run rows (a click opens the run's
// note through the navigation state), or the "Nothing matches." / "Runs appear here as they
// happen." panel. Follows the notes library's published runs. GUI thread; the library, the
// navigation state, the clock and the desktop port outlive the view.
#include "core/ActivityModel.hpp"

#include <QWidget>

#include <vector>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovi::app {

class AppNavigation;
class Clock;
class DegradedBanner;
class DesktopPort;
class NotesLibrary;
class RunRow;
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
    SearchField* searchField() const { return m_search; }
    const std::vector<TFilterTab*>& tabs() const { return m_tabs; }
    ActivityModel::Panel panel() const { return m_panel; }
    // The strip about a run the archive could not keep; hidden while the library has none.
    DegradedBanner* unsavedRunBanner() const { return m_unsavedRun; }
    TEmptyState* noRunsPanel() const { return m_noRuns; }
    TEmptyState* noMatchPanel() const { return m_noMatch; }
    std::vector<RunRow*> rows() const;
    QStringList groupLabels() const;
    void setFilter(ActivityModel::Filter filter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* createTrailing();
    void rebuild();

    NotesLibrary& m_library;
    AppNavigation& m_nav;
    const Clock& m_clock;
    DesktopPort& m_desktop;
    ActivityModel::Filter m_filter = ActivityModel::Filter::all;
    QString m_query;
    ActivityModel::Panel m_panel = ActivityModel::Panel::noRuns;

    QWidget* m_column = nullptr;
    SearchField* m_search = nullptr;
    std::vector<TFilterTab*> m_tabs;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    TEmptyState* m_noMatch = nullptr;
    TEmptyState* m_noRuns = nullptr;
    DegradedBanner* m_unsavedRun = nullptr;
};

} // namespace tovi::app

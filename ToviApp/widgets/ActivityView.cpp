/*
 * Builds the Activity section once, then refreshes only its list area. A change of runs, search
 * text or filter tab calls rebuild, which filters the library's recent runs through ActivityModel,
 * picks the panel, and either refills the list with day headings and run rows or shows one of the
 * two empty panels in the stacked widget. The column is placed by resizeEvent rather than by a
 * layout. The unsaved-run banner follows the library's signal.
 */
#include "widgets/ActivityView.hpp"

#include "core/AppNavigation.hpp"
#include "core/Clock.hpp"
#include "core/DayGroup.hpp"
#include "core/NotesLibrary.hpp"
#include "core/Theme.hpp"
#include "widgets/DegradedBanner.hpp"
#include "widgets/MicroLabel.hpp"
#include "widgets/RunRow.hpp"
#include "widgets/SearchField.hpp"
#include "widgets/SectionHeaderBar.hpp"
#include "widgets/TEmptyState.hpp"
#include "widgets/TFilterTab.hpp"
#include "widgets/ThemeScope.hpp"
#include "widgets/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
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
    // Lets the view itself take focus in showEvent, keeping it off the search field.
    setFocusPolicy(Qt::ClickFocus);
    // Has no layout in this widget; resizeEvent sets its geometry.
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("activityColumn"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // createTrailing sets m_search and m_tabs, so it must run before the focus connection and the
    // first rebuild below.
    column->addWidget(new SectionHeaderBar(QStringLiteral("Activity"), std::nullopt, createTrailing()));
    m_unsavedRun = new DegradedBanner(m_library.unsavedRunBanner(), QStringLiteral("Dismiss"),
                                      DegradedBanner::Tone::rose, false,
                                      [this] { m_library.dismissUnsavedRunBanner(); });
    // The banner is shown only while the library has a message.
    m_unsavedRun->setVisible(!m_library.unsavedRunBanner().isEmpty());
    column->addWidget(m_unsavedRun);
    connect(&m_library, &NotesLibrary::unsavedRunBannerChanged, this, [this] {
        m_unsavedRun->setMessage(m_library.unsavedRunBanner());
        m_unsavedRun->setVisible(!m_library.unsavedRunBanner().isEmpty());
    });

    m_pages = new QStackedWidget;
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(12, 0, 12, 24);
    m_listLayout->setSpacing(2);
    m_scroll->setWidget(m_listContent);
    m_listContent->setAutoFillBackground(false); // setWidget turned it on; the canvas shows through
    m_noMatch = new TEmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("Nothing matches."), QString());
    m_noRuns = new TEmptyState(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Runs appear here as they happen."),
                               QStringLiteral("Every note this computer acts on is recorded \u2014 locally, never in a cloud."));
    m_pages->addWidget(m_scroll);
    m_pages->addWidget(m_noMatch);
    m_pages->addWidget(m_noRuns);
    column->addWidget(m_pages, 1);

    connect(&m_library, &NotesLibrary::recentRunsChanged, this, &ActivityView::rebuild);
    connect(&m_nav, &AppNavigation::searchFocusRequestChanged, this, [this] {
        // Only the shown view answers a focus request, so a hidden section does not take the
        // focus.
        if (isVisible())
            m_search->focusEditor();
    });
    // Fills the list from the runs the library already holds.
    rebuild();
}

QWidget* ActivityView::createTrailing()
{
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_search = new SearchField(QStringLiteral("Search runs"));
    m_search->setFixedWidth(220);
    connect(m_search, &SearchField::textChanged, this, [this](const QString& text) {
        m_query = text;
        rebuild();
    });
    row->addWidget(m_search);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(2);
    for (Filter filter : ActivityModel::kFilters) {
        // Each tab captures its own filter; only the tab equal to the current filter starts
        // selected.
        auto* tab = new TFilterTab(ActivityModel::label(filter), filter == m_filter, [this, filter] { setFilter(filter); });
        m_tabs.push_back(tab);
        tabs->addWidget(tab);
    }
    row->addLayout(tabs);
    return trailing;
}

void ActivityView::setFilter(Filter filter)
{
    m_filter = filter;
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setSelected(ActivityModel::kFilters[i] == filter);
    rebuild();
}

void ActivityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The search field takes the focus only when asked (Ctrl+F), not as the first field shown.
    setFocus(Qt::OtherFocusReason);
}

// Fills the whole view, including the margins beside the centred column.
void ActivityView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeScope::color(this, Theme::canvas)); }

void ActivityView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Example: width 1000 gives a 760 column at x 120; width 600 gives a 600 column at x 0.
    const int width = std::min(kMaxWidth, this->width());
    m_column->setGeometry((this->width() - width) / 2, 0, width, height());
}

void ActivityView::rebuild()
{
    const std::vector<ActivityEntry>& runs = m_library.recentRuns();
    const std::vector<ActivityEntry> shown = ActivityModel::filtered(runs, m_filter, m_query);
    // The panel depends on both counts: no runs at all, runs with no match, or a list.
    m_panel = ActivityModel::panel(runs.size(), shown.size());

    // Empties the layout, including headings and the old stretch; spacer items are deleted at
    // once, while widgets are hidden and detached at once but deleted later.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the click that led here may still be running in one of these rows.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (m_panel == Panel::list) {
        const QDateTime now = m_clock.now();
        // All groups share one `now`, the system time zone and the default locale.
        for (const DayGroup& group : DayGroup::group(shown, now, QTimeZone::systemTimeZone(), QLocale())) {
            auto* heading = new QWidget;
            auto* headingRow = new QHBoxLayout(heading);
            headingRow->setContentsMargins(12, 14, 12, 4);
            headingRow->addWidget(new MicroLabel(group.label));
            m_listLayout->addWidget(heading);
            for (const ActivityEntry& entry : group.entries) {
                const QString noteId = QString::fromStdString(entry.note.id);
                // The note id is captured by value, so the click still works after the runs
                // change.
                m_listLayout->addWidget(new RunRow(entry, m_clock, m_desktop, [this, noteId] { m_nav.openNote(noteId); }));
            }
        }
        // The stretch keeps rows at the top when they are few.
        m_listLayout->addStretch(1);
        m_pages->setCurrentWidget(m_scroll);
    } else if (m_panel == Panel::nothingMatches) {
        // The empty panel's second line is built from the current query.
        m_noMatch->proofLabel()->setText(ActivityModel::nothingMatchesProof(m_query));
        m_pages->setCurrentWidget(m_noMatch);
    } else {
        m_pages->setCurrentWidget(m_noRuns);
    }
}

std::vector<RunRow*> ActivityView::rows() const
{
    // Rows removed by rebuild were already detached, so only the current list is found.
    const QList<RunRow*> found = m_listContent->findChildren<RunRow*>(QString(), Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

QStringList ActivityView::groupLabels() const
{
    QStringList out;
    for (const MicroLabel* label : m_listContent->findChildren<MicroLabel*>())
        out << label->text();
    return out;
}

} // namespace tovi::app

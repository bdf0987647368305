/*
 * Tests ListClickFilter, which is attached to a QListView and reports left clicks and context-menu
 * requests on rows as callbacks that receive the row number. Points below the last row report
 * nothing. ClickedList builds a three-row list in a 200 by 200 view, attaches the filter with two
 * lambdas that record rows, and shows the list so real events reach the viewport. The focus option
 * decides whether a press also gives the list focus.
 */
#include "widgets/design/ListClickFilter.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QListView>
#include <QStringListModel>
#include <QTest>

#include <vector>

namespace tovi::app {
namespace {

// A list of three rows over a taller viewport, and what the filter reported.
struct ClickedList {
    explicit ClickedList(ListClickFilter::Focus focus = ListClickFilter::Focus::unchanged)
    {
        list.setModel(&rows);
        // Tab focus only, so a mouse press would not give the list focus by itself; any focus
        // gained on press comes from the filter.
        list.setFocusPolicy(Qt::TabFocus);
        list.resize(200, 200);
        // The first callback records activations and the second records menu requests; both ignore
        // the point.
        new ListClickFilter(&list,
                            {[this](int row, const QPoint&) { activated.push_back(row); },
                             [this](int row, const QPoint&) { menus.push_back(row); }},
                            focus);
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    QPoint centreOf(int row) const { return list.visualRect(rows.index(row)).center(); }
    // 5 pixels above the viewport's bottom, well below three rows in a 200-high view.
    QPoint belowTheRows() const { return {10, list.viewport()->height() - 5}; }
    void contextMenuAt(const QPoint& pos)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list.viewport(), &event);
        // The event must be accepted even below the rows, where no menu is asked for.
        EXPECT_TRUE(event.isAccepted());
    }

    QStringListModel rows{QStringList{"a", "b", "c"}};
    QListView list;
    std::vector<int> activated;
    std::vector<int> menus;
};

TEST(ListClickFilter, ALeftClickActivatesTheRowUnderIt)
{
    ClickedList c;
    const QModelIndex before = c.list.currentIndex();
    QTest::mouseClick(c.list.viewport(), Qt::LeftButton, {}, c.centreOf(1));
    QTest::mouseClick(c.list.viewport(), Qt::LeftButton, {}, c.centreOf(2));
    QTest::mouseClick(c.list.viewport(), Qt::LeftButton, {}, c.belowTheRows()); // no row: nothing
    // The presses never reached the list: it made no clicked row current of its own.
    EXPECT_EQ(c.list.currentIndex(), before);
    // A right click activates nothing, so only rows 1 and 2 are recorded.
    QTest::mouseClick(c.list.viewport(), Qt::RightButton, {}, c.centreOf(0)); // not a left click
    EXPECT_EQ(c.activated, (std::vector<int>{1, 2}));
}

TEST(ListClickFilter, AContextMenuRequestAsksForTheRowsMenuOnly)
{
    ClickedList c;
    c.contextMenuAt(c.centreOf(2));
    c.contextMenuAt(c.belowTheRows());
    EXPECT_EQ(c.menus, std::vector<int>{2});
    EXPECT_TRUE(c.activated.empty());
}

TEST(ListClickFilter, TakesTheFocusOnPressOnlyWhenAsked)
{
    for (ListClickFilter::Focus focus : {ListClickFilter::Focus::unchanged, ListClickFilter::Focus::onPress}) {
        ClickedList c(focus);
        QApplication::setActiveWindow(&c.list);
        // Focus is cleared first so that focus after the press can only come from the press
        // itself.
        c.list.clearFocus();
        QTest::mousePress(c.list.viewport(), Qt::LeftButton, {}, c.centreOf(0));
        EXPECT_EQ(c.list.hasFocus(), focus == ListClickFilter::Focus::onPress);
        QTest::mouseRelease(c.list.viewport(), Qt::LeftButton, {}, c.centreOf(0));
        EXPECT_EQ(c.activated, std::vector<int>{0});
    }
}

} // namespace
} // namespace tovi::app

/*
 * Tests ListFilterBar, a search field followed by optional filter tabs. A click on a tab selects
 * that tab alone and emits tabChosen with its index. select() from the owner moves the mark
 * without emitting anything. Typing in the field emits queryChanged once per keystroke, carrying
 * the whole text.
 */
#include "widgets/design/ListFilterBar.hpp"

#include "widgets/design/SearchField.hpp"
#include "widgets/design/TFilterTab.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace tovi::app {
namespace {

TEST(ListFilterBar, AClickSelectsItsTabAloneAndReportsIt)
{
    // The final 0 selects the first tab at the start.
    ListFilterBar bar(QStringLiteral("Search runs"),
                      {QStringLiteral("All"), QStringLiteral("Succeeded"), QStringLiteral("Failed")}, 0);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy chosen(&bar, &ListFilterBar::tabChosen);
    ASSERT_EQ(bar.tabs().size(), 3u);
    EXPECT_TRUE(bar.tabs()[0]->isSelected());

    // Clicking the third tab reports index 2 once and leaves every other tab unselected.
    QTest::mouseClick(bar.tabs()[2], Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 2);
    for (std::size_t i = 0; i < bar.tabs().size(); ++i)
        EXPECT_EQ(bar.tabs()[i]->isSelected(), i == 2) << i;

    bar.select(1); // the owner's own choice: marked, not reported
    EXPECT_TRUE(bar.tabs()[1]->isSelected());
    EXPECT_FALSE(bar.tabs()[2]->isSelected());
    EXPECT_EQ(chosen.size(), 1);
}

TEST(ListFilterBar, TypingReportsTheQueryAndTheTabsFollowTheField)
{
    ListFilterBar bar(QStringLiteral("Search deliverables"), {QStringLiteral("All"), QStringLiteral("Files")});
    bar.searchField()->setFixedWidth(220);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy query(&bar, &ListFilterBar::queryChanged);
    QTest::keyClicks(bar.searchField()->editor(), "ab");
    // Two keystrokes give two signals, and the last one carries the whole query.
    ASSERT_EQ(query.size(), 2);
    EXPECT_EQ(query.last()[0].toString(), QStringLiteral("ab"));
    // The field, 10 apart, then the tabs 2 apart.
    EXPECT_EQ(bar.tabs()[0]->x(), bar.searchField()->geometry().right() + 1 + 10);
    EXPECT_EQ(bar.tabs()[1]->x(), bar.tabs()[0]->geometry().right() + 1 + 2);
}

TEST(ListFilterBar, WithoutTabsItIsTheSearchFieldAlone)
{
    ListFilterBar bar(QStringLiteral("Search notes"));
    EXPECT_TRUE(bar.tabs().empty());
    EXPECT_EQ(bar.searchField()->editor()->placeholderText(), QStringLiteral("Search notes"));
    // With no tabs, the bar is the 28-pixel height of the search field.
    EXPECT_EQ(bar.sizeHint().height(), 28);
}

} // namespace
} // namespace tovi::app

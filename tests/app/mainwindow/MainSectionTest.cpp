/*
 * Tests MainSection's raw-value parsing, its sidebar order with titles and symbol names, and the
 * state AppNavigation keeps: section, pending note and search-focus counter. Only the six exact
 * lowercase raw values parse. kAllMainSections lists the sections in sidebar order, and every raw
 * value parses back to its own section. AppNavigation starts on home, announces a pending note
 * before switching to notes, signals each search request, and stays silent when the section does
 * not change.
 */
#include "core/mainwindow/MainSection.hpp"
#include "core/mainwindow/AppNavigation.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tovi::app {
namespace {

TEST(MainSection, ParsesOnlyTheExactRawValues)
{
    struct Case {
        const char* raw;
        std::optional<MainSection> want;
    };
    // Any change of case, a surrounding space or an unknown name parses to nothing, so the parser
    // neither trims nor folds case.
    const Case kCases[] = {
        {"home", MainSection::home},
        {"notes", MainSection::notes},
        {"deliverables", MainSection::deliverables},
        {"activity", MainSection::activity},
        {"usage", MainSection::usage},
        {"phones", MainSection::phones},
        {"Home", std::nullopt},
        {"settings", std::nullopt},
        {" home", std::nullopt},
        {"home ", std::nullopt},
        {"", std::nullopt},
        {"HOME", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(mainSectionFromRawValue(QString::fromLatin1(c.raw)), c.want);
    }
}

TEST(MainSection, SidebarOrderTitlesAndSymbols)
{
    struct Row {
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const Row kRows[] = {
        {"home", "Home", "square.grid.2x2"},
        {"notes", "Notes", "note.text"},
        {"deliverables", "Deliverables", "shippingbox"},
        {"activity", "Activity", "clock.arrow.circlepath"},
        {"usage", "Usage", "chart.bar"},
        {"phones", "Phones", "iphone"},
    };
    // A section added to kAllMainSections without a row here fails this check instead of reading
    // past the table.
    ASSERT_EQ(std::size(kRows), kAllMainSections.size());
    for (size_t i = 0; i < kAllMainSections.size(); ++i) {
        SCOPED_TRACE(kRows[i].raw);
        EXPECT_EQ(rawValue(kAllMainSections[i]), QString::fromLatin1(kRows[i].raw));
        EXPECT_EQ(title(kAllMainSections[i]), QString::fromLatin1(kRows[i].title));
        EXPECT_EQ(symbol(kAllMainSections[i]), QString::fromLatin1(kRows[i].symbol));
        // Each raw value parses back to its own section.
        EXPECT_EQ(mainSectionFromRawValue(rawValue(kAllMainSections[i])), kAllMainSections[i]);
    }
}

TEST(AppNavigation, StartsOnHomeWithNothingPending)
{
    AppNavigation navigation;
    EXPECT_EQ(navigation.section(), MainSection::home);
    EXPECT_FALSE(navigation.hasPendingNote());
    EXPECT_EQ(navigation.searchFocusRequest(), 0);
}

TEST(AppNavigation, OpenNoteSetsThePendingIdBeforeSwitchingToNotes)
{
    AppNavigation navigation;
    QStringList order;
    // Both handlers append to one list, so the list records the order in which the two signals
    // fire.
    QObject::connect(&navigation, &AppNavigation::pendingNoteIdChanged, &navigation,
                     [&](const QString& id) { order << QStringLiteral("pending:") + id; });
    QObject::connect(&navigation, &AppNavigation::sectionChanged, &navigation,
                     [&](MainSection s) { order << QStringLiteral("section:") + rawValue(s); });
    navigation.openNote(QStringLiteral("n-1"));
    // The pending id is announced before the section change, so a handler that reacts to
    // sectionChanged can already read the id.
    EXPECT_EQ(order, (QStringList{QStringLiteral("pending:n-1"), QStringLiteral("section:notes")}));

    // The Notes section takes it; a later visit finds nothing pending.
    navigation.clearPendingNoteId();
    // Leaving notes and coming back must not bring back the cleared id.
    navigation.setSection(MainSection::home);
    navigation.setSection(MainSection::notes);
    EXPECT_FALSE(navigation.hasPendingNote());
}

TEST(AppNavigation, EverySearchRequestNotifiesAndUnchangedSectionsDoNot)
{
    AppNavigation navigation;
    QSignalSpy requests(&navigation, &AppNavigation::searchFocusRequestChanged);
    QSignalSpy sections(&navigation, &AppNavigation::sectionChanged);
    navigation.requestSearchFocus();
    // Two calls with nothing between them still raise the counter to 2, so each call changes the
    // value and notifies.
    navigation.requestSearchFocus();
    EXPECT_EQ(requests.count(), 2);
    EXPECT_EQ(navigation.searchFocusRequest(), 2);
    // Home is the starting section, so setting it again emits nothing.
    navigation.setSection(MainSection::home);
    EXPECT_EQ(sections.count(), 0);
    navigation.setSection(MainSection::activity);
    EXPECT_EQ(sections.count(), 1);
}

} // namespace
} // namespace tovi::app

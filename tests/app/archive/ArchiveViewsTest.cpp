/*
 * Drives the archive widgets (the deliverables list, the activity list and the home screen)
 * against a fixture archive, with a fake clock, fake desktop port and fake status source standing
 * in for the outside world. Each case builds a Sections, which writes the fixture (or leaves the
 * stores empty), creates both libraries and waits for their first refresh on its thread pool. Only
 * then is a view built on the libraries and navigation and shown at a fixed size. The cases assert
 * geometry, filtering, in-place model updates, dialogs and navigation, and shoot saves light and
 * dark screenshots along the way.
 */
#include "support/Patience.hpp"
#include "widgets/archive/ActivityView.hpp"
#include "widgets/archive/ArtifactRow.hpp"
#include "widgets/archive/ArtifactsView.hpp"
#include "widgets/mainwindow/HomeView.hpp"

#include "app/archive/ArchiveFixture.hpp"
#include "core/archive/ActivityRowsModel.hpp"
#include "core/archive/ArtifactSource.hpp"
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/FileSize.hpp"
#include "core/design/Font.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/archive/RunRowDelegate.hpp"
#include "widgets/design/BreathingDot.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/SearchField.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/design/TFilterTab.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using archivetest::ArchiveStores;
using archivetest::fixtureNow;

// QTest::qWaitFor keeps processing events while it polls, so posted results from the pool arrive
// during the wait; it returns false once the patience runs out, which is why every call sits
// inside an ASSERT or EXPECT.
bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, tovi::testing::kPatienceMs); }

// The fixture archive (or an empty one) with both libraries on it and the views' collaborators.
struct Sections {
    // Members are built in declaration order, so the stores exist before the source, archive and
    // events that are built from them.
    ArchiveStores stores;
    StoreArtifactSource source{stores.artifacts, stores.notes};
    NoteStoreArchive archive{stores.notes};
    AppEvents events{stores.notifications};
    testing::FakeClock clock{fixtureNow()};
    testing::FakeDesktopPort desktop;
    testing::FakeStatusSource sources;
    AppNavigation nav;
    QThreadPool pool;
    // Held by pointer so the libraries are created in the constructor body, after the fixture has
    // been written, and their first refresh reads a populated archive.
    std::unique_ptr<NotesLibrary> notes;
    std::unique_ptr<ArtifactsLibrary> artifacts;

    explicit Sections(bool withArchive = true)
    {
        // Set before any view exists, so the sizes and baselines asserted below are measured with
        // these families.
        Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
        // Sections(false) leaves the stores empty; the empty-state cases rely on this.
        if (withArchive)
            archivetest::writeFixtureArchive(stores);
        notes = std::make_unique<NotesLibrary>(archive, events, clock, pool);
        artifacts = std::make_unique<ArtifactsLibrary>(source, events, desktop, pool);
        // Both libraries refresh on the pool; waiting here lets every case start with settled
        // items. EXPECT is used because GoogleTest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(waitUntil([&] { return !notes->isRefreshingForTesting() && !artifacts->isRefreshingForTesting(); }));
    }
    // Members are destroyed in reverse order, so the libraries go before the pool; draining the
    // pool first keeps queued work from running against a destroyed library or store.
    ~Sections() { pool.waitForDone(); }

    template<typename View>
    void show(View& view)
    {
        // The 1100-pixel width is the figure the activity case uses to check that its column is
        // centred.
        view.resize(1100, 720);
        view.show();
        // Lets layout and the first show events run before any geometry is read.
        QCoreApplication::processEvents();
    }
};

void shoot(QWidget& view, const QString& name)
{
    // Each call writes two images, e.g. shoot(view, "home") saves "home-light" and "home-dark".
    for (const char* appearance : {"light", "dark"}) {
        ThemeScope::pin(&view, QString::fromLatin1(appearance));
        view.update();
        // The repaint and events are processed so the grab shows the newly pinned appearance.
        QCoreApplication::processEvents();
        testing::saveScreenshot(view.grab().toImage(), "archiveview", name + u'-' + QLatin1String(appearance));
    }
    ThemeScope::pin(&view, QString());
}

// --- Deliverables ---

TEST(ArtifactsView, GeometryAndHoverButtons)
{
    Sections s;
    ArtifactsView view(*s.artifacts, s.nav);
    s.show(view);
    // With the fixture loaded the view shows its list rather than an empty or no-match panel.
    ASSERT_EQ(view.content(), DeliverablesModel::Content::list);
    EXPECT_LE(view.searchField()->width(), 320);
    EXPECT_EQ(view.searchField()->height(), 28);
    for (TFilterTab* tab : view.tabs())
        EXPECT_EQ(tab->height(), 26);
    // The subtitle joins the item count with the store's total stored bytes, formatted by
    // fileByteCount.
    EXPECT_EQ(view.header()->subtitleLabel()->text(),
              QString("9 artifacts · ") + fileByteCount(s.stores.artifacts.totalStoredBytes()) + " stored");

    QListView* list = view.listView();
    const QRect cell = list->visualRect(list->model()->index(1, 0));
    // The drawn row is 54 pixels high inside a 56-pixel cell, leaving a 2-pixel gap, and is inset
    // 24 pixels from the left.
    EXPECT_EQ(ArtifactRow::rowRect(cell).height(), 54);
    EXPECT_EQ(cell.height(), 56); // 2 to the next row
    EXPECT_EQ(ArtifactRow::rowRect(cell).left(), 24);

    // Buttons belong to the hovered row only: a click where they would be on another row does nothing.
    const QPoint trash = ArtifactRow::buttonRects(cell)[3].center();
    // The mouse has not hovered row 1 yet, so a click on its trash position must not start a
    // delete.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trash);
    EXPECT_FALSE(view.pendingDelete().has_value());
    // Moving onto the point makes row 1 the hovered row, because the point lies inside its cell.
    QTest::mouseMove(list->viewport(), trash);
    EXPECT_EQ(view.rowDelegate()->hoveredRow(), 1);
    shoot(view, "deliverables-hover");
    // The same click now hits the visible trash button and records the row's item as the pending
    // delete.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trash);
    ASSERT_TRUE(view.pendingDelete().has_value());
    EXPECT_EQ(view.pendingDelete()->id(), view.shownItems()[1]->id());
    // Rejecting the confirmation ends the case without deleting anything from the store.
    view.deleteDialog()->reject();
}

TEST(ArtifactsView, FilterChangesUpdateRowsInPlaceAndKeepTheHover)
{
    Sections s;
    ArtifactsView view(*s.artifacts, s.nav);
    s.show(view);
    QListView* list = view.listView();
    // The spies run across the whole case and count how the model changes, separating row removals
    // and insertions from full resets.
    QSignalSpy resets(view.listModel(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(view.listModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(view.listModel(), &QAbstractItemModel::rowsInserted);
    const int all = list->model()->rowCount();
    // At least three rows are needed so that index 2 exists to hover.
    ASSERT_GE(all, 3);
    const QString hoveredId = view.shownItems()[2]->id();
    QTest::mouseMove(list->viewport(), list->visualRect(list->model()->index(2, 0)).center());
    ASSERT_EQ(view.rowDelegate()->hoveredRow(), 2);

    // A query that keeps the hovered item: the rows before it go, it stays hovered.
    const QString name = QString::fromStdString(view.shownItems()[2]->entry.name);
    // The checks right after read the filtered rows without waiting, so the model must update as
    // the text changes.
    view.searchField()->editor()->setText(name);
    ASSERT_GE(list->model()->rowCount(), 1);
    ASSERT_GE(view.rowDelegate()->hoveredRow(), 0);
    // The hovered index may shift as earlier rows are filtered out, so the hover is checked by
    // item id rather than by row number.
    EXPECT_EQ(view.shownItems()[std::size_t(view.rowDelegate()->hoveredRow())]->id(), hoveredId);
    view.searchField()->editor()->clear();
    // Clearing the query brings every row back, and the hover still follows the same item to its
    // new index.
    EXPECT_EQ(list->model()->rowCount(), all);
    EXPECT_EQ(view.shownItems()[std::size_t(view.rowDelegate()->hoveredRow())]->id(), hoveredId);

    // A publication of the same items changes nothing.
    QSignalSpy published(s.artifacts.get(), &ArtifactsLibrary::itemsChanged);
    // Posting a notes change makes the artifacts library publish its items again; the wait below
    // catches that publication.
    s.events.postNotesChanged();
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(list->model()->rowCount(), all);
    // No reset has happened at any point; the removals and insertions counted here come from the
    // search edits above, since the republication leaves the row count unchanged.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(removed.count(), 0);
    EXPECT_GT(inserted.count(), 0);
}

TEST(ArtifactsView, TabsSearchAndPanels)
{
    Sections s;
    ArtifactsView view(*s.artifacts, s.nav);
    s.show(view);
    view.tabs()[3]->setFocus();
    // Per the inline label, the fourth tab is Pages; the fixture holds exactly two items of kind
    // html.
    QTest::mouseClick(view.tabs()[3], Qt::LeftButton); // Pages
    std::vector<std::string> kinds;
    for (const auto* item : view.shownItems())
        kinds.push_back(item->entry.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"html", "html"}));
    EXPECT_TRUE(view.tabs()[3]->isSelected());
    EXPECT_FALSE(view.tabs()[0]->isSelected());

    QTest::mouseClick(view.tabs()[0], Qt::LeftButton);
    // Typing happens after returning to the first tab, so "zzz" is searched across every kind and
    // matches nothing.
    QTest::keyClicks(view.searchField()->editor(), "zzz");
    EXPECT_EQ(view.content(), DeliverablesModel::Content::nothingMatches);
    EXPECT_TRUE(view.searchField()->clearButton()->isVisible());
    shoot(view, "deliverables-no-match");
    QTest::mouseClick(view.searchField()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(view.content(), DeliverablesModel::Content::list);
    // Clearing the search restores all nine fixture items, the same count the subtitle reports.
    EXPECT_EQ(view.shownItems().size(), 9u);
    shoot(view, "deliverables");
}

TEST(ArtifactsView, EmptyStoreShowsItsPanel)
{
    Sections s(false);
    ArtifactsView view(*s.artifacts, s.nav);
    s.show(view);
    EXPECT_EQ(view.content(), DeliverablesModel::Content::noDeliverables);
    // An empty store reports zero items and its size as "Zero KB".
    EXPECT_EQ(view.header()->subtitleLabel()->text(), "0 artifacts · Zero KB stored");
    QTest::keyClicks(view.searchField()->editor(), "x");
    // A query on an empty store still shows the no-deliverables panel rather than the no-match
    // one.
    EXPECT_EQ(view.content(), DeliverablesModel::Content::noDeliverables);
    shoot(view, "deliverables-empty");
}

TEST(ArtifactsView, DeleteCancelledLeavesTheStoreConfirmedRemovesTheRow)
{
    Sections s;
    ArtifactsView view(*s.artifacts, s.nav);
    s.show(view);
    // A copy of the item, so it stays usable after its row is removed.
    const ArtifactsLibrary::Item target = *view.shownItems()[0];

    // The last menu action is the delete entry, as the context-menu case checks.
    view.createContextMenu(0)->actions().last()->trigger(); // "Delete…"
    ASSERT_NE(view.deleteDialog(), nullptr);
    // The dialog quotes the item name in curly quotes and uses plain text, so a name is never read
    // as markup.
    EXPECT_EQ(view.deleteDialog()->text(), QString::fromUtf8("Delete \u201capp.desktop\u201d?"));
    EXPECT_EQ(view.deleteDialog()->textFormat(), Qt::PlainText);
    // Escape cancels the dialog; the wait confirms the pending delete has been cleared.
    QTest::keyClick(view.deleteDialog(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !view.pendingDelete().has_value(); }));
    s.pool.waitForDone(); // a delete would have run on the pool and posted its completion
    // Delivers any completion the pool posted, so a delete that had run would show up in the
    // counts below.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(s.stores.artifacts.allEntries().size(), 9u);
    EXPECT_EQ(view.shownItems().size(), 9u);

    // requestDelete opens the same confirmation directly, without the menu.
    view.requestDelete(target);
    QMessageBox* box = view.deleteDialog();
    QPushButton* remove = nullptr;
    // The confirming button is found by its text among the dialog's buttons.
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "Delete from this computer")
            remove = qobject_cast<QPushButton*>(button);
    ASSERT_NE(remove, nullptr);
    remove->click();
    // Waits for the row to leave the view, then checks the store no longer has the entry under its
    // run id and id.
    ASSERT_TRUE(waitUntil([&] { return view.shownItems().size() == 8u; }));
    EXPECT_FALSE(s.stores.artifacts.entry(target.entry.runId, target.entry.id).has_value());
}

TEST(ArtifactsView, ContextMenuAndRefusedOpenOffersShowInFolder)
{
    Sections s;
    ArtifactsView view(*s.artifacts, s.nav);
    s.show(view);
    QMenu* menu = view.createContextMenu(0);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Open", "Show in Folder", "Open Note", "-", QString::fromUtf8("Delete\u2026")}));

    // Opening the .desktop launcher is refused: nothing reaches the desktop port's opened files
    // and a refusal dialog appears instead.
    menu->actions()[0]->trigger(); // Open the .desktop launcher
    ASSERT_TRUE(waitUntil([&] { return view.refusalDialog() != nullptr; }));
    EXPECT_TRUE(s.desktop.openedFiles.isEmpty());
    // The refusal dialog offers Show in Folder, which asks the desktop port to reveal the file;
    // the first path of the first request must end with the launcher's name.
    for (QAbstractButton* button : view.refusalDialog()->buttons())
        if (button->text() == "Show in Folder")
            button->click();
    ASSERT_TRUE(waitUntil([&] { return s.desktop.shownItems.size() == 1; }));
    EXPECT_TRUE(s.desktop.shownItems[0][0].endsWith("app.desktop"));

    // Open Note switches navigation to the notes section with the row's note id pending.
    view.createContextMenu(0)->actions()[2]->trigger(); // Open Note
    EXPECT_EQ(s.nav.section(), MainSection::notes);
    EXPECT_EQ(s.nav.pendingNoteId(), "n-exec");
}

TEST(ArchiveSections, SearchFocusRequestFocusesTheShownSectionsField)
{
    Sections s;
    ArtifactsView deliverables(*s.artifacts, s.nav);
    s.show(deliverables);
    // Keyboard focus only lands in the active window, so each view is made active before the
    // request.
    QApplication::setActiveWindow(&deliverables);
    EXPECT_FALSE(deliverables.searchField()->isOutlineEmber());
    // A search-focus request through navigation focuses the shown section's field and gives it the
    // ember outline.
    s.nav.requestSearchFocus();
    EXPECT_TRUE(waitUntil([&] { return deliverables.searchField()->editor()->hasFocus(); }));
    EXPECT_TRUE(deliverables.searchField()->isOutlineEmber());
    // Hiding the deliverables view leaves the activity view as the only shown section for the
    // second request.
    deliverables.hide();

    ActivityView activity(*s.notes, s.nav, s.clock, s.desktop);
    s.show(activity);
    QApplication::setActiveWindow(&activity);
    s.nav.requestSearchFocus();
    EXPECT_TRUE(waitUntil([&] { return activity.searchField()->editor()->hasFocus(); }));
    EXPECT_TRUE(activity.searchField()->isOutlineEmber());
}

// --- Activity ---

TEST(ActivityView, GeometryGroupsAndClick)
{
    Sections s;
    ActivityView view(*s.notes, s.nav, s.clock, s.desktop);
    s.show(view);
    EXPECT_EQ(view.column()->width(), 760);
    // A 760-pixel column in the 1100-pixel view is centred at x = 170.
    EXPECT_EQ(view.column()->x(), (1100 - 760) / 2);
    EXPECT_EQ(view.searchField()->size(), QSize(220, 28));
    // Group headings are computed against the fake clock's fixture time, giving today and
    // yesterday.
    EXPECT_EQ(view.groupLabels(), (QStringList{"TODAY", "YESTERDAY"}));
    const auto rows = view.shownEntries();
    ASSERT_EQ(rows.size(), 3u);
    // Titles are text, never markup: the row's text is the title as it is.
    ASSERT_EQ(view.listRows().rowCount(), 5); // two headings
    // Row 2 is a run row whose title holds markup characters and is returned unchanged.
    EXPECT_EQ(view.listRows().index(2).data().toString(), "<b>x</b>");
    const QRect cell = view.listView()->visualRect(view.listRows().index(2));
    EXPECT_EQ(RunRowDelegate::rowRect(cell).left(), 12);
    // Each run cell is the row height plus 2 pixels of spacing.
    EXPECT_EQ(cell.height(), RunRowDelegate::runHeight() + 2);
    shoot(view, "activity");

    QTest::mouseMove(view.listView()->viewport(), cell.center());
    shoot(view, "activity-hover");
    QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {}, cell.center());
    // Clicking a run opens its note in the notes section.
    EXPECT_EQ(s.nav.pendingNoteId(), "n-bold");
    EXPECT_EQ(s.nav.section(), MainSection::notes);
}

TEST(ActivityView, QueryAndLandingRunsUpdateRowsInPlace)
{
    Sections s;
    ActivityView view(*s.notes, s.nav, s.clock, s.desktop);
    s.show(view);
    // The widget count taken before any change lets the end of the case show that new rows create
    // no widgets.
    const qsizetype widgets = view.findChildren<QWidget*>().size();
    QSignalSpy resets(&view.listRows(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&view.listRows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&view.listRows(), &QAbstractItemModel::rowsInserted);
    // The menu of a row stays usable while the rows change under it.
    QPointer<QMenu> menu = view.createContextMenu(view.listRows().rowCount() - 1);
    ASSERT_NE(menu, nullptr);
    QTest::keyClicks(view.searchField()->editor(), "x");
    view.searchField()->editor()->clear();
    // Typing and clearing a query returns to the same three fixture entries.
    EXPECT_EQ(view.shownEntries().size(), 3u);

    // A run lands: one row is inserted, nothing is rebuilt.
    s.stores.record("n-landed", "Landed now", archivetest::makeRun("r-landed", s.clock.now().addSecs(-5)));
    QSignalSpy published(s.notes.get(), &NotesLibrary::refreshed);
    s.notes->refresh();
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(view.shownEntries().size(), 4u);
    // The newest run is listed first.
    EXPECT_EQ(view.shownEntries()[0].run.id, "r-landed");
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(removed.count(), 0);
    EXPECT_GT(inserted.count(), 0);
    // The only new widget is the menu, created after the count was taken.
    EXPECT_EQ(view.findChildren<QWidget*>().size(), widgets + 1); // the menu, no row widget
    ASSERT_FALSE(menu.isNull());
    EXPECT_EQ(menu->actions().size(), 3);
    delete menu;
}

TEST(ActivityView, UnsavedRunBannerShowsUntilDismissed)
{
    Sections s;
    ActivityView view(*s.notes, s.nav, s.clock, s.desktop);
    s.show(view);
    EXPECT_FALSE(view.unsavedRunBanner()->isVisible());
    QSignalSpy changed(s.notes.get(), &NotesLibrary::unsavedRunBannerChanged);
    // The title contains markup on purpose; the banner shows it literally because its label uses
    // plain text.
    s.notes->reportUnsavedRun("<b>Fix login</b>", "cannot write index.json: Read-only file system");
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_TRUE(view.unsavedRunBanner()->isVisible());
    EXPECT_EQ(view.unsavedRunBanner()->messageLabel()->text(),
              "A run of <b>Fix login</b> could not be saved (cannot write index.json: Read-only file system)");
    EXPECT_EQ(view.unsavedRunBanner()->messageLabel()->textFormat(), Qt::PlainText);
    shoot(view, "activity-unsaved-run");
    // The banner's action button dismisses it and clears the library's banner text as well.
    QTest::mouseClick(view.unsavedRunBanner()->actionButton(), Qt::LeftButton);
    EXPECT_FALSE(view.unsavedRunBanner()->isVisible());
    EXPECT_EQ(s.notes->unsavedRunBanner(), QString());
}

TEST(ActivityView, PanelsFollowTabAndQuery)
{
    Sections s;
    ActivityView view(*s.notes, s.nav, s.clock, s.desktop);
    s.show(view);
    // The third tab shows only the fixture's failed run.
    QTest::mouseClick(view.tabs()[2], Qt::LeftButton); // Failed
    ASSERT_EQ(view.shownEntries().size(), 1u);
    EXPECT_EQ(view.shownEntries()[0].run.id, "r-exec");
    QTest::keyClicks(view.searchField()->editor(), "Nope");
    EXPECT_EQ(view.panel(), ActivityModel::Panel::nothingMatches);
    // The no-match panel quotes the query that matched nothing.
    EXPECT_EQ(view.noMatchPanel()->proofLabel()->text(), QString::fromUtf8("Nothing matches \u201cNope\u201d."));
    shoot(view, "activity-no-match");
    view.searchField()->editor()->clear();
    view.setFilter(ActivityModel::Filter::succeeded);
    // Two succeeded runs plus the one failed run make up the three fixture entries.
    EXPECT_EQ(view.shownEntries().size(), 2u);

    // A second, empty set of collaborators with its own pool and clock, used for the no-runs
    // panel.
    Sections empty(false);
    ActivityView none(*empty.notes, empty.nav, empty.clock, empty.desktop);
    empty.show(none);
    EXPECT_EQ(none.panel(), ActivityModel::Panel::noRuns);
    shoot(none, "activity-empty");
}

// --- Home ---

TEST(HomeView, GeometryFeedRailAndStatus)
{
    Sections s;
    HomeView view(*s.notes, s.sources, s.nav, s.clock, s.desktop);
    s.show(view);
    ASSERT_TRUE(view.showsFeed());
    EXPECT_EQ(view.rail()->width(), 240);
    EXPECT_EQ(view.greetingLabel()->text(), "Good morning");
    EXPECT_EQ(view.groupLabels(), (QStringList{"TODAY", "YESTERDAY"}));
    ASSERT_EQ(view.feedRows().size(), 3u);
    const auto dividers = view.feedDividers();
    ASSERT_EQ(dividers.size(), 1u); // Today holds two notes, Yesterday one
    // The divider's grandparent is the feed card; the divider starts 34 pixels in from the card's
    // left edge.
    QWidget* card = dividers[0]->parentWidget()->parentWidget();
    EXPECT_EQ(dividers[0]->mapTo(card, QPoint(0, 0)).x(), 34);
    EXPECT_EQ(view.statusTitle()->text(), "All systems go");
    // Status lines run in this order: reachability, phones, indexed projects.
    EXPECT_EQ(view.statusLineTexts(), (QStringList{"Reachable anywhere", "Work phone", "3 projects indexed"}));
    shoot(view, "home");

    // set changes the fake source and the view updates at once, since the checks follow without
    // waiting.
    s.sources.set([](auto& f) {
        f.health = HealthMonitor::OverallStatus::starting();
        // Three phones show as the first name plus the count of the rest, "Work phone +2"; the
        // project line is not pluralised, hence "1 projects indexed".
        f.phones = {QString("Work phone"), QString("B"), QString("C")};
        f.projects = 1;
    });
    EXPECT_EQ(view.statusTitle()->text(), "Starting up");
    // The starting state uses a breathing dot as its status indicator.
    EXPECT_NE(qobject_cast<BreathingDot*>(view.statusDot()), nullptr);
    EXPECT_EQ(view.statusLineTexts(), (QStringList{"Reachable anywhere", "Work phone +2", "1 projects indexed"}));

    // No tunnel program: a green status and a neutral local-network line, no alarm.
    s.sources.set([](auto& f) {
        f.health = HealthMonitor::OverallStatus::green(QStringLiteral("tunnel not installed (LAN only)"));
        f.tunnel = TunnelState::notInstalled();
    });
    EXPECT_EQ(view.statusTitle()->text(), "All systems go");
    EXPECT_EQ(view.statusLineTexts(), (QStringList{"Local network only", "Work phone +2", "1 projects indexed"}));
    // Exactly one symbol in the view carries the neutral object name, the one for the
    // local-network line.
    EXPECT_EQ(view.findChildren<SymbolView*>(QStringLiteral("neutral")).size(), 1);
    shoot(view, "home-local-network-only");
}

// Where a line's text sits: the label's top, its contents' top and the font's ascent.
int baselineIn(const QLabel* label, const QWidget* row)
{
    // The label's top in row coordinates plus its contents' top margin plus the font's ascent;
    // e.g. a label at y 10 with a 2-pixel top margin and an ascent of 12 has its baseline at 24.
    return label->mapTo(row, QPoint(0, 0)).y() + label->contentsRect().top() + label->fontMetrics().ascent();
}

TEST(HomeView, StatRowsStandOnOneBaseline)
{
    Sections s;
    HomeView view(*s.notes, s.sources, s.nav, s.clock, s.desktop);
    s.show(view);
    // Each of the three stat rows holds a caption and a value, and at least one also holds a
    // delta; all of them must share the value's baseline.
    const auto values = view.findChildren<QLabel*>("statValue");
    ASSERT_EQ(values.size(), 3);
    int deltas = 0;
    for (QLabel* value : values) {
        QWidget* row = value->parentWidget();
        auto* caption = row->findChild<QLabel*>("statCaption");
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(baselineIn(caption, row), baselineIn(value, row)) << caption->text().toStdString();
        if (auto* delta = row->findChild<QLabel*>("statDelta")) {
            ++deltas;
            EXPECT_EQ(baselineIn(delta, row), baselineIn(value, row)) << delta->text().toStdString();
        }
    }
    EXPECT_GE(deltas, 1);
}

TEST(HomeView, MinuteClockMovesTheAmbientLineAndStopsWhileHidden)
{
    Sections s;
    // A run 30 s ago.
    s.stores.record("n-now", "Now", archivetest::makeRun("r-now", fixtureNow().addSecs(-30)));
    ASSERT_TRUE(waitUntil([&] { return s.notes->recentRuns().size() == 4 && !s.notes->isRefreshingForTesting(); }));
    HomeView view(*s.notes, s.sources, s.nav, s.clock, s.desktop);
    s.show(view);
    EXPECT_TRUE(view.isMinuteClockRunning());
    // A run 30 seconds old reads as acting now; after the fake clock moves 60 seconds the minute
    // clock rewrites the line.
    EXPECT_EQ(view.ambientLabel()->text(), "Acting now");
    s.clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(view.ambientLabel()->text().startsWith("Last note acted ")) << view.ambientLabel()->text().toStdString();

    view.hide();
    // Hiding the view stops its minute clock and leaves no timer pending on the fake clock;
    // showing it starts the clock again.
    EXPECT_FALSE(view.isMinuteClockRunning());
    EXPECT_EQ(s.clock.pendingTimers(), 0);
    view.show();
    EXPECT_TRUE(view.isMinuteClockRunning());
}

TEST(HomeView, EmptyStateOffersConnectPhoneUnlessPaired)
{
    Sections s(false);
    // With no pairing and no phones, the empty state offers a button that leads to the phones
    // section.
    s.sources.paired = std::nullopt;
    s.sources.phones = {};
    HomeView view(*s.notes, s.sources, s.nav, s.clock, s.desktop);
    s.show(view);
    ASSERT_FALSE(view.showsFeed());
    // The empty panel is at least 360 pixels high.
    EXPECT_GE(view.emptyPanel()->height(), 360);
    EXPECT_EQ(view.ambientLabel()->text(), "Listening for notes from your phone.");
    ASSERT_NE(view.emptyPanel()->button(), nullptr);
    shoot(view, "home-empty");
    QTest::mouseClick(view.emptyPanel()->button(), Qt::LeftButton);
    EXPECT_EQ(s.nav.section(), MainSection::phones);

    // A paired source removes the button; setting paired back to false brings it back.
    s.sources.set([](auto& f) { f.paired = true; });
    EXPECT_EQ(view.emptyPanel()->button(), nullptr);
    s.sources.set([](auto& f) { f.paired = false; });
    EXPECT_NE(view.emptyPanel()->button(), nullptr);
}

} // namespace
} // namespace tovi::app

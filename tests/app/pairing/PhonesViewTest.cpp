// The Phones section: the phone list and the received notes (geometry, changes in place, keyboard
// and context menu, twenty thousand phones), the inline layout and the pairing sheet, the card
// without a rendezvous service, and the disconnect and reset dialogs.
#include "widgets/pairing/PhonesView.hpp"

#include "widgets/pairing/PairingView.hpp"
#include "widgets/pairing/PhoneRowDelegate.hpp"

#include "app/pairing/PairingWindowsFixture.hpp"

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

class PhonesViewTest : public PairingWindowsFixture {};

// installId repeats the id. A null name leaves out "name", no seenAgo leaves out "lastSeenAt", and
// addedAt is fixed.
QJsonObject phoneJson(const char* id, const char* platform, const char* name, std::optional<int> seenAgo,
                      const QDateTime& now)
{
    QJsonObject o{{"id", id}, {"platform", platform}, {"addedAt", "2025-01-20T10:00:00Z"}, {"installId", id}};
    if (name)
        o.insert("name", name);
    if (seenAgo)
        o.insert("lastSeenAt", now.addSecs(-*seenAgo).toString(Qt::ISODate));
    return o;
}

TEST_F(PhonesViewTest, PhonesListGeometryAndScreenshots)
{
    const QDateTime now = clock.now();
    // Seven runs 900 s apart, newest first: run-0 has a long title, run-2 fails and run-3 has no
    // project; the list shows six of them.
    for (int i = 0; i < 7; ++i) {
        NoteRunPair pair;
        pair.note.title = i == 0 ? "Fix the flaky login test and open a pull request" : "Note " + std::to_string(i);
        pair.run.id = "run-" + std::to_string(i);
        pair.run.exitCode = i == 2 ? 1 : 0;
        pair.run.project = i == 3 ? "" : "tovi";
        pair.run.startedAt = toCore(now.addSecs(-900 * (i + 1)));
        archive.runs.push_back(pair);
    }
    NotesLibrary library(archive, events, clock, pool);
    // The library loads its runs on `pool`, so the test waits until all seven are in before
    // building views.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.recentRuns().size() == 7; }, tovi::testing::kPatienceMs));
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "ANDROID", nullptr, 30, now),
               phoneJson("p3", "ios", nullptr, std::nullopt, now)});

    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        PhonesView view(phones(library));
        view.resize(1000, 1100);
        view.show();
        settle();
        ASSERT_EQ(view.shownLayout(), PhonesLayout::phoneList);
        QWidget* column = view.column();
        // The column is 760 wide and centred: (1000 − 760) / 2 = 120, within 8 px.
        EXPECT_EQ(column->width(), 760);
        const QPoint left = column->mapTo(&view, QPoint(0, 0));
        EXPECT_NEAR(left.x(), (1000 - 760) / 2, 8); // the scroll bar may take its width on the right

        // Three phone rows and six received rows, each list as tall as its rows (the last divider
        // out of view), the "…" button 14 in from the row's end.
        ASSERT_EQ(view.phoneRows().rowCount(), 3);
        EXPECT_EQ(view.phoneList()->height(), 3 * PhoneRowDelegate::rowHeight() - 1);
        // The sum 12 + 36 + 12 + 1 = 61 is the smallest row height allowed, the last 1 being the
        // divider line.
        EXPECT_GE(PhoneRowDelegate::rowHeight(), 12 + 36 + 12 + 1);
        // The list sits 48 px narrower than its column: 760 − 48 = 712.
        EXPECT_EQ(view.phoneList()->width(), 760 - 48);
        const QRect button = PhoneRowDelegate::menuButtonRect(view.phoneList()->visualRect(view.phoneRows().index(0)));
        EXPECT_EQ(button.size(), QSize(28, 28));
        // The button's last pixel is 14 in from the viewport's last pixel: a viewport w wide gives
        // right = w − 15.
        EXPECT_EQ(button.right(), view.phoneList()->viewport()->width() - 1 - 14);
        EXPECT_EQ(view.receivedRows().rowCount(), 6);
        EXPECT_EQ(view.receivedList()->height(), 6 * ReceivedRowDelegate::rowHeight() - 1);
        saveScreenshot(view.grab().toImage(), QStringLiteral("windows"), QStringLiteral("phones-list-%1").arg(appearance));

        // The sheet is 420 wide. After close() and a settle the view no longer holds it, which the
        // EXPECT_FALSE below checks.
        view.openPairingSheet();
        settle();
        ASSERT_TRUE(view.pairingSheet());
        EXPECT_EQ(view.pairingSheet()->width(), 420);
        saveScreenshot(*view.pairingSheet(), QStringLiteral("windows"), QStringLiteral("phones-sheet-%1").arg(appearance));
        view.pairingSheet()->close();
        settle();
        EXPECT_FALSE(view.pairingSheet());
    }
}

TEST_F(PhonesViewTest, PhonesListChangesInPlaceAndKeepsAnOpenMenu)
{
    const QDateTime now = clock.now();
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel", 30, now),
               phoneJson("p3", "ios", "Old iPhone", std::nullopt, now)});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    PhoneRowsModel& rows = view.phoneRows();
    ASSERT_EQ(rows.rowCount(), 3);
    QListView* list = view.phoneList();

    // The "…" button of the second row opens its menu.
    const QRect button = PhoneRowDelegate::menuButtonRect(list->visualRect(rows.index(1)));
    // visualRect is in viewport coordinates, so the click goes to the viewport at the button's
    // centre.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    // A guarded pointer: it turns null if the menu is deleted, which the later checks allow for.
    QPointer<QMenu> menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());

    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    // One phone leaves, one arrives, the menu's phone is renamed.
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel 8", 30, now),
               phoneJson("p4", "android", "New phone", 5, now)});
    settle();
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(view.phoneList(), list);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.rowAt(1)->name, QStringLiteral("Pixel 8"));

    // The menu stayed open and still acts on its phone.
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    // After the rename, the menu's first action still names p2, so the menu follows its phone
    // rather than a stale copy.
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p2"));
    ASSERT_TRUE(view.disconnectDialog());
    // Escape closes the dialog and clears the selected phone without disconnecting.
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.model().phoneToDisconnect());
    // The menu may already be gone, hence the guard.
    if (menu)
        menu->close();
    settle();

    // A menu whose phone leaves the list closes.
    view.openPhoneMenu(rows.index(2), list->viewport()->mapToGlobal(QPoint(10, 10)));
    menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel 8", 30, now)});
    settle();
    // Either a deleted menu or a hidden one passes.
    EXPECT_TRUE(!menu || !menu->isVisible());
}

TEST_F(PhonesViewTest, PhonesListKeyboardAndContextMenu)
{
    const QDateTime now = clock.now();
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel", 30, now),
               phoneJson("p3", "ios", "Old iPhone", std::nullopt, now)});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    QListView* list = view.phoneList();
    // The list takes focus by Tab only, not by click.
    EXPECT_EQ(list->focusPolicy(), Qt::TabFocus);
    list->setFocus();
    // From row 0, Down twice reaches row 2 and Up goes back to 1; the current row, not the
    // selection, is what Space acts on.
    list->setCurrentIndex(view.phoneRows().index(0));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 2);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 1);

    // Space opens the menu of the keyboard's row; its item asks about that phone.
    QTest::keyClick(list, Qt::Key_Space);
    QPointer<QMenu> menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p2"));
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
    if (menu)
        menu->close();
    settle();

    // A right click on a row opens that row's menu at the pointer.
    const QPoint at = list->visualRect(view.phoneRows().index(2)).center();
    // The context-menu event goes to the viewport at row 2's centre, with the matching global
    // position for placing the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
    menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p3"));
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
}

TEST_F(PhonesViewTest, TwentyThousandPhonesDrawOnlyTheRowsInView)
{
    const QDateTime now = clock.now();
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel", 30, now)});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(1080, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    PhoneRowDelegate& delegate = view.phoneDelegate();
    QListView* list = view.phoneList();
    ASSERT_EQ(view.phoneRows().rowCount(), 2);
    EXPECT_EQ(list->height(), 2 * PhoneRowDelegate::rowHeight() - 1);

    // A fake list of 20,000 phones straight into the rows (the service caps its replies far lower).
    std::vector<PairedPhone> many;
    for (int i = 0; i < 20000; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        // Odd i gives android and even i ios; the third value cycles from 0 to 89 s before now,
        // and the name and last value are built from i.
        many.push_back({id, i % 2 ? QStringLiteral("android") : QStringLiteral("ios"), now.addSecs(-(i % 90)),
                        now.addDays(-1), QStringLiteral("Phone %1").arg(i), id});
    }
    // Resetting before the show makes the painted count below reflect only the 20,000-row list.
    delegate.resetPaintedRowsForTesting();
    view.phoneRows().show(many, now);
    settle();
    ASSERT_EQ(view.phoneRows().rowCount(), 20000);
    // The list stops growing and scrolls within its card.
    EXPECT_EQ(list->height(), PhonesView::kMaxShownPhones * PhoneRowDelegate::rowHeight() - 1);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The card grows with it, one posted layout request per level.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->parentWidget()->height() == list->height(); },
                                tovi::testing::kPatienceMs));
    // The rows that fit the viewport plus two for partly shown rows at top and bottom; for
    // example, a viewport ten rows tall gives 12.
    const int bound = list->viewport()->height() / PhoneRowDelegate::rowHeight() + 2;
    // Laying out 20,000 rows asked the size of a few only.
    EXPECT_LE(delegate.sizeHintsForTesting(), bound);
    delegate.resetPaintedRowsForTesting();
    // repaint() paints at once, so the counter can be read on the next line.
    list->viewport()->repaint();
    EXPECT_GT(delegate.paintedRowsForTesting(), 0);
    EXPECT_LE(delegate.paintedRowsForTesting(), bound);

    // The keyboard's row far down the list: the list scrolls to it and draws only what it shows.
    list->setFocus();
    // Jumping to row 15000 and pressing Down lands on 15001, and the list scrolls so that row lies
    // inside the viewport.
    list->setCurrentIndex(view.phoneRows().index(15000));
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 15001);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
    delegate.resetPaintedRowsForTesting();
    list->viewport()->repaint();
    EXPECT_GT(delegate.paintedRowsForTesting(), 0);
    EXPECT_LE(delegate.paintedRowsForTesting(), bound);
    EXPECT_LE(delegate.sizeHintsForTesting(), bound);
    saveScreenshot(view.grab().toImage(), QStringLiteral("windows"), QStringLiteral("phones-20000"));

    // Its menu acts on that phone.
    QTest::keyClick(list, Qt::Key_Space);
    QPointer<QMenu> menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    // The menu of row 15001 acts on phone p15001, not on a row near the top.
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p15001"));
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
}

TEST_F(PhonesViewTest, PhonesInlineLayoutAndSheetClosingAfterPairing)
{
    NotesLibrary library(archive, events, clock, pool);
    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        PhonesView view(phones(library));
        view.resize(900, 700);
        view.show();
        settle();
        EXPECT_EQ(view.shownLayout(), PhonesLayout::inlinePairing);
        EXPECT_TRUE(view.inlinePairingView()->isVisible());
        saveScreenshot(view.grab().toImage(), QStringLiteral("windows"),
                       QStringLiteral("phones-inline-%1").arg(appearance));
    }

    // The first loop only shows the inline layouts; this view tracks pairing changes made after it
    // is shown.
    setPaired(false);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    setPaired(true);
    settle();
    // Pairing while shown switches straight to the phone list.
    EXPECT_EQ(view.shownLayout(), PhonesLayout::phoneList);
    setPaired(false);
    // The sheet is opened while unpaired, and pairing then starts its close.
    view.openPairingSheet();
    settle();
    setPaired(true);
    // The sheet stays for 1200 ms of fake clock after pairing: still open at 1199 ms, gone 1 ms
    // later.
    clock.advance(1199ms);
    settle();
    EXPECT_TRUE(view.pairingSheet());
    clock.advance(1ms);
    settle();
    EXPECT_FALSE(view.pairingSheet());
}

// No rendezvous service and no tunnel: the card offers no one-time code, and Phones' inline layout
// says once, under the QR code, how phones pair.
TEST_F(PhonesViewTest, WithoutARendezvousServiceTheCardOffersNoCodeAndSaysHowPhonesPair)
{
    // A separate status source follows only the serviceless client and the tunnel that found
    // nothing, so the shared `status` is untouched.
    auto none = makeClientWithoutAService();
    auto absentTunnel = makeTunnelNotInstalled();
    TunnelManager& absent = *absentTunnel;
    ASSERT_EQ(absent.state().kind(), TunnelState::Kind::notInstalled);
    FakeStatusSource local;
    local.follow(*none);
    local.follow(absent);
    NotesLibrary library(archive, events, clock, pool);
    const QString status = QStringLiteral("Phones pair on this network: scan the code, or ask from the Tovi app.");
    for (const char* appearance : kAppearances) {
        SCOPED_TRACE(appearance);
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        PhonesView view({config, *none, local, library, clock, environment()});
        view.resize(900, 700);
        view.show();
        settle();
        ASSERT_EQ(view.shownLayout(), PhonesLayout::inlinePairing);
        PairingView* card = view.inlinePairingView();
        // Every link button on the card is hidden, which includes any offer of a one-time code.
        for (TLinkButton* link : card->findChildren<TLinkButton*>())
            EXPECT_FALSE(link->isVisibleTo(&view)) << link->label().toStdString();
        auto* statusText = card->findChild<ThemedLabel*>(QStringLiteral("statusText"));
        ASSERT_TRUE(statusText);
        EXPECT_EQ(statusText->text(), status);
        // The sentence about the network appears exactly once among the visible labels.
        QStringList aboutTheNetwork;
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&view) && label->text().contains(QStringLiteral("network")))
                aboutTheNetwork << label->text();
        }
        EXPECT_EQ(aboutTheNetwork, QStringList{status});
        EXPECT_EQ(clippedText(view), QStringList());
        saveScreenshot(view.grab().toImage(), QStringLiteral("windows"),
                       QStringLiteral("phones-inline-local-%1").arg(appearance));
    }
}

TEST_F(PhonesViewTest, DisconnectDialogIsPlainTextAndClosingSelectsNoPhone)
{
    const QDateTime now = clock.now();
    QString wild = QStringLiteral("a\u0007<b>x</b>");
    for (int i = 0; i < 80; ++i)
        wild += QStringLiteral("😀");
    setPhones({QJsonObject{{"id", "p1"}, {"platform", "ios"}, {"name", wild}, {"addedAt", "2025-01-20T10:00:00Z"}}});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    // The row draws the cleaned name as plain text (a painter's drawText reads no markup).
    ASSERT_EQ(view.phoneRows().rowCount(), 1);
    // Shown as an isolated run, so the name cannot reorder what stands beside it.
    EXPECT_EQ(PhoneRowDelegate::shownName(*view.phoneRows().rowAt(0)),
              QChar(0x2068) + QStringLiteral("a <b>x</b>") + QString(QStringLiteral("😀")).repeated(54) + QChar(0x2069));

    // The dialog opens directly, with no menu involved.
    view.askToDisconnect(client->pairedPhones().front());
    ASSERT_TRUE(view.disconnectDialog());
    // Plain text shows the markup literally; the BEL is removed and the emoji are cut as in the
    // model test.
    EXPECT_EQ(view.disconnectDialog()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view.disconnectDialog()->informativeText().startsWith(QStringLiteral("a <b>x</b>😀")));
    EXPECT_FALSE(view.disconnectDialog()->informativeText().contains(QChar(0x07)));
    // Any label inside the dialog that shows the literal markup must be plain text too.
    for (QLabel* label : view.disconnectDialog()->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("<b>"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_TRUE(view.model().phoneToDisconnect());
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.model().phoneToDisconnect());
    EXPECT_EQ(client->pairedPhones().size(), 1u);
    Q_UNUSED(now);
}

TEST_F(PhonesViewTest, ResetDialogDefaultsToCancelAndRefusesWhileResetting)
{
    setPaired(true);
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    ASSERT_EQ(view.shownLayout(), PhonesLayout::phoneList);
    ScriptedReply hold;
    hold.neverAnswer = true;
    // A DELETE for the device that is never answered keeps the model resetting for the rest of the
    // test.
    service.answer("DELETE", "/api/devices/dev-1", hold);

    view.askToReset();
    QMessageBox* box = view.resetDialog();
    ASSERT_TRUE(box);
    // Cancel is both the default button and the Escape button, so only a deliberate click on the
    // reset button resets.
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    QAbstractButton* reset = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("Reset and unlink phones"))
            reset = b;
    }
    ASSERT_TRUE(reset);
    reset->click();
    settle();
    EXPECT_TRUE(view.model().resetting());
    auto* button = view.column()->findChild<QWidget*>(QStringLiteral("resetButton"));
    ASSERT_TRUE(button);
    // While a reset is running, asking again opens no dialog.
    view.askToReset();
    EXPECT_FALSE(view.resetDialog());
}

} // namespace
} // namespace tovi::app::testing

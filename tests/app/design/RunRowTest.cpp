/*
 * Checks RunRow, the one-line row built from a note and its run. The row shows a status tick, the
 * title, the project chip, a duration and cost line, and the time since the run started, measured
 * against an injected FakeClock. It reads the clock when painted, sends folder actions through a
 * desktop port, and runs the callback given at construction when clicked. Each test hosts a row at
 * a fixed width through DesignTest, then inspects its child widgets and geometry, its context menu
 * and the clipboard, and the calls received by a FakeDesktopPort or by a fake FileManager1 service
 * on a private D-Bus.
 */
#include "app/design/DesignFixture.hpp"

#include "linux/DesktopPortLinux.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/RunRow.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovi::app;
using tovi::app::testing::DesignTest;
using tovi::app::testing::FakeClock;
using tovi::app::testing::FakeDesktopPort;

namespace {

// A successful run with exit code 0, a project and a cost; tests copy it and change single fields.
// Its 61'000 ms duration is shown as 1m 1s, and its cost of 0.0123 is shown rounded as $0.01.
tovi::NoteRunPair sampleEntry()
{
    tovi::NoteRunPair e;
    e.note.id = "note-1";
    e.note.title = "Tidy the release notes";
    e.run.id = "run-1";
    e.run.prompt = "Tidy the release notes\nand keep the headings";
    e.run.response = "Done: three headings kept, two merged.";
    e.run.project = "tovi";
    e.run.cwd = "/tmp";
    e.run.exitCode = 0;
    e.run.durationMs = 61'000;
    e.run.costUsd = 0.0123;
    e.run.startedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'738'310'400)); // 2025-01-31T08:00Z
    return e;
}

QAction* menuItem(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class RunRows : public DesignTest {
protected:
    FakeClock m_clock; // 2025-01-31T09:00Z
    // Records the folders a row asks to show, so tests read shownFolders instead of opening a file
    // manager.
    FakeDesktopPort m_desktop;
};

TEST_F(RunRows, ShowsTickTitleChipMetaAndRelativeTime)
{
    auto* row = new RunRow(sampleEntry(), m_clock, m_desktop, nullptr);
    host(row, QSize(600, row->sizeHint().height()));
    EXPECT_EQ(row->tick()->state(), RunState::done);
    // The title is wrapped in U+2068 and U+2069, the first-strong isolate and the pop directional
    // isolate. These keep the title's text direction from reordering the rest of the row.
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral(u"\u2068Tidy the release notes\u2069"));
    ASSERT_NE(row->chip(), nullptr);
    EXPECT_EQ(row->chip()->name(), QStringLiteral("tovi"));
    EXPECT_EQ(row->metaLabel()->text(), QStringLiteral("1m 1s \u00B7 $0.01"));
    // The clock sits one hour after startedAt, so the label counts one hour.
    EXPECT_EQ(row->relativeLabel()->text(), QStringLiteral("1 hr. ago"));
    // Padding 12 and 9 around the content.
    EXPECT_EQ(row->tick()->mapTo(row, QPoint(0, 0)).x(), 12);
    // The label's right edge sits 12 px from the row's right edge: 600 minus 12 is 588.
    EXPECT_EQ(row->relativeLabel()->mapTo(row, QPoint(row->relativeLabel()->width(), 0)).x(), 600 - 12);
}

TEST_F(RunRows, RelativeTextFollowsTheClockWhenDrawnAgain)
{
    auto* row = new RunRow(sampleEntry(), m_clock, m_desktop, nullptr);
    host(row, QSize(600, row->sizeHint().height()));
    m_clock.advance(std::chrono::hours(48));
    // Advancing the clock alone changes nothing; the label is refreshed only when the row paints,
    // which pixels() forces. At 49 hours in total it then reads 2 days.
    EXPECT_EQ(row->relativeLabel()->text(), QStringLiteral("1 hr. ago")); // not drawn yet
    pixels(row);
    EXPECT_EQ(row->relativeLabel()->text(), QStringLiteral("2 days ago"));
}

TEST_F(RunRows, FailedRunsAndAnEmptyProject)
{
    // A positive and a negative exit code both count as failed. Each pass also clears the project
    // and the cost, so there is no chip and the meta line holds only the duration, which under one
    // second is shown in plain milliseconds.
    for (std::int32_t code : {1, -1}) {
        tovi::NoteRunPair e = sampleEntry();
        e.run.exitCode = code;
        e.run.project.clear();
        e.run.costUsd.reset();
        e.run.durationMs = 999;
        auto* row = new RunRow(e, m_clock, m_desktop, nullptr);
        host(row, QSize(600, row->sizeHint().height()));
        EXPECT_EQ(row->tick()->state(), RunState::failed);
        EXPECT_EQ(row->chip(), nullptr);
        EXPECT_EQ(row->metaLabel()->text(), QStringLiteral("999ms"));
        // Without a chip the meta line starts at the column's leading edge, under the title.
        EXPECT_EQ(row->metaLabel()->mapTo(row, QPoint(0, 0)).x(), row->titleLabel()->mapTo(row, QPoint(0, 0)).x());
    }
}

TEST_F(RunRows, LongTitleStaysOnOneLine)
{
    tovi::NoteRunPair e = sampleEntry();
    // 400 characters, far wider than the 500 px row.
    e.note.title = std::string(400, 'w');
    auto* row = new RunRow(e, m_clock, m_desktop, nullptr);
    const int height = row->sizeHint().height();
    host(row, QSize(500, height));
    // One font line plus 2 px of slack shows the title did not wrap. Its right edge also stays
    // left of the relative label, so the two never overlap.
    EXPECT_LE(row->titleLabel()->height(), row->titleLabel()->fontMetrics().height() + 2);
    EXPECT_LT(row->titleLabel()->mapTo(row, QPoint(row->titleLabel()->width(), 0)).x(),
              row->relativeLabel()->mapTo(row, QPoint(0, 0)).x());
}

TEST_F(RunRows, MarkupInATitleShowsItsCharacters)
{
    tovi::NoteRunPair e = sampleEntry();
    // As rich text this would render tags and load an image. The test expects the characters
    // unchanged inside the isolates, and every label set to PlainText.
    e.note.title = "<b>x</b><img src=\"file:///etc/hostname\">";
    e.run.project = "<i>p</i>";
    auto* row = new RunRow(e, m_clock, m_desktop, nullptr);
    host(row, QSize(600, row->sizeHint().height()));
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral(u"\u2068<b>x</b><img src=\"file:///etc/hostname\">\u2069"));
    for (QLabel* label : row->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(RunRows, ClickRunsTheAction)
{
    int runs = 0;
    auto* row = new RunRow(sampleEntry(), m_clock, m_desktop, [&] { ++runs; });
    host(row, QSize(600, row->sizeHint().height()));
    // One click on the title and one near the right end at x 590 must both reach the row's action,
    // so child widgets do not swallow clicks.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->titleLabel()->mapTo(row, QPoint(2, 2)));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(590, 5));
    EXPECT_EQ(runs, 2);
}

TEST_F(RunRows, MenuCopiesPromptAndResponseAsPlainText)
{
    auto* row = new RunRow(sampleEntry(), m_clock, m_desktop, nullptr);
    host(row, QSize(600, row->sizeHint().height()));
    QMenu* menu = row->createContextMenu();
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Copy Prompt"), QStringLiteral("Copy Response"),
                                  QStringLiteral("Show Project Folder")}));

    QClipboard* clipboard = QGuiApplication::clipboard();
    // Seeding stale text first proves that each trigger replaces the clipboard contents.
    clipboard->setText(QStringLiteral("stale"));
    menuItem(menu, QStringLiteral("Copy Prompt"))->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Tidy the release notes\nand keep the headings"));
    // Only plain text is offered, with no HTML version alongside it.
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());
    menuItem(menu, QStringLiteral("Copy Response"))->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Done: three headings kept, two merged."));
}

TEST_F(RunRows, ShowProjectFolderOnlyForAnExistingFolder)
{
    QTemporaryDir folder;
    tovi::NoteRunPair e = sampleEntry();
    // The folder name holds a space, a semicolon and $(...). The check below shows the path
    // reaches the port as one unchanged list element.
    e.run.cwd = (folder.path() + QStringLiteral("/with space; $(touch x)")).toStdString();
    QDir().mkpath(QString::fromStdString(e.run.cwd));
    auto* row = new RunRow(e, m_clock, m_desktop, nullptr);
    row->showProjectFolder();
    ASSERT_EQ(m_desktop.shownFolders.size(), 1);
    EXPECT_EQ(m_desktop.shownFolders[0], QStringList{QString::fromStdString(e.run.cwd)});

    // A folder that does not exist and an empty cwd each produce no call, so the count stays at
    // the one made for the existing folder.
    e.run.cwd = (folder.path() + QStringLiteral("/gone")).toStdString();
    RunRow missing(e, m_clock, m_desktop, nullptr);
    missing.showProjectFolder();
    e.run.cwd.clear();
    RunRow empty(e, m_clock, m_desktop, nullptr);
    empty.showProjectFolder();
    EXPECT_EQ(m_desktop.shownFolders.size(), 1);
}

TEST_F(RunRows, ShowProjectFolderReachesTheFileManager)
{
    // A private bus, so the fake file manager never meets the desktop's real service.
    tovi::app::testing::PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    tovi::app::testing::FakeDBusService fileManager(bus.connect(), QStringLiteral("/org/freedesktop/FileManager1"),
                                                    QStringLiteral("org.freedesktop.FileManager1"));
    ASSERT_TRUE(fileManager.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QList<QUrl> opened;
    // The callback DesktopPortLinux is given for opening URLs. Recording its calls lets the last
    // check show that the folder went through FileManager1 instead.
    DesktopPortLinux desktop(bus.connect(), [&](const QUrl& url) {
        opened << url;
        return true;
    });
    QTemporaryDir folder;
    tovi::NoteRunPair e = sampleEntry();
    e.run.cwd = folder.path().toStdString();
    RunRow row(e, m_clock, desktop, nullptr);
    QSignalSpy finished(&desktop, &DesktopPortLinux::requestFinished);
    menuItem(row.createContextMenu(), QStringLiteral("Show Project Folder"))->trigger();
    // requestFinished marks the end of the asynchronous D-Bus request. Waiting up to 5 s for it
    // keeps the fake's calls from being read too early.
    ASSERT_TRUE(finished.wait(5000));
    const auto calls = fileManager.calls(QStringLiteral("ShowFolders"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments.value(0).toStringList(), QStringList{QUrl::fromLocalFile(folder.path()).toString()});
    EXPECT_TRUE(opened.isEmpty());
}

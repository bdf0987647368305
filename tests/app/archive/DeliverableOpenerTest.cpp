/*
 * Tests DeliverableOpener, first through its static locate, which resolves an artifact of a run to
 * a path and an outcome without side effects. The tests then run its asynchronous open and reveal
 * on a thread pool, once against a fake desktop port and once against the Linux port with a fake
 * file manager on a private D-Bus. StoreFixture ingests real files into an ArtifactStore, so
 * stored artifacts resolve to the store's content folder. Files written only into a run's staging
 * folder exercise the fallback used when the store has no row. The table test fixes which names,
 * file kinds and links are refused or reported as outside the store.
 */
#include "core/archive/DeliverableOpener.hpp"

#include "linux/DesktopPortLinux.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/FakeDesktopPort.hpp"

#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <filesystem>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;
using Outcome = DeliverableOpener::Outcome;
using Action = DeliverableOpener::Action;

struct StoreFixture {
    tovi::testing::TempDir dir;
    ArtifactStore store{dir / "artifacts"};
    // Tests turn off the store's blob syncing through this testing hook before any ingest.
    StoreFixture() { store.setSyncBlobsForTesting(false); }

    // Files `name` with `bytes` for the run through a real ingest; returns its artifact.
    Artifact ingest(const std::string& runId, const std::string& name, const std::string& bytes, int mode = 0644)
    {
        // Each run gets its own input folder, so ingesting one run never picks up another run's
        // files.
        const fs::path staging = dir / "staging-in" / runId;
        tovi::testing::writeFile(staging / name, bytes, mode);
        // Ingests the whole folder and picks out the artifact by name; a name that was not
        // ingested fails the test and yields a default Artifact.
        const auto artifacts = store.ingest(runId, "note", staging, "", "");
        for (const Artifact& a : artifacts)
            if (a.name == name)
                return a;
        ADD_FAILURE() << "not ingested: " << name;
        return {};
    }
    // The folder locate falls back to: the store root joined with the run id as NoteStore
    // sanitizes it.
    fs::path staging(const std::string& runId) const { return store.rootURL() / NoteStore::sanitizeId(runId); }
};

TEST(DeliverableOpener, LocatesTheStoredFileElseTheStagingFolder)
{
    StoreFixture f;
    const Artifact stored = f.ingest("run-1", "report.txt", "hello");
    auto found = DeliverableOpener::locate(f.store, "run-1", stored, Action::open);
    EXPECT_EQ(found.outcome, Outcome::opened);
    EXPECT_TRUE(found.path.contains("/.store/files/")) << found.path.toStdString();

    // No row in the store: the run's staging folder and the last component of the name.
    tovi::testing::writeFile(f.staging("run-2") / "out.md", "# hi");
    // Nothing of this was ingested, so only the staging folder can supply the file, found by the
    // name's last component, out.md.
    const Artifact staged{"x1", "sub/dir/out.md", "file", "text/markdown", 4};
    found = DeliverableOpener::locate(f.store, "run-2", staged, Action::reveal);
    EXPECT_EQ(found.outcome, Outcome::revealed);
    // Compared with the canonical path, so the located path has its links and dots resolved.
    EXPECT_EQ(found.path.toStdString(), fs::canonical(f.staging("run-2") / "out.md").string());

    const Artifact gone{"x2", "none.md", "file", "text/markdown", 4};
    EXPECT_EQ(DeliverableOpener::locate(f.store, "run-2", gone, Action::open).outcome, Outcome::missing);
}

TEST(DeliverableOpener, RefusesWhatMustNotBeOpened)
{
    StoreFixture f;
    const std::string run = "run-3";
    tovi::testing::writeFile(f.staging(run) / "app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    tovi::testing::writeFile(f.staging(run) / "tool", std::string("\x7f"
                                                                  "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                                                  16)
                                                          + std::string(64, '\0'));
    tovi::testing::writeFile(f.staging(run) / "run.txt", "#!/bin/sh\necho hi\n");
    // Harmless content, but the execute bit alone must cause a refusal.
    tovi::testing::writeFile(f.staging(run) / "exec.txt", "plain", 0755);
    tovi::testing::writeFile(f.dir / "outside" / "secret.txt", "secret");
    // A link that lives in the staging folder but points outside the store.
    fs::create_symlink(f.dir / "outside" / "secret.txt", f.staging(run) / "link.txt");
    fs::create_directories(f.staging(run) / "folder");

    struct Case {
        const char* name;
        std::string artifactName;
        Action action;
        Outcome want;
    };
    const Case kCases[] = {
        {"desktop launcher", "app.desktop", Action::open, Outcome::refusedExecutable},
        {"ELF file", "tool", Action::open, Outcome::refusedExecutable},
        {"#! script with a harmless name", "run.txt", Action::open, Outcome::refusedExecutable},
        {"execute bit", "exec.txt", Action::open, Outcome::refusedExecutable},
        {"launcher may be shown", "app.desktop", Action::reveal, Outcome::revealed},
        {"symlink out of the store", "link.txt", Action::open, Outcome::outsideStore},
        {"symlink out of the store, reveal", "link.txt", Action::reveal, Outcome::outsideStore},
        {"a folder is no file", "folder", Action::open, Outcome::outsideStore},
        {"dot dot", "..", Action::reveal, Outcome::refusedName},
        {"trailing dot dot", "a/..", Action::open, Outcome::refusedName},
        {"dot", ".", Action::open, Outcome::refusedName},
        {"empty", "", Action::open, Outcome::refusedName},
        {"climbing name keeps its last component", "../../outside/secret.txt", Action::open, Outcome::missing},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case's name doubles as its id; type, MIME type and size are the same for all cases.
        const Artifact artifact{"id-" + c.artifactName, c.artifactName, "file", "application/octet-stream", 1};
        EXPECT_EQ(DeliverableOpener::locate(f.store, run, artifact, c.action).outcome, c.want);
    }
}

TEST(DeliverableOpener, HandsTheFileToTheDesktopOnTheGuiThread)
{
    StoreFixture f;
    testing::FakeDesktopPort desktop;
    QThreadPool pool;
    // The opener runs its lookups on this pool and reports back through signals.
    DeliverableOpener opener(f.store, desktop, pool);
    QSignalSpy finished(&opener, &DeliverableOpener::finished);
    QSignalSpy refused(&opener, &DeliverableOpener::openRefused);

    const Artifact doc = f.ingest("run-4", "notes.txt", "text");
    opener.open("run-4", doc);
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(desktop.openedFiles.size(), 1);
    EXPECT_TRUE(desktop.openedFiles[0].endsWith("notes.txt"));

    opener.reveal("run-4", doc);
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(desktop.shownItems.size(), 1);
    // The single reveal showed exactly the one path that was opened.
    EXPECT_EQ(desktop.shownItems[0], desktop.openedFiles);

    tovi::testing::writeFile(f.staging("run-5") / "a.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    // A launcher that exists only in staging; opening it must emit openRefused and reach no
    // desktop call.
    opener.open("run-5", Artifact{"d", "a.desktop", "file", "", 1});
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(desktop.openedFiles.size(), 1); // nothing more opened
}

// Receives the file URLs the desktop's opener would hand to the default application.
class FileUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void openFileUrl(const QUrl& url) { urls << url; }
};

TEST(DeliverableOpener, OpensThroughTheDesktopOpenerAndRevealsThroughTheFileManager)
{
    StoreFixture f;
    testing::PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    testing::FakeDBusService fileManager(bus.connect(), QStringLiteral("/org/freedesktop/FileManager1"),
                                         QStringLiteral("org.freedesktop.FileManager1"));
    ASSERT_TRUE(fileManager.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    FileUrlCatcher catcher;
    // The real Linux port, with its opener replaced by the catcher and its file manager on the
    // private bus.
    DesktopPortLinux desktop(bus.connect(), [&catcher](const QUrl& url) {
        catcher.openFileUrl(url); // in place of xdg-open
        return true;
    });
    QThreadPool pool;
    DeliverableOpener opener(f.store, desktop, pool);
    QSignalSpy finished(&opener, &DeliverableOpener::finished);

    const Artifact report = f.ingest("run-6", "report.txt", "text");
    opener.open("run-6", report);
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(catcher.urls.size(), 1);
    // The handed-over URL is the stored copy under the store's files folder for that run.
    EXPECT_TRUE(catcher.urls[0].toLocalFile().endsWith("/.store/files/run-6/report.txt"))
        << catcher.urls[0].toString().toStdString();

    // The ShowItems call is asynchronous, so the test waits on the port's requestFinished.
    QSignalSpy answered(&desktop, &DesktopPortLinux::requestFinished);
    opener.reveal("run-6", report);
    ASSERT_TRUE(answered.wait(5000));
    const auto calls = fileManager.calls(QStringLiteral("ShowItems"));
    ASSERT_EQ(calls.size(), 1);
    // The file manager got one fully encoded file URL for the same path the opener received.
    EXPECT_EQ(calls[0].arguments.value(0).toStringList(),
              QStringList{QUrl::fromLocalFile(catcher.urls[0].toLocalFile()).toString(QUrl::FullyEncoded)});

    // A launcher is never handed to the opener.
    tovi::testing::writeFile(f.staging("run-7") / "evil.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
    opener.open("run-7", Artifact{"e", "evil.desktop", "file", "", 1});
    ASSERT_TRUE(finished.wait(5000));
    // The launcher was refused before the opener, so the count stays at one.
    EXPECT_EQ(catcher.urls.size(), 1);
}

} // namespace
} // namespace tovi::app

#include "DeliverableOpenerTest.moc"

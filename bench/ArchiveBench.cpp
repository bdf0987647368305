// The Deliverables section against a large store: 20,000 artifacts from 5,000 runs of 1,000 notes,
// ingested by the real artifact store and recorded by the real note store in a temporary folder.
// Measures the artifacts library's refresh until it has published, the section built and painted
// with every row in its list, a keystroke in its search until the list is laid out and painted
// (wall time and the process's CPU time), and the memory the library and the section add. Prints
// one line per figure; the script sets jq reading the same manifest and note index beside it.
//   tovi_archive_bench <data folder> [tovi|stock]
// "stock" measures the keystrokes on a stock QListView (uniform item sizes) over a
// QSortFilterProxyModel holding the same rows (file name and note title), at the same size.
#include "AppBenchPorts.hpp"
#include "SearchBench.hpp"
#include "core/archive/ArchiveTime.hpp"
#include "core/archive/ArtifactSource.hpp"
#include "core/archive/ArtifactsLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/ports/DesktopPort.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "widgets/archive/ArtifactsView.hpp"
#include "widgets/design/SearchField.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QThreadPool>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace {

using namespace tovi;
using namespace tovi::app;

using bench::NullDesktop;
using bench::residentMiB;

// What a user types, then erases, in the search field.
const QString kTyped = QStringLiteral("report-12");

// Stores `runs` runs of 1,000 notes, three artifacts each, through the real stores.
void fill(const std::filesystem::path& root, ArtifactStore& artifacts, NoteStore& notes, int runs)
{
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    for (int i = 0; i < runs; ++i) {
        const std::string runId = "run-" + std::to_string(i);
        const std::string noteId = "note-" + std::to_string(i % 1000);
        const std::filesystem::path staging = root / "staging" / runId;
        std::filesystem::create_directories(staging);
        std::ofstream(staging / ("report-" + std::to_string(i) + ".html")) << "<p>report " << i << "</p>";
        std::ofstream(staging / ("shot-" + std::to_string(i) + ".png")) << "png " << i;
        std::ofstream(staging / "notes.txt") << "shared text";
        const SystemTime when = std::chrono::time_point_cast<SystemTime::duration>(start + std::chrono::minutes(i));
        artifacts.setClockForTesting([when] { return when; });
        artifacts.ingest(runId, noteId, staging, "diff --git a/f b/f\n+" + std::to_string(i) + "\n", {});
        NoteRun run;
        run.id = runId;
        run.prompt = "prompt " + std::to_string(i);
        run.response = "done";
        run.project = "bench";
        run.cwd = "/tmp";
        run.startedAt = when;
        run.durationMs = 1000;
        notes.setClockForTesting([when] { return when; });
        (void)notes.recordRun(noteId, "Note " + std::to_string(i % 1000), run);
        if ((i + 1) % 1000 == 0)
            std::fprintf(stderr, "archive_bench: %d runs stored\n", i + 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1])
                                                : std::filesystem::temp_directory_path() / "tovi-archive-bench";
    const bool stock = argc > 2 && std::string(argv[2]) == "stock";
    NotificationCenter notifications;
    ArtifactStore artifacts(root / "artifacts");
    artifacts.setSyncBlobsForTesting(false);
    NoteStore notes(notifications, root / "notes", &artifacts);
    if (!std::filesystem::exists(root / "artifacts" / ".store" / "manifest.json"))
        fill(root, artifacts, notes, 5000);
    std::printf("rows %zu\n", artifacts.allEntries().size());

    StoreArtifactSource source(artifacts, notes);
    AppEvents events(notifications);
    NullDesktop desktop;
    AppNavigation nav;
    QThreadPool pool;

    ::malloc_trim(0); // the check above read the manifest: start from what is really held
    const double before = residentMiB();
    QElapsedTimer timer;
    timer.start();
    ArtifactsLibrary library(source, events, desktop, pool);
    QObject::connect(&library, &ArtifactsLibrary::refreshed, &app, [] {});
    while (library.items().empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("refresh_ms %.1f\n", timer.nsecsElapsed() / 1e6);
    std::printf("added_mib_after_refresh %.1f\n", residentMiB() - before);

    // Later refreshes (a note changed): the same work with warm caches.
    timer.restart();
    library.refresh();
    bool again = false;
    auto once = QObject::connect(&library, &ArtifactsLibrary::refreshed, &app, [&] { again = true; });
    while (!again)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(once);
    std::printf("refresh_again_ms %.1f\n", timer.nsecsElapsed() / 1e6);
    if (stock) {
        QStringList rows;
        for (const ArtifactsLibrary::Item& item : library.items())
            rows << QString::fromStdString(item.entry.name) + QLatin1Char(' ') + item.noteTitle;
        bench::StockSearchWindow window(rows);
        bench::typeAndErase("stock", kTyped, window.field(), window.window());
        pool.waitForDone();
        return 0;
    }

    timer.restart();
    auto view = std::make_unique<ArtifactsView>(library, nav);
    view->resize(1080, 700);
    view->show();
    QCoreApplication::processEvents();
    view->repaint();
    std::printf("view_shown_ms %.1f (rows in list %d)\n", timer.nsecsElapsed() / 1e6,
                view->listView()->model()->rowCount());

    bench::typeAndErase("tovi", kTyped, view->searchField()->editor(), *view);
    std::printf("added_mib %.1f\n", residentMiB() - before);
    // What of it is memory the allocator keeps after the stores' JSON reads have freed it.
    ::malloc_trim(0);
    std::printf("added_mib_after_malloc_trim %.1f\n", residentMiB() - before);
    view.reset();
    pool.waitForDone();
    return 0;
}

// The Usage section's costs over a 5,000-run archive (500 notes of 10 runs spread over 90 days,
// 10 models, 50 projects, written through the note store): per window, the time from the section
// being shown to its figures painted (median of 10), and the GUI thread's longest stall during
// those loads (the worst lateness of a 5 ms timer). Prints one line per figure; the script around
// it times jq summing the same runs' costs from the same note files.
//   tovi_usage_bench <work folder>
#include "core/AppEvents.hpp"
#include "core/Clock.hpp"
#include "core/NoteArchive.hpp"
#include "core/NotesLibrary.hpp"
#include "core/UsageModel.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "widgets/UsageView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tovi;
using namespace tovi::app;

namespace {

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void writeArchive(NoteStore& store, SystemTime now)
{
    const char* families[] = {"opus", "sonnet", "haiku"};
    for (int n = 0; n < 500; ++n) {
        for (int r = 0; r < 10; ++r) {
            const int i = n * 10 + r;
            NoteRun run;
            run.id = "run-" + std::to_string(i);
            run.prompt = "Prompt " + std::to_string(i);
            run.response = std::string(512, 'a');
            run.project = "project-" + std::to_string(i % 50);
            run.cwd = "/home/dev/" + run.project;
            // Spread over the last 90 days (the newest an hour ago).
            run.startedAt = now - std::chrono::seconds(3600 + std::int64_t(i) * 89 * 86400 / 5000);
            run.durationMs = 60000;
            run.costUsd = 0.01 * (1 + i % 37);
            run.model = std::string("claude-") + families[i % 3] + "-" + std::to_string(3 + i % 10 / 3) + "-"
                        + std::to_string(i % 10);
            run.inputTokens = 1000 + i % 500;
            run.outputTokens = 400 + i % 300;
            run.cacheReadTokens = 20000 + i % 7000;
            run.tokens = run.inputTokens + run.outputTokens + run.cacheReadTokens;
            (void)store.recordRun("note-" + std::to_string(n), "", run);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path work = argv[1];
    ArtifactStore artifacts(work / "artifacts");
    NoteStore store(work / "notes", &artifacts);
    const SystemTime now = std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
    if (!std::filesystem::exists(work / "notes" / "index.json"))
        writeArchive(store, now);
    NoteStoreArchive archive(store);
    AppEvents events;
    QThreadPool pool;
    NotesLibrary library(archive, events, SystemClock::shared(), pool);
    UsageSource source{[&store](UsageStats::Window window, SystemTime at) { return UsageStats::compute(window, store, at); },
                       SystemClock::shared(), pool};

    // The worst lateness of a 5 ms timer while the loads run.
    QElapsedTimer ticks;
    double worstLate = 0;
    QTimer stallProbe;
    stallProbe.setTimerType(Qt::PreciseTimer);
    stallProbe.setInterval(5);
    QObject::connect(&stallProbe, &QTimer::timeout, &app, [&] {
        if (ticks.isValid())
            worstLate = std::max(worstLate, ms(ticks) - 5.0);
        ticks.restart();
    });

    for (UsageStats::Window window : UsageStats::kAllWindows) {
        std::vector<double> times;
        std::int64_t runs = 0;
        for (int round = 0; round < 10; ++round) {
            UsageView view(library, source);
            view.resize(1100, 800);
            if (window != UsageStats::Window::month)
                view.model().setWindow(window); // before the first showing: the showing's load is the timed one
            QElapsedTimer timer;
            timer.start();
            ticks.invalidate();
            stallProbe.start();
            view.show();
            // Settles the load started by the window change above, then the showing's.
            while (view.model().loading() || view.shownContent() != UsageContent::figures
                   || view.model().stats()->window != window)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            view.repaint();
            times.push_back(ms(timer));
            stallProbe.stop();
            runs = view.model().stats()->totalRuns;
        }
        std::sort(times.begin(), times.end());
        std::printf("window_%s_runs %lld\n", UsageStats::label(window).c_str(), static_cast<long long>(runs));
        std::printf("window_%s_shown_to_painted_ms %.1f\n", UsageStats::label(window).c_str(), times[times.size() / 2]);
    }
    std::printf("gui_worst_stall_ms %.1f\n", worstLate);
    return 0;
}

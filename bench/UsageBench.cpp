// The Usage section's costs over the notes bench's 5,000-run archive (500 notes of 10 runs with
// 2 KB answers, written through the note store), spread over 90 days with 10 models and 50
// projects. Per window (median of 10 each):
//   shown_to_painted: a fresh section over a fresh note store is shown until its figures are
//     painted, as on the section's first showing in a session (every note file is decoded);
//   refresh_to_painted: "Refresh" in the shown section until the new figures are painted, as on a
//     window change or a recorded run (the store has kept the usage of unchanged note files).
// And the GUI thread's longest stall during all those loads: the worst lateness of a 5 ms timer.
// One showing first loads the fonts, styles and chart code, as the main window has before its
// Usage section is opened; its figures are printed apart ("warm_up_"). Prints one line per
// figure; the script around it times jq summing the same runs' costs from the same note files.
//   tovi_usage_bench <work folder>
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/Clock.hpp"
#include "core/usage/UsageModel.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "widgets/usage/UsageDailyChart.hpp"
#include "widgets/usage/UsageView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tovi;
using namespace tovi::app;

namespace {

constexpr int kRounds = 10;

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void writeArchive(NoteStore& store, SystemTime now)
{
    const char* families[] = {"opus", "sonnet", "haiku"};
    const std::string answer(2048, 'a');
    for (int n = 0; n < 500; ++n) {
        for (int r = 0; r < 10; ++r) {
            const int i = n * 10 + r;
            NoteRun run;
            run.id = "run-" + std::to_string(i);
            run.prompt = "Prompt of note " + std::to_string(n);
            run.response = answer;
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

UsageSource sourceOver(NoteStore& store, Clock& clock, QThreadPool& pool)
{
    return {[&store](UsageStats::Window window, SystemTime at) { return UsageStats::compute(window, store, at); }, clock,
            pool};
}

// The worst lateness of a 5 ms timer while armed.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_ticks.isValid())
                m_worst = std::max(m_worst, ms(m_ticks) - 5.0);
            m_ticks.restart();
        });
    }
    void arm()
    {
        m_ticks.invalidate();
        m_timer.start();
    }
    void disarm() { m_timer.stop(); }
    double worst() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_ticks;
    double m_worst = 0;
};

// Notes a paint of the section's top cards after the newest figures were published: the figures'
// paint pass has begun, and it ends before the event loop turns again.
class FiguresPainted : public QObject {
public:
    explicit FiguresPainted(UsageView& view)
        : m_view(view)
    {
        connect(&view.model(), &UsageModel::statsChanged, this, [this] { m_painted = false; });
        qApp->installEventFilter(this);
    }
    ~FiguresPainted() override { qApp->removeEventFilter(this); }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        for (QWidget* card : {m_view.costCard(), m_view.chartCard()}) {
            if (card && (card == widget || card->isAncestorOf(widget)))
                m_painted = true;
        }
        return false;
    }

private:
    UsageView& m_view;
    bool m_painted = false;
};

// Turns the event loop until `done`; a paint pass seen by FiguresPainted has ended by then.
void runUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

bool showsFiguresOf(UsageView& view, UsageStats::Window window)
{
    return !view.model().loading() && view.shownContent() == UsageContent::figures
           && view.model().stats()->window == window;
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
    NotificationCenter notifications;
    ArtifactStore artifacts(work / "artifacts");
    NoteStore store(notifications, work / "notes", &artifacts);
    const SystemTime now = std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
    if (!std::filesystem::exists(work / "notes" / "index.json"))
        writeArchive(store, now);
    NoteStoreArchive archive(store);
    AppEvents events(notifications);
    QThreadPool pool;
    SystemClock clock;
    NotesLibrary library(archive, events, clock, pool);
    runUntil([&] { return !library.isRefreshingForTesting(); });

    {
        StallProbe stall;
        UsageView warmUp(library, sourceOver(store, clock, pool));
        warmUp.resize(1100, 800);
        FiguresPainted painted(warmUp);
        QElapsedTimer timer;
        timer.start();
        stall.arm();
        warmUp.show();
        runUntil([&] { return showsFiguresOf(warmUp, UsageStats::Window::month) && painted.painted(); });
        std::printf("warm_up_30d_shown_to_painted_ms %.1f\n", ms(timer));
        std::printf("warm_up_worst_stall_ms %.1f\n", stall.worst());
    }

    StallProbe stall;

    for (UsageStats::Window window : UsageStats::kAllWindows) {
        const std::string label = UsageStats::label(window);
        std::vector<double> shown;
        for (int round = 0; round < kRounds; ++round) {
            NoteStore fresh(notifications, work / "notes", &artifacts);
            UsageView view(library, sourceOver(fresh, clock, pool));
            view.resize(1100, 800);
            view.model().setWindow(window); // before the first showing: starts nothing
            FiguresPainted painted(view);
            QElapsedTimer timer;
            timer.start();
            stall.arm();
            view.show();
            runUntil([&] { return showsFiguresOf(view, window) && painted.painted(); });
            shown.push_back(ms(timer));
            stall.disarm();
        }

        UsageView view(library, sourceOver(store, clock, pool));
        view.resize(1100, 800);
        view.model().setWindow(window);
        FiguresPainted painted(view);
        view.show();
        runUntil([&] { return showsFiguresOf(view, window) && painted.painted(); });
        std::vector<double> refreshed;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            stall.arm();
            view.model().load(); // what "Refresh", a window change or a recorded run starts
            runUntil([&] { return showsFiguresOf(view, window) && painted.painted(); });
            refreshed.push_back(ms(timer));
            stall.disarm();
        }

        std::printf("window_%s_runs %lld\n", label.c_str(), static_cast<long long>(view.model().stats()->totalRuns));
        std::printf("window_%s_shown_to_painted_ms %.1f\n", label.c_str(), median(shown));
        std::printf("window_%s_refresh_to_painted_ms %.1f\n", label.c_str(), median(refreshed));
        std::fflush(stdout);
    }
    std::printf("gui_worst_stall_ms %.1f\n", stall.worst());
    return 0;
}

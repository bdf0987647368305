// The Notes section's costs, one run: a notes-library refresh over 5,000 archived runs (500 notes
// of 10 runs with 2 KB answers, written through the note store), and a 1 MB answer parsed,
// written as rich text, and built, laid out and painted as a MarkdownText. Prints one line per
// figure; the script around it times jq and cmark on the same files.
//   tovi_notes_bench <work folder> <answer file> [answer-only]
#include "AppBenchPorts.hpp"
#include "NotesArchive.hpp"
#include "core/AppEvents.hpp"
#include "core/Clock.hpp"
#include "core/DesktopPort.hpp"
#include "core/Font.hpp"
#include "core/MarkdownInline.hpp"
#include "core/MarkdownParser.hpp"
#include "core/NotesLibrary.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "widgets/MarkdownText.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <unistd.h>

using namespace tovi;
using namespace tovi::app;

namespace {

using bench::NullDesktop;

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// The GUI thread's CPU time: wall time on a loaded machine includes waiting for a core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs one refresh to its publish; returns the wall time and the longest single event-loop slice.
std::pair<double, double> timedRefresh(NotesLibrary& library)
{
    QElapsedTimer wall;
    wall.start();
    double longest = 0;
    QElapsedTimer slice;
    slice.start();
    library.refresh();
    longest = ms(slice);
    bool done = false;
    auto connection = QObject::connect(&library, &NotesLibrary::refreshed, &library, [&] { done = true; });
    while (!done) {
        slice.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, ms(slice));
    }
    QObject::disconnect(connection);
    return {ms(wall), longest};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <work folder> <answer file>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path work = argv[1];

    // Library refresh (left out with a third argument "answer-only").
    if (argc < 4 || std::string(argv[3]) != "answer-only") {
        ArtifactStore artifacts(work / "artifacts");
        NoteStore store(work / "notes", &artifacts);
        if (!std::filesystem::exists(work / "notes" / "index.json"))
            bench::writeNotesArchive(store, SystemTime{std::chrono::seconds(1'800'000'000)}, std::chrono::seconds(10));
        NoteStoreArchive archive(store);
        AppEvents events;
        QThreadPool pool;
        const double before = bench::residentMiB();
        NotesLibrary library(archive, events, SystemClock::shared(), pool);
        auto cold = timedRefresh(library); // the constructor's refresh is running: this one follows it
        auto warm = timedRefresh(library);
        std::printf("refresh_runs %lld\n", static_cast<long long>(library.stats().totalRuns));
        std::printf("refresh_cold_ms %.1f\n", cold.first);
        std::printf("refresh_warm_ms %.1f\n", warm.first);
        std::printf("refresh_gui_slice_ms %.2f\n", std::max(cold.second, warm.second));
        std::printf("refresh_added_mb %.1f\n", bench::residentMiB() - before);
    }

    // A 1 MB answer.
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QString answer = QString::fromUtf8(file.readAll());
    QElapsedTimer timer;
    timer.start();
    double cpu = threadCpuMs();
    const auto blocks = MarkdownParser::parse(answer);
    std::printf("answer_parse_blocks_ms %.1f\n", ms(timer));
    qsizetype htmlBytes = 0;
    for (const MDBlock& block : blocks) {
        for (const QString& line : block.lines)
            htmlBytes += MarkdownInline::toRichText(line).size();
        if (block.kind != MDBlock::Kind::code)
            htmlBytes += MarkdownInline::toRichText(block.text).size();
    }
    std::printf("answer_blocks %zu\n", blocks.size());
    std::printf("answer_parse_serialise_ms %.1f (cpu %.1f)\n", ms(timer), threadCpuMs() - cpu);

    for (const char* ch : {"*", "["}) {
        const QString line = QString(QLatin1String(ch)).repeated(100000);
        timer.restart();
        const QString html = MarkdownInline::toRichText(line);
        std::printf("inline_100k_%s_ms %.2f\n", *ch == '*' ? "star" : "bracket", ms(timer));
    }

    NullDesktop desktop;
    timer.restart();
    cpu = threadCpuMs();
    MarkdownText view(desktop);
    view.setMarkdown(answer);
    std::printf("answer_build_widgets_ms %.1f (%d widgets)\n", ms(timer), int(view.findChildren<QWidget*>().size()));
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.setWidget(&view);
    scroll.resize(688, 720);
    scroll.show();
    QCoreApplication::processEvents();
    std::printf("answer_build_layout_ms %.1f\n", ms(timer));
    QImage image(688, 720, QImage::Format_ARGB32_Premultiplied);
    scroll.render(&image);
    std::printf("answer_build_layout_paint_ms %.1f (cpu %.1f)\n", ms(timer), threadCpuMs() - cpu);
    std::printf("answer_widgets_shown %d\n", int(view.findChildren<QWidget*>().size()));

    double worstFrame = 0;
    double worstFrameCpu = 0;
    for (int step = 0; step < 60; ++step) {
        timer.restart();
        cpu = threadCpuMs();
        scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum() * step / 60);
        scroll.render(&image);
        worstFrame = std::max(worstFrame, ms(timer));
        worstFrameCpu = std::max(worstFrameCpu, threadCpuMs() - cpu);
    }
    std::printf("answer_scroll_worst_frame_ms %.2f (cpu %.2f)\n", worstFrame, worstFrameCpu);
    scroll.takeWidget();
    return 0;
}

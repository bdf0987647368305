// The Notes section's costs, one run: a notes-library refresh over 5,000 archived runs (500 notes
// of 10 runs with 2 KB answers, written through the note store), and a 1 MB answer parsed and
// built into text documents as the answer's view builds them, and built, laid out and painted as
// a MarkdownText. Prints one line per
// figure; the script around it times jq and cmark on the same files.
//   tovi_notes_bench <work folder> <answer file> [answer-only]
// The note list, one process per list so that resident memory is its own: the Notes section
// over <count> generated notes, or stock Qt (a QListView over a QStringListModel behind a
// QSortFilterProxyModel filtering the same titles): time to open, keystroke to laid out and
// painted, resident memory, and for the section an archive change while it is shown.
//   tovi_notes_bench list <count> tovi|stock
#include "AppBenchPorts.hpp"
#include "NotesArchive.hpp"
#include "SearchBench.hpp"
#include "core/archive/DeliverableOpener.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/Clock.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/notes/ClaudeResume.hpp"
#include "core/notes/LaunchFailures.hpp"
#include "core/notes/MarkdownDocumentBuilder.hpp"
#include "core/notes/MarkdownParser.hpp"
#include "core/notes/NotesViewModel.hpp"
#include "core/ports/DesktopPort.hpp"
#include "core/ports/TerminalPort.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/app/GeneratedNoteArchive.hpp"
#include "widgets/notes/MarkdownText.hpp"
#include "widgets/notes/NotesView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>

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

// Generated note i, one a minute back from a fixed time.
NoteRecord generatedNote(int i)
{
    NoteRecord n;
    n.id = "0b5c7f6e-2d1a-4c8e-9f3b-" + std::to_string(100000000000 + i);
    n.title = "Note " + std::to_string(i) + ": fix the flaky upload test in the release pipeline";
    n.project = "project-" + std::to_string(i % 17);
    n.cwd = "/home/dev/Code/" + n.project;
    n.runCount = 1 + i % 4;
    n.lastExitCode = i % 9 == 0 ? 1 : 0;
    n.createdAt = n.updatedAt = SystemTime{std::chrono::seconds(1'800'000'000 - 60 * i)};
    return n;
}

// The answer view's colours in the light appearance.
MarkdownColors benchColors()
{
    QColor fill = Theme::textPrimary.resolve(ColorScheme::light);
    fill.setAlphaF(0.05f);
    return {Theme::textPrimary,
            Theme::textPrimary.resolve(ColorScheme::light),
            Theme::textSecondary.resolve(ColorScheme::light),
            Theme::textTertiary.resolve(ColorScheme::light),
            Theme::hairline.resolve(ColorScheme::light),
            Theme::hairlineStrong.resolve(ColorScheme::light),
            fill,
            Theme::ember.resolve(ColorScheme::light)};
}

bool isTextBlock(MDBlock::Kind kind) { return kind != MDBlock::Kind::code && kind != MDBlock::Kind::divider; }

// Run `serial` lands: a new note on top, another's title changes.
void land(tovi::app::testing::GeneratedNoteArchive& archive, int serial)
{
    NoteRecord top = generatedNote(-1 - serial);
    top.updatedAt = SystemTime{std::chrono::seconds(1'800'000'000 + serial)};
    archive.land(std::move(top), std::size_t(5 + serial));
}

class NoTerminal final : public TerminalPort {
public:
    tl::expected<void, QString> openTerminal(const QStringList&, const QString&) override
    {
        return tl::unexpected(QStringLiteral("no terminal in the benchmark"));
    }
};

class NoAlerts final : public AlertPort {
public:
    std::shared_ptr<AlertHandle> show(const AlertSpec&, std::function<void(int)>) override { return nullptr; }
};

// What a user types, then erases, in the search field.
const QString kTyped = QStringLiteral("note 1234");

int listBench(int count, bool stock)
{
    const char* who = stock ? "stock" : "tovi";
    Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
    tovi::app::testing::GeneratedNoteArchive archive(count, generatedNote);
    const double before = bench::residentMiB();
    if (stock) {
        QElapsedTimer timer;
        timer.start();
        QStringList titles;
        for (const NoteRecord& note : archive.listNotes())
            titles << QString::fromStdString(note.title);
        bench::StockSearchWindow stockWindow(titles);
        std::printf("%s_%d_open_ms %.1f\n", who, count, ms(timer));
        std::printf("%s_%d_resident_mb %.1f\n", who, count, bench::residentMiB());
        std::printf("%s_%d_added_mb %.1f\n", who, count, bench::residentMiB() - before);
        bench::typeAndErase(QStringLiteral("%1_%2").arg(QLatin1String(who)).arg(count).toUtf8().constData(), kTyped,
                            stockWindow.field(), stockWindow.window());
        return 0;
    }

    NotificationCenter notifications;
    AppEvents events(notifications);
    QThreadPool pool;
    SystemClock clock;
    NotesLibrary library(archive, events, clock, pool);
    {
        bool done = false;
        auto connection = QObject::connect(&library, &NotesLibrary::refreshed, &library, [&] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
    }
    QTemporaryDir dir;
    ArtifactStore artifacts(std::filesystem::path(dir.path().toStdString()) / "artifacts");
    NullDesktop desktop;
    AppNavigation nav;
    DeliverableOpener opener(artifacts, desktop, pool);
    NoTerminal terminal;
    NoAlerts alerts;
    LaunchFailures failures(alerts, [](LogLevel, const QString&, const QString&) {});
    ClaudeResume resume(terminal, failures, std::filesystem::path(dir.path().toStdString()) / "projects");
    QElapsedTimer timer;
    timer.start();
    NotesView view(NotesView::Services{library, nav, desktop, opener, resume, clock,
                                       [] { return QStringLiteral("claude"); }, QString()});
    view.resize(1080, 700);
    view.show();
    QCoreApplication::processEvents();
    view.repaint();
    std::printf("%s_%d_open_ms %.1f\n", who, count, ms(timer));
    // The selected note's detail arrives from the pool; let it land before measuring.
    while (!view.model().detail())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    std::printf("%s_%d_resident_mb %.1f\n", who, count, bench::residentMiB());
    std::printf("%s_%d_added_mb %.1f\n", who, count, bench::residentMiB() - before);
    bench::typeAndErase(QStringLiteral("%1_%2").arg(QLatin1String(who)).arg(count).toUtf8().constData(), kTyped,
                        view.searchField(), view);

    // Runs land while the section is shown: the GUI thread's share, from the publish to painted.
    double worst = 0;
    double total = 0;
    for (int serial = 0; serial < 10; ++serial) {
        land(archive, serial);
        bool published = false;
        double spent = 0;
        auto connection = QObject::connect(&library, &NotesLibrary::refreshed, &library, [&] { published = true; });
        library.refresh();
        while (!published) {
            QElapsedTimer slice;
            slice.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (published)
                spent = ms(slice); // the slice that published the list to the section
        }
        QObject::disconnect(connection);
        QElapsedTimer paint;
        paint.start();
        QCoreApplication::processEvents();
        view.repaint();
        spent += ms(paint);
        worst = std::max(worst, spent);
        total += spent;
    }
    std::printf("%s_%d_archive_change_mean_ms %.2f\n", who, count, total / 10);
    std::printf("%s_%d_archive_change_worst_ms %.2f\n", who, count, worst);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "list") {
        QApplication app(argc, argv);
        return listBench(std::atoi(argv[2]), std::string(argv[3]) == "stock");
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <work folder> <answer file> | list <count> tovi|stock\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path work = argv[1];

    // Library refresh (left out with a third argument "answer-only").
    if (argc < 4 || std::string(argv[3]) != "answer-only") {
        NotificationCenter notifications;
        ArtifactStore artifacts(work / "artifacts");
        NoteStore store(notifications, work / "notes", &artifacts);
        if (!std::filesystem::exists(work / "notes" / "index.json"))
            bench::writeNotesArchive(store, SystemTime{std::chrono::seconds(1'800'000'000)}, std::chrono::seconds(10));
        NoteStoreArchive archive(store);
        AppEvents events(notifications);
        QThreadPool pool;
        const double before = bench::residentMiB();
        SystemClock clock;
        NotesLibrary library(archive, events, clock, pool);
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
    const MarkdownColors colors = benchColors();
    qsizetype shown = 0;
    std::size_t documents = 0;
    for (std::size_t first = 0; first < blocks.size();) {
        if (!isTextBlock(blocks[first].kind)) {
            ++first;
            continue;
        }
        // One document per run of text blocks, as the answer's view builds them.
        QTextDocument document;
        {
            MarkdownDocumentBuilder builder(document, Font::tBody(), colors);
            for (; first < blocks.size() && isTextBlock(blocks[first].kind); ++first)
                builder.add(blocks[first]);
        }
        shown += document.characterCount();
        ++documents;
    }
    std::printf("answer_blocks %zu\n", blocks.size());
    std::printf("answer_documents %zu (%lld characters)\n", documents, static_cast<long long>(shown));
    std::printf("answer_parse_build_documents_ms %.1f (cpu %.1f)\n", ms(timer), threadCpuMs() - cpu);

    for (const char* ch : {"*", "["}) {
        MDBlock line;
        line.lines << QString(QLatin1String(ch)).repeated(100000);
        timer.restart();
        QTextDocument document;
        {
            MarkdownDocumentBuilder builder(document, Font::tBody(), colors);
            builder.add(line);
        }
        std::printf("inline_100k_%s_document_ms %.2f\n", *ch == '*' ? "star" : "bracket", ms(timer));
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

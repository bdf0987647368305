// Times the design system's hot paths offscreen, each beside a reference doing the same work the
// plain way, median of five rounds: 1,000 run rows built, laid out and painted (reference: rows
// of three stock QLabels), and 10,000 relative texts from the shared formatter (reference: the
// same steps with a new ICU formatter and calendar per text, which the shared ones avoid). Usage: tovi_design_bench
// (TOVI_BENCH_SPLITS=1 also prints the build, layout and paint times of every round).
#include "core/base/Clock.hpp"
#include "core/base/Fmt.hpp"
#include "core/design/Font.hpp"
#include "core/ports/DesktopPort.hpp"
#include "store/NoteStore.hpp"
#include "widgets/design/RunRow.hpp"
#include "widgets/style/Animations.hpp"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace {

using namespace tovi::app;

// Wall time and this thread's CPU time; on a shared, loaded machine the CPU time shows the work
// without the waiting for a core.
struct Times {
    double wallMs = 0;
    double cpuMs = 0;
};

// Starts both clocks when it is built, so a const Stopwatch declared at the top of a function
// times everything after it; elapsed can be read any number of times and never resets.
class Stopwatch {
public:
    Stopwatch()
    {
        m_wall.start();
        m_cpu = cpuNow();
    }
    // Wall nanoseconds over 1e6 give milliseconds, and cpuNow is in seconds, so the difference
    // times 1e3 is milliseconds too: 0.125 s of CPU reads as 125 ms.
    Times elapsed() const { return {double(m_wall.nsecsElapsed()) / 1e6, (cpuNow() - m_cpu) * 1e3}; }

private:
    // Only the calling thread's CPU time, so a Stopwatch's CPU figure means something only when
    // read on the thread that built it.
    static double cpuNow()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    QElapsedTimer m_wall;
    double m_cpu;
};

// Reports every request as done and opens nothing, so RunRow can be built without a desktop.
class NoDesktop final : public DesktopPort {
public:
    bool openUrl(const QUrl&) override { return true; }
    bool openFile(const QString&) override { return true; }
    void showItems(const QStringList&) override {}
    void showFolders(const QStringList&) override {}
};

// Pins the present to 1,800,000,000 seconds after the epoch in UTC, the instant entry() counts
// back from, so row ages are the same every round; timer callbacks are dropped and never run.
class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC); }
    std::chrono::milliseconds monotonic() const override { return {}; }
    TimerId startTimer(std::chrono::milliseconds, QObject*, std::function<void()>) override { return 1; }
    void cancelTimer(TimerId) override {}
};

// Varies the fields by i: an empty project for multiples of 3, exit code 1 for multiples of 7, a
// cost only for odd i, and a start 977 seconds further back per row; i = 21 gives an empty
// project, exit code 1, cost 0.21 and a duration of 3,877 ms.
tovi::NoteRunPair entry(int i)
{
    tovi::NoteRunPair e;
    e.note.id = "note-" + std::to_string(i);
    e.note.title = "Note number " + std::to_string(i) + ": tidy the release notes and keep the headings";
    e.run.id = "run-" + std::to_string(i);
    e.run.project = i % 3 ? "tovi" : "";
    e.run.exitCode = i % 7 ? 0 : 1;
    e.run.durationMs = 1000 + i * 137;
    e.run.costUsd = i % 2 ? std::optional<double>(0.01 * i) : std::nullopt;
    e.run.startedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 - i * 977));
    return e;
}

// Builds `count` rows with `make` in one column, lays it out at 720 wide and paints every row.
Times buildLayOutPaint(int count, const std::function<QWidget*(int)>& make)
{
    // Declared first so the returned times cover building, layout and painting; timer only feeds
    // the optional split lines.
    const Stopwatch stopwatch;
    QElapsedTimer timer;
    timer.start();
    // The column owns its layout and, once added, every row, so all are freed on return, after the
    // times are taken.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setSpacing(0);
    std::vector<QWidget*> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows.push_back(make(i));
        layout->addWidget(rows.back());
    }
    const double built = double(timer.nsecsElapsed()) / 1e6;
    // Width 720 and the height of the size hint make the column as tall as all rows stacked;
    // activate lays them out now rather than on a later event.
    column.resize(720, column.sizeHint().height());
    layout->activate();
    const double laidOut = double(timer.nsecsElapsed()) / 1e6;
    // Painted in bands of 2,000 pixels, as a scrolled list paints what it shows.
    constexpr int kBand = 2000;
    QImage canvas(720, kBand, QImage::Format_ARGB32_Premultiplied);
    // Each pass clears the canvas and renders the next 2,000-pixel slice of the column; a column
    // 5,300 tall is painted in slices from 0, 2,000 and 4,000.
    for (int top = 0; top < column.height(); top += kBand) {
        canvas.fill(Qt::white);
        column.render(&canvas, QPoint(), QRegion(0, top, 720, kBand));
    }
    if (qEnvironmentVariableIsSet("TOVI_BENCH_SPLITS"))
        std::printf("  built %.1f, laid out %.1f, painted %.1f ms\n", built, laidOut - built,
                    double(timer.nsecsElapsed()) / 1e6 - laidOut);
    return stopwatch.elapsed();
}

// The same arrangement as a run row from stock labels: title over project and a duration, and an
// age on the right; the duration and age are fixed texts, not taken from the entry.
QWidget* referenceRow(int i)
{
    const tovi::NoteRunPair e = entry(i);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 9, 12, 9);
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QString::fromStdString(e.note.title)));
    column->addWidget(new QLabel(QString::fromStdString(e.run.project) + QStringLiteral("  1m 5s")));
    layout->addLayout(column, 1);
    layout->addWidget(new QLabel(QStringLiteral("5 min. ago")));
    return row;
}

// Dates step back 613 seconds each, so 10,000 texts reach about 71 days into the past; total sums
// their lengths so each result is read.
Times relativeTexts(int count, bool shared)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const Stopwatch stopwatch;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const QDateTime date = now.addSecs(-qint64(i) * 613);
        if (shared) {
            total += size_t(Fmt::relative(date, now).size());
        } else {
            // The same steps with a formatter and a calendar built for each text.
            UErrorCode status = U_ZERO_ERROR;
            const icu::Locale locale("en_US");
            // Built inside the loop so each text pays for its own formatter and calendar, the cost
            // the shared formatter is compared against.
            icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                                     status);
            std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale,
                                                                                  status));
            // With the calendar at now, fieldDifference counts how many of each unit lie between
            // now and the date.
            calendar->setTime(UDate(now.toMSecsSinceEpoch()), status);
            double count = 0;
            URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
            const std::pair<UCalendarDateFields, URelativeDateTimeUnit> units[] = {
                {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
                {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
                {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
                {UCAL_SECOND, UDAT_REL_UNIT_SECOND}};
            // Fields run from years down to seconds and the first nonzero difference wins: a date
            // 613 seconds back has no year to hour difference, so it gives -10 minutes;
            // fieldDifference also moves the calendar by the difference it returns.
            for (const auto& [field, u] : units) {
                const int32_t n = calendar->fieldDifference(UDate(date.toMSecsSinceEpoch()), field, status);
                if (n != 0) {
                    count = n;
                    unit = u;
                    break;
                }
            }
            icu::UnicodeString text;
            formatter.formatNumeric(count, unit, text, status);
            total += size_t(text.length());
        }
    }
    // Reads total after the loop, so the formatted lengths are used.
    if (total == 0)
        std::fprintf(stderr, "no text\n");
    return stopwatch.elapsed();
}

// "wall / cpu" medians of the rounds.
std::string medians(const std::vector<Times>& rounds)
{
    // Expects at least one round; with five, index 5 / 2 = 2 is the middle of each sorted list,
    // and since wall and cpu are sorted apart the two medians may come from different rounds.
    std::vector<double> wall, cpu;
    for (const Times& t : rounds) {
        wall.push_back(t.wallMs);
        cpu.push_back(t.cpuMs);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms wall / %.1f ms cpu", wall[wall.size() / 2], cpu[cpu.size() / 2]);
    return text;
}

} // namespace

// setenv with overwrite 0 chooses the offscreen platform and an English locale only where the
// caller hasn't set them, and does so before QApplication reads them.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("LANG", "en_US.UTF-8", 0);
    QApplication app(argc, argv);
    // Fixed font families keep text layout the same from one machine to the next.
    Font::setFamiliesForTesting(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
    Animations::setOff(true);
    FixedClock clock;
    NoDesktop desktop;

    constexpr int kRounds = 5;
    std::vector<Times> rows, referenceRows, relative, referenceRelative;
    // Each round runs all four measures in turn, so over five rounds every measure sees the same
    // spread of machine load.
    for (int round = 0; round < kRounds; ++round) {
        // The row gets no parent; the column's layout takes it over when it is added.
        rows.push_back(buildLayOutPaint(1000, [&](int i) { return new RunRow(entry(i), clock, desktop, nullptr); }));
        referenceRows.push_back(buildLayOutPaint(1000, referenceRow));
        relative.push_back(relativeTexts(10'000, true));
        referenceRelative.push_back(relativeTexts(10'000, false));
    }
    std::printf("run rows (1,000 built, laid out, painted; target < 200 ms): %s; stock QLabel rows: %s\n",
                medians(rows).c_str(), medians(referenceRows).c_str());
    std::printf("relative texts (10,000, shared formatter; target < 50 ms): %s; new formatter each: %s\n",
                medians(relative).c_str(), medians(referenceRelative).c_str());
    return 0;
}

// The quick-send window's response view under a streaming answer: 10,000 "assistant" frames
// (about 2 MB of stream, 1.7 M characters of answer, a line break every fourth frame) fed through
// the model to the shown window offscreen in 16 KiB reads as the socket delivers them, the event
// loop run after each read so the appended text is laid out, scrolled and painted. Prints the
// total, the 99th percentile per frame and per read with its paint. Targets: under 2 s in total,
// under 16 ms per frame. Beside it, a paint after every frame, and a view that resets its whole
// text each frame (the first 1,000 frames only: it grows quadratically).
#include "AppBenchPorts.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/ports/HotKeyPort.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/server/DaemonEndpoint.hpp"
#include "widgets/quicksend/QuickSendWindow.hpp"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using tovi::bench::NoDaemon;
using tovi::bench::NoHotKey;

QByteArray frame(int i)
{
    // About 200 characters of text per frame; every fourth ends its paragraph.
    QByteArray text = "Line " + QByteArray::number(i)
                      + " of the answer, long enough to look like real prose from the tool, with a path like "
                        "src/app/QuickSend.cpp and a number 12345 and a little more text to fill it out.";
    text += (i % 4 == 3) ? "\\n" : " ";
    return R"(data: {"type":"assistant","message":{"content":[{"type":"text","text":")" + text + "\"}]}}\n\n";
}

struct Figures {
    double totalMs;
    double p99Ms;
    qsizetype characters;
};

template<typename Step>
Figures run(int frames, Step step)
{
    std::vector<double> times;
    times.reserve(std::size_t(frames));
    const auto begin = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        step(i);
        QApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    std::sort(times.begin(), times.end());
    return {total, times[std::size_t(double(times.size() - 1) * 0.99)], 0};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tovi::app::HttpClient http;
    NoDaemon daemon;
    NoHotKey hotKey;
    tovi::NotificationCenter notifications;
    tovi::app::AppEvents events{notifications};

    // The stream as the socket delivers it: 16 KiB reads, each ending wherever it falls.
    QByteArray stream;
    for (int i = 0; i < 10'000; ++i)
        stream += frame(i);
    constexpr qsizetype kRead = 16 * 1024;

    {
        tovi::app::QuickSend model(http, daemon, hotKey, events);
        tovi::app::QuickSendWindow window(model);
        window.show();
        QApplication::processEvents();
        std::vector<double> frameTimes;
        std::vector<double> turnTimes;
        int frames = 0;
        QObject::connect(&model, &tovi::app::QuickSend::responseChanged, &window, [&] { ++frames; });
        const auto begin = Clock::now();
        for (qsizetype at = 0; at < stream.size(); at += kRead) {
            const auto turn = Clock::now();
            const QByteArray read = stream.mid(at, kRead);
            // Each frame's own handling, timed by the response change it causes.
            auto last = Clock::now();
            QMetaObject::Connection timing = QObject::connect(&model, &tovi::app::QuickSend::responseChanged, &window, [&] {
                const auto now = Clock::now();
                frameTimes.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            });
            model.consumeStreamForTesting(read);
            QObject::disconnect(timing);
            QApplication::processEvents(); // layout, scroll and paint once per read
            turnTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - turn).count());
        }
        const double total = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        std::sort(frameTimes.begin(), frameTimes.end());
        std::sort(turnTimes.begin(), turnTimes.end());
        const auto p99 = [](const std::vector<double>& v) { return v[std::size_t(double(v.size() - 1) * 0.99)]; };
        const QScrollBar* bar = window.content()->responseView()->verticalScrollBar();
        std::printf("quick-send window, 16 KiB reads: %d frames, %lld characters: total %.0f ms (target < 2000), "
                    "p99 %.3f ms per frame, p99 %.2f ms per read with its paint (target < 16); scrolled to end: %s\n",
                    frames, static_cast<long long>(model.response().size()), total, p99(frameTimes), p99(turnTimes),
                    bar->value() == bar->maximum() ? "yes" : "no");
    }
    {
        // Worst case: a paint after every single frame.
        tovi::app::QuickSend model(http, daemon, hotKey, events);
        tovi::app::QuickSendWindow window(model);
        window.show();
        QApplication::processEvents();
        const Figures each = run(10'000, [&](int i) { model.consumeStreamForTesting(frame(i)); });
        std::printf("quick-send window, a paint after every frame: total %.0f ms, p99 %.2f ms per frame\n", each.totalMs,
                    each.p99Ms);
    }
    {
        // Reference: a plain view given the whole text again at every frame.
        tovi::app::QuickSend model(http, daemon, hotKey, events);
        QPlainTextEdit reference;
        reference.resize(500, 260);
        reference.show();
        const Figures reset = run(1'000, [&](int i) {
            model.consumeStreamForTesting(frame(i));
            reference.setPlainText(model.response());
            reference.verticalScrollBar()->setValue(reference.verticalScrollBar()->maximum());
        });
        std::printf("reference, whole text reset per frame (first 1000 frames only): total %.0f ms, p99 %.2f ms per frame\n",
                    reset.totalMs, reset.p99Ms);
    }
    return 0;
}

// Quick send's stream reading: 10,000 "assistant" frames (about 2 MB) through the line reader,
// the frame table and the frame handler, fed in 16 KiB chunks as a socket would deliver them.
// Prints the best of five runs in milliseconds. Target: under 50 ms. With a path argument the
// stream is also written there, for the reference tool in bench/quicksend_bench.sh.
#include "AppBenchPorts.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/ports/HotKeyPort.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/server/DaemonEndpoint.hpp"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

using tovi::bench::NoDaemon;
using tovi::bench::NoHotKey;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QByteArray body;
    for (int i = 0; i < 10'000; ++i) {
        body += "id: " + QByteArray::number(i + 1) + "\n";
        body +=
            R"(data: {"type":"assistant","session_id":"s-1","message":{"model":"m","content":[{"type":"text","text":"Line )"
            + QByteArray::number(i)
            + R"( of the answer, long enough to look like real prose from the tool."},{"type":"tool_use","name":"Read","input":{}}]}})"
            + "\n\n";
    }
    if (argc > 1)
        std::ofstream(argv[1], std::ios::binary).write(body.constData(), body.size());
    tovi::app::HttpClient http;
    NoDaemon endpoints;
    NoHotKey hotKeys;
    tovi::NotificationCenter notifications;
    tovi::app::AppEvents events{notifications};
    double best = 1e9;
    qsizetype answer = 0;
    for (int run = 0; run < 5; ++run) {
        tovi::app::QuickSend model(http, endpoints, hotKeys, events);
        const auto start = std::chrono::steady_clock::now();
        for (qsizetype offset = 0; offset < body.size(); offset += 16 * 1024)
            model.consumeStreamForTesting(body.mid(offset, 16 * 1024));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        answer = model.response().size();
    }
    std::printf("frames=10000 bytes=%lld answer_chars=%lld best_ms=%.2f\n", static_cast<long long>(body.size()),
                static_cast<long long>(answer), best);
    return 0;
}

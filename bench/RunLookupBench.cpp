// Finding a run by id in a large archive, one run: a note archive of <notes> notes (two runs
// each, 1 KB answers) is written straight to disk, then a note store on it is timed for
//   - the start-up pass (the run-id listing the artifact store's maintenance asks for);
//   - a look-up of an unknown run id and of a known old one (the last note of the index): median
//     and slowest of 20 each;
//   - recording a run of another note (what a run's "done" waits for) alone, and while 16
//     threads look up unknown run ids in a loop: median and slowest of 20 recordings each, and
//     the look-ups answered per second.
// Prints one "name value" line per figure.
//   tovi_run_lookup_bench <work folder> [notes, default 20000]
// Only writes the archive into <notes folder> and prints the id of its oldest run (for the HTTP
// part of bench/run_lookup_bench.sh):
//   tovi_run_lookup_bench --write-archive <notes folder> <notes>
#include "platform/NotificationCenter.hpp"
#include "store/NoteRecord.hpp"
#include "store/NoteStore.hpp"
#include "store/StoreJson.hpp"
#include "store/StoredNote.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tovi;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

NoteRun benchRun(const std::string& id, SystemTime startedAt)
{
    NoteRun run;
    run.id = id;
    run.prompt = "Summarise the change log of " + id;
    run.response = std::string(1024, 'r');
    run.project = "bench";
    run.cwd = "/home/bench/bench";
    run.exitCode = 0;
    run.startedAt = startedAt;
    run.durationMs = 1234;
    run.tools = {"Read", "Edit"};
    return run;
}

// Notes "note-00000" ... written directly, the most recently updated first in the index.
std::string writeArchive(const std::filesystem::path& root, int count)
{
    std::filesystem::create_directories(root);
    const SystemTime base = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())
                            - std::chrono::hours(24 * 365);
    nlohmann::json index = nlohmann::json::array();
    std::string oldestRun;
    for (int i = count - 1; i >= 0; --i) {
        char id[32];
        std::snprintf(id, sizeof id, "note-%05d", i);
        StoredNote note;
        note.id = id;
        note.title = std::string("Bench note ") + id;
        note.createdAt = base + std::chrono::minutes(i);
        note.updatedAt = note.createdAt + std::chrono::seconds(30);
        note.runs.push_back(benchRun(std::string(id) + "-run-a", note.createdAt));
        note.runs.push_back(benchRun(std::string(id) + "-run-b", note.createdAt + std::chrono::seconds(10)));
        writeFile(root / (std::string(id) + ".json"), storejson::dump(note.toJson()));
        NoteRecord row;
        row.id = id;
        row.title = note.title;
        row.project = "bench";
        row.cwd = "/home/bench/bench";
        row.createdAt = note.createdAt;
        row.updatedAt = note.updatedAt;
        row.runCount = 2;
        row.lastExitCode = 0;
        index.push_back(row.toJson());
        if (i == 0)
            oldestRun = std::string(id) + "-run-a";
    }
    writeFile(root / "index.json", storejson::dump(index));
    return oldestRun;
}

struct Figures {
    double median = 0;
    double slowest = 0;
};

template<typename F>
Figures timed(int rounds, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        f(i);
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

void print(const char* name, const Figures& f)
{
    std::printf("%s_median_ms %.3f\n%s_slowest_ms %.3f\n", name, f.median, name, f.slowest);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--write-archive") {
        std::printf("%s\n", writeArchive(argv[2], std::atoi(argv[3])).c_str());
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <work folder> [notes]\n", argv[0]);
        return 2;
    }
    const int count = argc == 3 ? std::atoi(argv[2]) : 20000;
    const std::filesystem::path root = std::filesystem::path(argv[1]) / "notes";
    const std::string knownRun = writeArchive(root, count);
    std::printf("notes %d\n", count);

    NotificationCenter notifications;
    NoteStore store(notifications, root);

    auto start = Clock::now();
    const auto ids = store.allRunIds();
    std::printf("startup_pass_ms %.1f\nstartup_pass_runs %zu\n", msSince(start), ids ? ids->size() : 0);

    print("unknown_lookup", timed(20, [&](int i) {
              if (store.run("no-such-run-" + std::to_string(i)))
                  std::abort();
          }));
    print("known_lookup", timed(20, [&](int) {
              if (!store.run(knownRun))
                  std::abort();
          }));

    const SystemTime now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    auto record = [&](int i) {
        if (!store.recordRun("bench-live", "",
                             benchRun("live-run-" + std::to_string(i) + "-" + std::to_string(rand()), now)))
            std::abort();
    };
    const Figures alone = timed(20, record);
    print("record_alone", alone);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> lookups{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&, c] {
            std::uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                if (store.run("unknown-" + std::to_string(c) + "-" + std::to_string(n++)))
                    std::abort();
                lookups.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    start = Clock::now();
    const Figures loaded = timed(20, record);
    const double seconds = msSince(start) / 1000.0;
    stop = true;
    for (auto& client : clients)
        client.join();
    print("record_with_16_lookup_loops", loaded);
    std::printf("record_delay_median_ms %.3f\nrecord_delay_slowest_ms %.3f\n", loaded.median - alone.median,
                loaded.slowest - alone.median);
    std::printf("lookups_per_second %.0f\n", static_cast<double>(lookups.load()) / seconds);
    return 0;
}

// Times ProjectIndex::rebuild() over an existing tree: prints the best wall time of N rebuilds.
// Usage: tovi_index_bench <root> <depth> <repeats>
#include "index/ProjectIndex.hpp"
#include "platform/ThreadTimer.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <root> <depth> <repeats>\n", argv[0]);
        return 2;
    }
    tovi::Config config;
    config.scanRoots = {argv[1]};
    config.scanDepth = std::atoll(argv[2]);
    const int repeats = std::atoi(argv[3]);
    tovi::ThreadTimer timer;
    tovi::ProjectIndex index(config, timer);
    // The index prints one line per rebuild; keep standard output for the result.
    const int savedOut = ::dup(STDOUT_FILENO);
    std::FILE* devNull = std::freopen("/dev/null", "w", stdout);
    (void)devNull;
    double best = 1e300;
    std::size_t count = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        count = index.rebuild();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ms);
    }
    std::fflush(stdout);
    ::dup2(savedOut, STDOUT_FILENO);
    std::printf("rebuild_ms=%.2f projects=%zu\n", best, count);
    return 0;
}

// Ingests one staging folder into an artifact store and prints the wall time and the peak
// resident memory of the process. Usage: tovi_store_ingest_bench <store root> <staging folder> [--no-sync]
#include "store/ArtifactStore.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--no-sync") != 0)) {
        std::fprintf(stderr, "usage: %s <store root> <staging folder> [--no-sync]\n", argv[0]);
        return 2;
    }
    tovi::ArtifactStore store{std::filesystem::path(argv[1])};
    if (argc == 4)
        store.setSyncBlobsForTesting(false);
    const auto start = std::chrono::steady_clock::now();
    const auto artifacts = store.ingest("BENCH-RUN", "bench", std::filesystem::path(argv[2]), "", "");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f artifacts=%zu maxrss_kib=%ld\n", seconds, artifacts.size(), usage.ru_maxrss);
    return 0;
}

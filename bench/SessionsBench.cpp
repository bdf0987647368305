// Times SessionsCatalog::enumerate() over an existing projects folder.
//   cold: no cache (the cache file is removed before each listing): every log is summarised and counted.
//   warm: the cache is loaded and current: one listing fills it, then each timed listing reads no log.
//   warm-file: like warm, but each timed listing starts from a new cache object that reads the file.
// Prints the best wall time of N listings. Usage: tovi_sessions_bench <projects> <cache file> <mode> <repeats>
#include "sessions/SessionsCatalog.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <projects> <cache file> cold|warm|warm-file <repeats>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path projects = argv[1], cacheFile = argv[2];
    const std::string mode = argv[3];
    const int repeats = std::atoi(argv[4]);
    auto cache = std::make_unique<tovi::SessionsCache>(cacheFile);
    if (mode != "cold")
        tovi::SessionsCatalog::enumerate(50, *cache, projects);
    double best = 1e300;
    std::size_t listed = 0;
    for (int i = 0; i < repeats; ++i) {
        if (mode == "cold") {
            std::filesystem::remove(cacheFile);
            cache = std::make_unique<tovi::SessionsCache>(cacheFile);
        }
        const auto start = std::chrono::steady_clock::now();
        if (mode == "warm-file")
            cache = std::make_unique<tovi::SessionsCache>(cacheFile);
        listed = tovi::SessionsCatalog::enumerate(1 << 30, *cache, projects).size();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ms);
    }
    std::printf("%s_ms=%.2f sessions=%zu\n", mode.c_str(), best, listed);
    return 0;
}

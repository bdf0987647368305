// Writes the application benchmark's archive into a data folder as `tovi` finds it there
// (<data folder>/notes, <data folder>/artifacts): the notes benchmark's 5,000 runs spread over
// the last 90 days (the newest half an hour ago), and one stored file for each of the newest
// 1,000 runs, ingested by the real artifact store at its run's time.
//   tovi_app_bench_archive <data folder>
#include "NotesArchive.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace tovi;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    constexpr int kArtifacts = 1000;
    const std::filesystem::path data = argv[1];
    NotificationCenter notifications;
    ArtifactStore artifacts(data / "artifacts");
    artifacts.setSyncBlobsForTesting(false);
    NoteStore notes(notifications, data / "notes", &artifacts);

    const std::chrono::seconds step(90 * 86400 / bench::kArchiveRuns);
    const auto now = std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
    const SystemTime first = now - bench::kArchiveRuns * step;
    bench::writeNotesArchive(notes, first, step, [&](int index, const std::string& noteId, const NoteRun& run) {
        if (index < bench::kArchiveRuns - kArtifacts)
            return;
        const std::filesystem::path staging = data / "staging" / run.id;
        std::filesystem::create_directories(staging);
        std::ofstream(staging / ("report-" + std::to_string(index) + ".md")) << "# Report " << index << "\n";
        artifacts.setClockForTesting([at = run.startedAt] { return at; });
        artifacts.ingest(run.id, noteId, staging, "", "");
    });
    std::filesystem::remove_all(data / "staging");
    std::printf("runs %zu artifacts %zu\n", notes.allRuns().size(), artifacts.allEntries().size());
    return 0;
}

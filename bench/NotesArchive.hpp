#pragma once
// The archive the notes and application benchmarks read: 5,000 runs, 500 notes of 10 runs with
// 2 KB answers over 20 projects, written through the note store. Run i (note i / 10) starts at
// `first` + i x `step`; `recorded` sees each run after it was written.
#include "store/NoteStore.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace tovi::bench {

inline constexpr int kArchiveNotes = 500;
inline constexpr int kArchiveRunsPerNote = 10;
inline constexpr int kArchiveRuns = kArchiveNotes * kArchiveRunsPerNote;

inline void writeNotesArchive(NoteStore& store, SystemTime first, std::chrono::seconds step,
                              const std::function<void(int index, const std::string& noteId, const NoteRun&)>& recorded = {})
{
    const std::string answer(2048, 'a');
    for (int n = 0; n < kArchiveNotes; ++n) {
        for (int r = 0; r < kArchiveRunsPerNote; ++r) {
            const int index = n * kArchiveRunsPerNote + r;
            NoteRun run;
            run.id = "run-" + std::to_string(n) + "-" + std::to_string(r);
            run.prompt = "Prompt of note " + std::to_string(n);
            run.response = answer;
            run.project = "project-" + std::to_string(n % 20);
            run.cwd = "/home/dev/" + run.project;
            run.startedAt = first + index * step;
            run.durationMs = 60000;
            run.costUsd = 0.01;
            run.tools = {"Read", "Edit", "Bash"};
            const std::string noteId = "note-" + std::to_string(n);
            (void)store.recordRun(noteId, "", run);
            if (recorded)
                recorded(index, noteId, run);
        }
    }
}

} // namespace tovi::bench

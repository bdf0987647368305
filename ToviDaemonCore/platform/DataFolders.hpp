#pragma once
// The parts of Tovi's data folder, each named once: the note archive, the run deliverables, the
// phones' uploads, the runs' git worktrees and the session listing's cache file. An immutable
// value built where a program is wired (from paths::dataFolder(); tests from a temporary folder)
// and handed to what keeps files there. Creates nothing.
#include <filesystem>

namespace tovi {

struct DataFolders {
    std::filesystem::path notes;         // one JSON file per note and their index
    std::filesystem::path artifacts;     // the deliverables store and the runs' staging folders
    std::filesystem::path uploads;       // files the phones send, one folder per note
    std::filesystem::path worktrees;     // one git worktree per run of a note in a repository
    std::filesystem::path sessionsCache; // a file: what the session listing learnt about each log

    // The parts below `root` ("notes", "artifacts", "uploads", "worktrees", "sessions-cache.json").
    static DataFolders under(const std::filesystem::path& root);

    bool operator==(const DataFolders&) const = default;
};

} // namespace tovi

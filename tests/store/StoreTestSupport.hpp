#pragma once
// Small builders shared by the store tests: fixed times, sample runs, file inspection.
#include "platform/Files.hpp"
#include "platform/Iso8601.hpp"
#include "store/NoteRun.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tovi::testing {

inline SystemTime at(const char* iso)
{
    auto time = parseIso8601(iso);
    if (!time)
        throw std::invalid_argument(iso);
    return *time;
}

// Every field given, as the archiving sink builds a run.
inline NoteRun fullRun()
{
    return NoteRun{
        .id = "run-1",
        .prompt = "Fix the build\nplease",
        .response = "Done.",
        .answer = "All fixed.",
        .project = "tovi",
        .cwd = "/home/u/tovi",
        .exitCode = 0,
        .startedAt = at("2026-01-31T09:05:00Z") + std::chrono::milliseconds(750),
        .durationMs = 1234,
        .costUsd = 0.0421,
        .tokens = 1500,
        .model = "claude-sonnet",
        .inputTokens = 10,
        .outputTokens = 20,
        .cacheReadTokens = 30,
        .cacheCreationTokens = 40,
        .tools = {"Bash", "Edit"},
        .sessionId = "sess-1",
        .artifacts = {Artifact{"report-md", "report.md", "file", "text/markdown; charset=utf-8", 12}},
    };
}

// Only the required fields; every optional absent and every count 0.
inline NoteRun minimalRun(std::string id = "run-2", SystemTime startedAt = at("2026-01-31T10:00:00Z"))
{
    NoteRun run;
    run.id = std::move(id);
    run.prompt = "\xC3\x9Cn\xC3\xAF"
                 "code \xE2\x9C\x93 and \"quotes\"";
    run.response = "";
    run.project = "other";
    run.cwd = "/tmp/other";
    run.exitCode = -1;
    run.startedAt = startedAt;
    run.durationMs = 0;
    return run;
}

inline std::string repeat(std::string_view piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// The copies moveAsideCorrupt() left of `name` in `folder` ("<name>.corrupt-...").
inline std::vector<std::filesystem::path> corruptCopies(const std::filesystem::path& folder, const std::string& name)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(name + ".corrupt-"))
            found.push_back(entry.path());
    }
    return found;
}

// A manifest damaged so that it reads but cannot be decoded, each way a test walks through;
// `damage` turns the intact manifest into the damaged bytes.
struct ManifestDamage {
    const char* name;
    std::function<std::string(const std::string& intact)> damage;
};

inline std::vector<ManifestDamage> undecodableManifests()
{
    return {
        {"cut short", [](const std::string&) { return std::string("[{\"broken\""); }},
        {"a row of the wrong shape", [](const std::string&) { return std::string("[{\"id\": 1}]"); }},
        {"a field renamed",
         [](const std::string& intact) {
             std::string damaged = intact;
             const std::size_t at = damaged.find("\"sha256\"");
             if (at != std::string::npos)
                 damaged.replace(at, 8, "\"sha999\"");
             return damaged;
         }},
    };
}

// The read faults a store is built with (fault()), changed while it lives by ScopedReadFault; none
// at first. Must outlive the store.
class ReadFaults {
public:
    files::ReadFault fault()
    {
        return [this](const std::filesystem::path& path) {
            std::lock_guard lock(m_mutex);
            return m_fault ? m_fault(path) : 0;
        };
    }
    void set(files::ReadFault fault)
    {
        std::lock_guard lock(m_mutex);
        m_fault = std::move(fault);
    }

private:
    std::mutex m_mutex;
    files::ReadFault m_fault;
};

// While alive, every read of `path` by the store built with `faults` fails with what `fault`
// answers for the attempt (1, 2, ...); 0 lets that attempt read the file.
class ScopedReadFault {
public:
    ScopedReadFault(ReadFaults& faults, std::filesystem::path path, std::function<int(int attempt)> fault)
        : m_faults(faults)
    {
        m_faults.set([path = std::move(path), fault = std::move(fault), attempts = 0](
                         const std::filesystem::path& read) mutable { return read == path ? fault(++attempts) : 0; });
    }
    ScopedReadFault(ReadFaults& faults, std::filesystem::path path, int error)
        : ScopedReadFault(faults, std::move(path), [error](int) { return error; })
    {
    }
    ~ScopedReadFault() { m_faults.set(nullptr); }
    ScopedReadFault(const ScopedReadFault&) = delete;
    ScopedReadFault& operator=(const ScopedReadFault&) = delete;

private:
    ReadFaults& m_faults;
};

inline mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace tovi::testing

#include "support/TestEnvironment.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace tovi::testing {

// Compares bytes with a golden file; on a mismatch the actual bytes are left beside the build
// (TOVI_TEST_BINARY_DIR) for inspection.
inline void expectMatchesFixture(const std::string& actual, const std::string& fixture)
{
    const std::string expected = readFile(fixturePath(fixture));
    if (actual == expected)
        return;
    const std::filesystem::path out = std::filesystem::path(TOVI_TEST_BINARY_DIR)
                                      / ("actual-" + std::filesystem::path(fixture).filename().string());
    std::ofstream(out, std::ios::binary) << actual;
    ADD_FAILURE() << fixture << " differs; actual bytes written to " << out << "\n" << actual;
}

} // namespace tovi::testing

#pragma once
// The head of every archived run's chain. It passes each event on, reads the tool's stream-json
// lines for the answer, cost, tokens, model, tools and session id, and when "done" arrives ingests
// the staging folder and diff into the artifact store, records the run's NoteRun in the note store
// and waits for that write, and only then passes "done" on (rewritten to carry the artifacts and
// the answer): a client that has read "done" finds the run archived. When the note store could not
// write the run, "done" also carries "archived": false (otherwise its members are exactly as
// before). Each deliverable that the ingest tried and could not store is named, with why, in a
// "stderr" event just before "done". finish() only passes on (it archives a run that never sent
// "done"). Threads: writeSSE() from two output threads at once, "done", finish() and
// setDiffPatch() from the termination thread. The lock is never held while
// the inner sink or a store is called; ingest and archive write block the calling thread.
#include "platform/Iso8601.hpp"
#include "run/SSESink.hpp"
#include "store/Artifact.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovi {

// The stores a run is archived into (the server's; tests pass stores on temporary folders). Both
// must outlive the run's archiving.
struct ArchiveStores {
    ArtifactStore& artifacts;
    NoteStore& notes;
};

class NoteArchivingSink final : public SSESink {
public:
    using Stores = ArchiveStores;

    NoteArchivingSink(std::shared_ptr<SSESink> inner, std::string runId, std::string noteId, std::string noteTitle,
                      std::string prompt, std::string project, std::string cwd, std::optional<std::string> artifactsDir,
                      Stores stores);

    void writeSSE(const std::optional<std::string>& event, const std::string& data) override;
    void finish() override;
    std::optional<RunArchiveFailure> archiveFailure() const override;

    // The worktree's diff, stored by the run's exit work before "done".
    void setDiffPatch(std::string diffPatch);

private:
    void readOutputLine(const std::string& line);
    void rewriteDone(const std::string& data);
    std::string answerText();
    std::vector<Artifact> buildArtifacts();
    // What the ingest of buildArtifacts() tried and could not store.
    std::vector<ArtifactStore::NotStored> notStored() const;
    // Records the run once; nullopt when it had been recorded before.
    std::optional<ArchiveWriteResult> archive(const std::vector<Artifact>& artifacts);

    const std::shared_ptr<SSESink> m_inner;
    const std::string m_runId;
    const std::string m_noteId;
    const std::string m_noteTitle;
    const std::string m_prompt;
    const std::string m_project;
    const std::string m_cwd;
    const std::optional<std::string> m_artifactsDir;
    const SystemTime m_startedAt;
    const std::chrono::steady_clock::time_point m_startedSteady;
    const Stores m_stores;

    mutable std::mutex m_lock; // guards every field below
    std::string m_lastAssistantText;
    std::optional<std::string> m_resultText;
    std::optional<std::int64_t> m_durationMs;
    std::optional<double> m_costUsd;
    std::optional<std::int64_t> m_tokens;
    std::optional<std::string> m_model;
    std::int64_t m_inputTokens = 0;
    std::int64_t m_outputTokens = 0;
    std::int64_t m_cacheReadTokens = 0;
    std::int64_t m_cacheCreationTokens = 0;
    std::vector<std::string> m_tools;
    std::int32_t m_exitCode = 0;
    std::optional<std::string> m_sessionId;
    std::string m_diffPatch;
    std::vector<Artifact> m_builtArtifacts;
    std::vector<ArtifactStore::NotStored> m_notStored;
    bool m_artifactsBuilt = false;
    bool m_archived = false;
    std::optional<std::string> m_archiveError; // the store's reason when recording failed
};

} // namespace tovi

#pragma once
// An archive of generated notes held in memory, newest first, for the Notes tests and benchmark:
// note i comes from the caller's `make(i)`; a note's detail has one run. land() changes the list
// as a landing run does. Header only, so the benchmark uses it without the test support library.
// Any thread (the library reads it on its pool).
#include "core/archive/NoteArchive.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tovi::app::testing {

class GeneratedNoteArchive final : public NoteArchive {
public:
    GeneratedNoteArchive(int count, const std::function<NoteRecord(int)>& make)
    {
        m_notes.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            m_notes.push_back(make(i));
    }

    // A run lands: `top` becomes the newest note and the title of the note at `edited` changes.
    void land(NoteRecord top, std::size_t edited)
    {
        std::lock_guard lock(m_mutex);
        m_notes[edited].title += " (edited)";
        m_notes.insert(m_notes.begin(), std::move(top));
    }

    std::vector<NoteRecord> listNotes() override
    {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }
    std::vector<NoteRunPair> recentRuns(std::int64_t) override { return {}; }
    std::optional<StoredNote> loadNote(const std::string& id) override
    {
        StoredNote note;
        note.id = id;
        note.title = id;
        NoteRun run;
        run.id = id + "-run";
        run.prompt = "Prompt";
        run.response = "Answer";
        note.runs.push_back(run);
        return note;
    }
    void deleteNote(const std::string&) override {}

private:
    std::mutex m_mutex;
    std::vector<NoteRecord> m_notes;
};

} // namespace tovi::app::testing

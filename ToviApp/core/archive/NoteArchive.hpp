#pragma once
// The archive operations the notes library needs, as a port: the app passes the daemon core's
// note store (NoteStoreArchive), tests wrap it to hold a read on a latch. Every call blocks on the
// store's queue and may be made from any thread except that queue's.
#include "store/NoteStore.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovi::app {

class NoteArchive {
public:
    virtual ~NoteArchive() = default;
    virtual std::vector<NoteRecord> listNotes() = 0;
    virtual std::vector<NoteRunPair> recentRuns(std::int64_t limit) = 0;
    virtual std::optional<StoredNote> loadNote(const std::string& id) = 0;
    // Posts "tovi.notes.changed" when done (the store does). A note that could not be removed is
    // logged by the store and stays in the archive, so the refresh that follows shows it again.
    virtual void deleteNote(const std::string& id) = 0;
};

// The archive on a NoteStore, which must outlive it.
class NoteStoreArchive final : public NoteArchive {
public:
    explicit NoteStoreArchive(NoteStore& store)
        : m_store(store)
    {
    }
    std::vector<NoteRecord> listNotes() override { return m_store.listNotes(); }
    std::vector<NoteRunPair> recentRuns(std::int64_t limit) override { return m_store.recentRuns(limit); }
    std::optional<StoredNote> loadNote(const std::string& id) override { return m_store.loadNote(id); }
    void deleteNote(const std::string& id) override { (void)m_store.deleteNote(id); }

private:
    NoteStore& m_store;
};

} // namespace tovi::app

#pragma once
// What the artifacts library reads and changes in the stores, as a port: the app passes the
// shared artifact and note stores (StoreArtifactSource), tests wrap them to hold a read on a
// latch. Every call blocks on a store's queue and may be made from any thread but that queue's.
#include "store/ArtifactManifestEntry.hpp"
#include "store/NoteRecord.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovi {
class ArtifactStore;
class NoteStore;
} // namespace tovi

namespace tovi::app {

class ArtifactSource {
public:
    virtual ~ArtifactSource() = default;
    virtual std::vector<ArtifactManifestEntry> allEntries() = 0;
    virtual std::vector<NoteRecord> listNotes() = 0;
    virtual void deleteArtifact(const std::string& runId, const std::string& artifactId) = 0;
    // The store's per-run link to the file, when the row and the file exist.
    virtual std::optional<std::filesystem::path> fileURL(const std::string& runId, const std::string& artifactId) = 0;
    // The folder every stored file lies in (the store's ".store").
    virtual std::filesystem::path contentRoot() = 0;
};

// The source on an artifact store and a note store, which must outlive it.
class StoreArtifactSource final : public ArtifactSource {
public:
    StoreArtifactSource(ArtifactStore& artifacts, NoteStore& notes);
    std::vector<ArtifactManifestEntry> allEntries() override;
    std::vector<NoteRecord> listNotes() override;
    void deleteArtifact(const std::string& runId, const std::string& artifactId) override;
    std::optional<std::filesystem::path> fileURL(const std::string& runId, const std::string& artifactId) override;
    std::filesystem::path contentRoot() override;

private:
    ArtifactStore& m_artifacts;
    NoteStore& m_notes;
};

} // namespace tovi::app

#include "core/archive/ArtifactSource.hpp"

#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"

namespace tovi::app {

StoreArtifactSource::StoreArtifactSource(ArtifactStore& artifacts, NoteStore& notes)
    : m_artifacts(artifacts)
    , m_notes(notes)
{
}

std::vector<ArtifactManifestEntry> StoreArtifactSource::allEntries() { return m_artifacts.allEntries(); }

std::vector<NoteRecord> StoreArtifactSource::listNotes() { return m_notes.listNotes(); }

void StoreArtifactSource::deleteArtifact(const std::string& runId, const std::string& artifactId)
{
    m_artifacts.deleteArtifact(runId, artifactId);
}

std::optional<std::filesystem::path> StoreArtifactSource::fileURL(const std::string& runId, const std::string& artifactId)
{
    return m_artifacts.fileURL(runId, artifactId);
}

std::filesystem::path StoreArtifactSource::contentRoot() { return m_artifacts.rootURL() / ".store"; }

} // namespace tovi::app

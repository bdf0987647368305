#pragma once
// Files one content into a run's link folder while hashing it with SHA-256, in fixed-size chunks
// (never the whole content in memory), then publishes that file as the blob named by its
// lower-case hex digest with a no-replace link. When a blob of that digest already exists the
// run's file becomes a link to it instead, so each content is stored once and an existing blob
// is never overwritten. Files are created read-only (0400). Not thread-safe: the artifact store
// uses one writer at a time on its queue.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class BlobWriter {
public:
    struct Result {
        std::string sha256;     // 64 lower-case hex digits
        std::int64_t size = 0;  // bytes of content
        bool published = false; // a blob of this digest exists and the run's file is a link to it
        bool stored = false;    // the run's file holds the content (false: it could not be written)
        int error = 0;          // errno of the failed write when not stored
    };

    // The blob folder must exist; without it nothing is published (contents are still hashed).
    explicit BlobWriter(const std::filesystem::path& blobsFolder);
    ~BlobWriter();
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    // Copies `source` from its start to its end into `name` in the folder `folderFd`
    // (replacing what was there). nullopt when reading failed, and nothing is left behind. When the
    // folder is unusable (folderFd < 0) or the copy cannot be written, the content is still hashed
    // and the result gives its digest and size, not stored and unpublished, with the error.
    // `knownSize` is the file's size when it was opened (fstat); reading still goes on to the end.
    std::optional<Result> storeFile(int source, std::int64_t knownSize, int folderFd, const std::string& name);
    std::optional<Result> storeBytes(std::string_view bytes, int folderFd, const std::string& name);

    static std::string sha256Hex(std::string_view bytes);

private:
    template<typename Fill>
    std::optional<Result> store(Fill&& fill, int folderFd, const std::string& name);

    int m_blobsFd = -1;
    std::vector<char> m_buffer;
};

} // namespace tovi

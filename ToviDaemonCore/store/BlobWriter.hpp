#pragma once
// Writes one content into the artifact store's blob folder while hashing it with SHA-256, in
// fixed-size chunks (never the whole content in memory), and publishes it under its lower-case hex
// digest with a no-replace link, so an existing blob is never overwritten. Published blobs are
// read-only (0400). Not thread-safe: the artifact store uses one writer at a time on its queue.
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
        bool created = false;   // this call published the blob (false: it was already there)
        bool published = false; // a blob of this digest exists afterwards
    };

    explicit BlobWriter(std::filesystem::path blobsFolder);
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    // Reads `fd` from its current offset to the end. nullopt when reading failed (nothing is left
    // behind); a content that could not be written still gives its digest and size, unpublished.
    std::optional<Result> storeFromFile(int fd);
    std::optional<Result> storeBytes(std::string_view bytes);

    // Copies a regular file to a new file `to` (replacing nothing) with `mode`. False on failure,
    // with no partial file left.
    bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode);

    static std::string sha256Hex(std::string_view bytes);

private:
    class Temp;
    template<typename Fill>
    std::optional<Result> store(Fill&& fill);
    bool publishNamed(const std::filesystem::path& temp, const std::filesystem::path& blob, Result& result);

    const std::filesystem::path m_blobs;
    std::vector<char> m_buffer;
};

} // namespace tovi

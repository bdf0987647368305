#pragma once
// Files one content into a run's link folder while hashing it with SHA-256, in fixed-size chunks
// (never the whole content in memory), then publishes that file as the blob named by its
// lower-case hex digest with a no-replace link. When a blob of that digest already exists the
// run's file becomes a link to it instead, so each content is stored once and an existing blob
// is never overwritten. Files are created read-only (0400). A copy that would not leave the
// reserve free is not started, and one whose write fails stops there: nothing of it is kept.
// Not thread-safe: the artifact store uses one writer at a time on its queue.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class BlobWriter {
public:
    // How copies reach the disk. An empty member uses the real call; tests stand in for a full or
    // failing disk with them.
    struct Disk {
        // Bytes an unprivileged writer may still put on the file system of the open folder
        // (statvfs: f_bavail * f_frsize); nullopt when that cannot be told (then no copy is refused).
        std::function<std::optional<std::uint64_t>(int folderFd)> freeBytes;
        // Writes all of `bytes` to `fd`: false, with errno set, at the first failed write.
        std::function<bool(int fd, std::string_view bytes)> write;
    };

    // Kept free beyond each copy for what follows it: the manifest and the note archive are
    // rewritten whole after the deliverables are stored.
    static constexpr std::uint64_t kReserveBytes = std::uint64_t{8} << 20;

    // Why a content was not stored.
    enum class Failure {
        none,
        noRoom, // its size and the reserve exceed the free space: the copy was not started
        read,   // reading the source failed
        write,  // creating, writing or closing the run's file failed
    };

    struct Result {
        std::string sha256;          // 64 lower-case hex digits, when stored
        std::int64_t size = 0;       // bytes of content; for noRoom the size that did not fit
        std::uint64_t freeBytes = 0; // for noRoom: the free space it was measured against
        bool published = false;      // a blob of this digest exists and the run's file is a link to it
        Failure failure = Failure::none;
        int error = 0; // errno of the failed call (read, write), 0 when none was told
        bool stored() const { return failure == Failure::none; }
    };

    // The blob folder must exist; without it nothing is published (contents are still stored in
    // the run's folder).
    explicit BlobWriter(const std::filesystem::path& blobsFolder, Disk disk = {});
    ~BlobWriter();
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    // Copies at most `knownSize` bytes (the size `source` had when it was opened, by fstat: a
    // sparse file's blocks say nothing) into `name` in the folder `folderFd`, replacing what was
    // there. A file that shrank since is stored as far as it goes; what it grew by is not read.
    // Nothing is left behind in the folder when the result is not stored.
    Result storeFile(int source, std::int64_t knownSize, int folderFd, const std::string& name);
    Result storeBytes(std::string_view bytes, int folderFd, const std::string& name);

    static std::string sha256Hex(std::string_view bytes);

private:
    template<typename Fill>
    Result store(std::int64_t size, Fill&& fill, int folderFd, const std::string& name);
    bool write(int fd, std::string_view bytes) const;

    int m_blobsFd = -1;
    const Disk m_disk;
    std::vector<char> m_buffer;
};

} // namespace tovi

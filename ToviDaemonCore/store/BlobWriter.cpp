#include "store/BlobWriter.hpp"

#include "platform/Files.hpp"
#include "platform/Uuid.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tovi {
namespace {

// A read or write runs in the kernel to its end before a woken event loop gets this processor
// (the kernel may not preempt it): parts of 64 KiB keep each such stretch to some microseconds.
constexpr std::size_t kChunkBytes = 64 << 10;

std::string hexDigest(const unsigned char* digest, unsigned length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 0x0f]);
    }
    return out;
}

struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    void update(const char* data, std::size_t size) { ok = ok && EVP_DigestUpdate(ctx.get(), data, size) == 1; }
    std::optional<std::string> finish()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
            return std::nullopt;
        return hexDigest(digest, length);
    }
};

// Creates `name` in the folder for writing, read-only once closed; an existing file there is
// replaced (it can only be a leftover of an earlier, interrupted ingest of the same run).
int createReadOnly(int folderFd, const std::string& name)
{
    if (folderFd < 0)
        return -1;
    int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0400);
    if (fd < 0 && errno == EEXIST && ::unlinkat(folderFd, name.c_str(), 0) == 0)
        fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0400);
    return fd;
}

// What an unprivileged writer may still put on the file system of `fd`.
std::optional<std::uint64_t> freeBytesOf(int fd)
{
    struct statvfs st {};
    if (fd < 0 || ::fstatvfs(fd, &st) != 0)
        return std::nullopt;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(st.f_bavail), static_cast<std::uint64_t>(st.f_frsize), &bytes))
        return UINT64_MAX;
    return bytes;
}

} // namespace

BlobWriter::BlobWriter(const std::filesystem::path& blobsFolder, Disk disk)
    : m_blobsFd(::open(blobsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    , m_disk(std::move(disk))
{
}

BlobWriter::~BlobWriter()
{
    if (m_blobsFd >= 0)
        ::close(m_blobsFd);
}

std::string BlobWriter::sha256Hex(std::string_view bytes)
{
    DigestContext digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finish().value_or(std::string());
}

bool BlobWriter::write(int fd, std::string_view bytes) const
{
    errno = 0;
    const bool written = m_disk.write ? m_disk.write(fd, bytes) : files::writeAll(fd, bytes);
    if (!written && errno == 0)
        errno = EIO;
    return written;
}

template<typename Fill>
BlobWriter::Result BlobWriter::store(std::int64_t size, Fill&& fill, int folderFd, const std::string& name)
{
    Result result;
    // The copy would fill the disk (a sparse file may claim far more than the disk holds): it is
    // not started, so the queue is not held for it and the manifest and archive still fit.
    const int spaceFd = folderFd >= 0 ? folderFd : m_blobsFd;
    const std::optional<std::uint64_t> free = m_disk.freeBytes ? m_disk.freeBytes(spaceFd) : freeBytesOf(spaceFd);
    if (free && (*free < kReserveBytes || static_cast<std::uint64_t>(size) > *free - kReserveBytes)) {
        result.failure = Failure::noRoom;
        result.size = size;
        result.freeBytes = *free;
        return result;
    }

    const int out = createReadOnly(folderFd, name);
    if (out < 0) {
        result.failure = Failure::write;
        result.error = folderFd < 0 ? ENOENT : errno;
        return result;
    }
    DigestContext digest;
    result.failure = fill(out, digest, result.size, result.error);
    if (::close(out) != 0 && result.stored()) {
        result.failure = Failure::write;
        result.error = errno;
    }
    std::optional<std::string> sha;
    if (result.stored() && !(sha = digest.finish()))
        result.failure = Failure::read; // the digest could not be taken: nothing names the copy
    if (!result.stored()) {
        ::unlinkat(folderFd, name.c_str(), 0); // never leave a partial copy
        return result;
    }
    result.sha256 = std::move(*sha);
    if (m_blobsFd < 0)
        return result;

    // Publish the run's file as the blob; link() never replaces, so a blob that exists wins.
    if (::linkat(folderFd, name.c_str(), m_blobsFd, result.sha256.c_str(), 0) == 0) {
        result.published = true;
        return result;
    }
    if (errno != EEXIST)
        return result; // the run keeps its own copy
    // Same content stored before: the run's file becomes a link to that blob. The swap is a
    // rename, so the name always holds the content, and a blob that cannot take one more link
    // leaves the run's own copy in place.
    const std::string temp = ".link-" + newUuidString();
    if (::linkat(m_blobsFd, result.sha256.c_str(), folderFd, temp.c_str(), 0) == 0) {
        if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0)
            result.published = true;
        else
            ::unlinkat(folderFd, temp.c_str(), 0);
    }
    return result;
}

BlobWriter::Result BlobWriter::storeFile(int source, std::int64_t knownSize, int folderFd, const std::string& name)
{
    if (m_buffer.size() < kChunkBytes)
        m_buffer.resize(kChunkBytes);
    return store(
        knownSize,
        [&](int out, DigestContext& digest, std::int64_t& size, int& error) {
            // What the file grew by after it was opened is not read: the free space was measured
            // against its size then.
            std::int64_t remaining = knownSize;
            while (remaining > 0) {
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(m_buffer.size(), static_cast<std::uint64_t>(remaining)));
                const ssize_t n = ::read(source, m_buffer.data(), want);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    error = errno;
                    return Failure::read;
                }
                if (n == 0)
                    break; // it shrank: stored as far as it goes
                const std::string_view chunk(m_buffer.data(), static_cast<std::size_t>(n));
                // A failed write ends the copy: nothing after it is read or hashed.
                if (!write(out, chunk)) {
                    error = errno;
                    return Failure::write;
                }
                digest.update(chunk.data(), chunk.size());
                size += n;
                remaining -= n;
            }
            return Failure::none;
        },
        folderFd, name);
}

BlobWriter::Result BlobWriter::storeBytes(std::string_view bytes, int folderFd, const std::string& name)
{
    return store(
        static_cast<std::int64_t>(bytes.size()),
        [&](int out, DigestContext& digest, std::int64_t& size, int& error) {
            if (!write(out, bytes)) {
                error = errno;
                return Failure::write;
            }
            digest.update(bytes.data(), bytes.size());
            size = static_cast<std::int64_t>(bytes.size());
            return Failure::none;
        },
        folderFd, name);
}

} // namespace tovi

#include "store/BlobWriter.hpp"

#include "platform/Files.hpp"
#include "platform/Uuid.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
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

} // namespace

BlobWriter::BlobWriter(const std::filesystem::path& blobsFolder)
    : m_blobsFd(::open(blobsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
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

template<typename Fill>
std::optional<BlobWriter::Result> BlobWriter::store(Fill&& fill, int folderFd, const std::string& name)
{
    int out = createReadOnly(folderFd, name);
    // The content is hashed to its end even when it cannot be written, so the caller still
    // learns its digest and size.
    bool written = out >= 0;
    DigestContext digest;
    Result result;
    if (!written)
        result.error = folderFd < 0 ? ENOENT : errno;
    const bool read = fill(out, digest, result.size, written);
    if (out >= 0 && !written && result.error == 0)
        result.error = errno ? errno : EIO;
    if (out >= 0) {
        const bool closed = ::close(out) == 0;
        if (!closed && written)
            result.error = errno;
        written = closed && written;
    }
    auto sha = read ? digest.finish() : std::nullopt;
    if (out >= 0 && (!sha || !written))
        ::unlinkat(folderFd, name.c_str(), 0); // never leave a partial copy
    if (!sha)
        return std::nullopt;
    result.sha256 = std::move(*sha);
    result.stored = written;
    if (!written || m_blobsFd < 0)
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

std::optional<BlobWriter::Result> BlobWriter::storeFile(int source, std::int64_t knownSize, int folderFd,
                                                        const std::string& name)
{
    if (m_buffer.size() < kChunkBytes)
        m_buffer.resize(kChunkBytes);
    return store(
        [&](int out, DigestContext& digest, std::int64_t& size, bool& written) {
            for (;;) {
                const ssize_t n = ::read(source, m_buffer.data(), m_buffer.size());
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                if (n == 0)
                    return digest.ok;
                digest.update(m_buffer.data(), static_cast<std::size_t>(n));
                written = written && files::writeAll(out, std::string_view(m_buffer.data(), static_cast<std::size_t>(n)));
                size += n;
                // A short read that reaches the size the file had when opened is its end: this spares
                // small files a second read. Any other short read goes on reading.
                if (static_cast<std::size_t>(n) < m_buffer.size() && size >= knownSize)
                    return digest.ok;
            }
        },
        folderFd, name);
}

std::optional<BlobWriter::Result> BlobWriter::storeBytes(std::string_view bytes, int folderFd, const std::string& name)
{
    return store(
        [&](int out, DigestContext& digest, std::int64_t& size, bool& written) {
            digest.update(bytes.data(), bytes.size());
            size = static_cast<std::int64_t>(bytes.size());
            written = written && files::writeAll(out, bytes);
            return digest.ok;
        },
        folderFd, name);
}

} // namespace tovi

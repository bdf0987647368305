#include "store/BlobWriter.hpp"

#include "platform/Files.hpp"
#include "platform/Uuid.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

// Anonymous temporary files need both O_TMPFILE support and /proc to link them; once either is
// found missing the writer uses named temporaries for the rest of the process.
std::atomic<bool> g_anonymousTemps{true};

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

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
    void update(const char* data, std::size_t size)
    {
        ok = ok && EVP_DigestUpdate(ctx.get(), data, size) == 1;
    }
    std::optional<std::string> finish()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
            return std::nullopt;
        return hexDigest(digest, length);
    }
};

} // namespace

BlobWriter::BlobWriter(std::filesystem::path blobsFolder)
    : m_blobs(std::move(blobsFolder))
{
}

std::string BlobWriter::sha256Hex(std::string_view bytes)
{
    DigestContext digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finish().value_or(std::string());
}

bool BlobWriter::publishNamed(const std::filesystem::path& temp, const std::filesystem::path& blob, Result& result)
{
    // link() never replaces: an existing blob of the same digest wins.
    if (::link(temp.c_str(), blob.c_str()) == 0) {
        result.created = result.published = true;
        return true;
    }
    if (errno == EEXIST) {
        result.published = true;
        return true;
    }
    return false;
}

template<typename Fill>
std::optional<BlobWriter::Result> BlobWriter::store(Fill&& fill)
{
    int fd = -1;
    std::filesystem::path named;
    if (g_anonymousTemps.load()) {
        fd = ::open(m_blobs.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0400);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            g_anonymousTemps = false;
    }
    if (fd < 0 && !g_anonymousTemps.load()) {
        named = m_blobs / (".tmp-" + newUuidString());
        fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
        if (fd < 0)
            named.clear();
    }
    auto discard = [&] {
        if (fd >= 0)
            ::close(fd);
        if (!named.empty())
            ::unlink(named.c_str());
    };

    // The content is hashed to the end even when the blob cannot be written, so the caller still
    // learns its digest and size.
    DigestContext digest;
    Result result;
    bool writable = fd >= 0;
    if (!fill(fd, digest, result.size, writable)) {
        discard();
        return std::nullopt;
    }
    auto sha = digest.finish();
    if (!sha) {
        discard();
        return std::nullopt;
    }
    result.sha256 = std::move(*sha);
    if (!writable || ::fchmod(fd, 0400) != 0) {
        discard();
        return result;
    }
    const std::filesystem::path blob = m_blobs / result.sha256;

    if (named.empty()) {
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, procPath, AT_FDCWD, blob.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            result.created = result.published = true;
        } else if (errno == EEXIST) {
            result.published = true;
        } else {
            // No /proc to name the anonymous file: copy what was written to a named temporary.
            g_anonymousTemps = false;
            named = m_blobs / (".tmp-" + newUuidString());
            const int out = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
            if (out < 0)
                named.clear();
            bool copied = out >= 0 && ::lseek(fd, 0, SEEK_SET) == 0;
            if (m_buffer.size() < kChunkBytes)
                m_buffer.resize(kChunkBytes);
            while (copied) {
                const ssize_t n = ::read(fd, m_buffer.data(), m_buffer.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    copied = n == 0;
                    break;
                }
                copied = writeAll(out, m_buffer.data(), static_cast<std::size_t>(n));
            }
            if (out >= 0)
                copied = ::close(out) == 0 && copied;
            if (copied)
                publishNamed(named, blob, result);
        }
    } else {
        publishNamed(named, blob, result);
    }
    discard();
    return result;
}

std::optional<BlobWriter::Result> BlobWriter::storeFromFile(int source)
{
    if (m_buffer.size() < kChunkBytes)
        m_buffer.resize(kChunkBytes);
    ::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
    return store([&](int out, DigestContext& digest, std::int64_t& size, bool& writable) {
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
            writable = writable && writeAll(out, m_buffer.data(), static_cast<std::size_t>(n));
            size += n;
        }
    });
}

std::optional<BlobWriter::Result> BlobWriter::storeBytes(std::string_view bytes)
{
    return store([&](int out, DigestContext& digest, std::int64_t& size, bool& writable) {
        digest.update(bytes.data(), bytes.size());
        size = static_cast<std::int64_t>(bytes.size());
        writable = writable && writeAll(out, bytes.data(), bytes.size());
        return digest.ok;
    });
}

bool BlobWriter::copyFile(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode)
{
    const int in = files::openRegularFileForReading(from);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    if (m_buffer.size() < kChunkBytes)
        m_buffer.resize(kChunkBytes);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, m_buffer.data(), m_buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(out, m_buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

} // namespace tovi

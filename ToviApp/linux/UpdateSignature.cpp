/*
 * Verifies Ed25519 signatures with OpenSSL against a public key given in base64. fromBase64 wraps
 * the EVP_PKEY in a shared Key, so copies of an UpdateSigningKey share one key. verifies and
 * verifiesFile both end in verifyBytes; verifiesFile first maps the file read-only.
 */
#include "linux/UpdateSignature.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi::app {
namespace {

bool verifyBytes(EVP_PKEY* key, const unsigned char* data, std::size_t size, const QByteArray& signature)
{
    // A signature of any other length is refused before OpenSSL is called.
    if (signature.size() != 64)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 is set up with no digest and no engine, and checked in one EVP_DigestVerify call;
    // only a return of exactly 1 counts as valid.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1)
        return false;
    // An empty message is passed as a valid pointer with size 0 instead of null.
    static const unsigned char kEmpty = 0;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<std::size_t>(signature.size()), size ? data : &kEmpty, size)
           == 1;
}

} // namespace

struct UpdateSigningKey::Key {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey{nullptr, &EVP_PKEY_free};
};

UpdateSigningKey::UpdateSigningKey(std::shared_ptr<Key> key)
    : m_key(std::move(key))
{
}

std::optional<UpdateSigningKey> UpdateSigningKey::fromBase64(const QString& base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Anything but strict base64 of exactly 32 bytes gives nothing.
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    auto key = std::make_shared<Key>();
    key->pkey.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), 32));
    // Bytes that OpenSSL does not accept as a key also give nothing.
    if (!key->pkey)
        return std::nullopt;
    return UpdateSigningKey(std::move(key));
}

bool UpdateSigningKey::verifies(const QByteArray& message, const QByteArray& signature) const
{
    return verifyBytes(m_key->pkey.get(), reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<std::size_t>(message.size()), signature);
}

bool UpdateSigningKey::verifiesFile(const std::filesystem::path& file, const QByteArray& signature) const
{
    // O_NOFOLLOW makes a symbolic link as the last path component fail to open, so it gives false.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info {};
    // Only regular files are checked; directories, devices and pipes give false.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // A zero-length mmap fails, so an empty file is verified directly as an empty message.
    if (size == 0) {
        ::close(fd);
        return verifyBytes(m_key->pkey.get(), nullptr, 0, signature);
    }
    // The mapping is private and read-only, and the descriptor can be closed at once because the
    // mapping keeps its own reference to the file.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return false;
    const bool ok = verifyBytes(m_key->pkey.get(), static_cast<const unsigned char*>(mapped), size, signature);
    ::munmap(mapped, size);
    return ok;
}

} // namespace tovi::app

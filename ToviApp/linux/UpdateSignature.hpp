#pragma once
// Ed25519 signatures of update packages (OpenSSL): the build's public key, given as base64 of the
// 32 raw key bytes, and the check of a downloaded file's exact bytes. The file is memory-mapped,
// not read into the heap: OpenSSL verifies Ed25519 over the whole message in one call. Blocking;
// any thread (the updater runs it on a worker).
#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

namespace tovi::app {

class UpdateSigningKey {
public:
    // Nothing unless `base64` decodes to exactly 32 bytes that OpenSSL takes as an Ed25519 key.
    static std::optional<UpdateSigningKey> fromBase64(const QString& base64);

    // True only when `signature` (64 bytes) signs exactly the bytes of the file.
    bool verifiesFile(const std::filesystem::path& file, const QByteArray& signature) const;
    bool verifies(const QByteArray& message, const QByteArray& signature) const;

private:
    struct Key;
    explicit UpdateSigningKey(std::shared_ptr<Key> key);
    std::shared_ptr<Key> m_key; // immutable after creation, so copies may verify on any thread
};

} // namespace tovi::app

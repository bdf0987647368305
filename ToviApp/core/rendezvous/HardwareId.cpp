/*
 * Derives the registration hardware id from a machine id file: it reads the whole file, keys an
 * HMAC-SHA256 with the trimmed first line and signs the fixed application id string, returning the
 * digest as lower-case hex.
 */
#include "core/rendezvous/HardwareId.hpp"

#include "platform/Text.hpp"
#include "platform/Trim.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <fstream>
#include <string>

namespace tovi::app {

std::optional<QString> hardwareId(const std::filesystem::path& machineIdFile)
{
    std::ifstream in(machineIdFile, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key(text::trimWhitespaceAndNewlines(text::firstLine(contents)));
    if (key.empty())
        return std::nullopt;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const char* message = kHardwareIdApplicationId;
    // Any failure gives no id rather than a partial digest; SHA-256 fills 32 bytes, which become
    // 64 hex digits.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message),
              std::strlen(message), digest, &length))
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

} // namespace tovi::app

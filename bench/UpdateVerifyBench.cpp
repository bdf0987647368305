// Verifying a signed update package: writes a package of the given size (default 100 MB) and
// its Ed25519 signature into a folder, then checks it as the updater does (memory-mapped, one
// OpenSSL call) on a worker thread while the main thread waits. Prints the time and the files,
// so bench/quicksend_bench.sh can time openssl on the same package.
#include "linux/UpdateSignature.hpp"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [megabytes]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 100;
    std::filesystem::create_directories(folder);

    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> keygen(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                       &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(keygen.get());
    EVP_PKEY_keygen(keygen.get(), &raw);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);

    QByteArray package(megabytes * 1000 * 1000, '\0');
    for (qsizetype i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>((i * 2654435761u) >> 24);
    std::ofstream(folder / "package.bin", std::ios::binary).write(package.constData(), package.size());

    QByteArray signature(64, '\0');
    std::size_t signatureSize = 64;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> signer(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(signer.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(signer.get(), reinterpret_cast<unsigned char*>(signature.data()), &signatureSize,
                   reinterpret_cast<const unsigned char*>(package.constData()), package.size());
    std::ofstream(folder / "package.sig", std::ios::binary).write(signature.constData(), 64);
    if (FILE* pem = std::fopen((folder / "public.pem").c_str(), "w")) {
        PEM_write_PUBKEY(pem, key.get());
        std::fclose(pem);
    }
    QByteArray publicKey(32, '\0');
    std::size_t publicSize = 32;
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &publicSize);
    package = QByteArray();

    const auto checker = tovi::app::UpdateSigningKey::fromBase64(QString::fromLatin1(publicKey.toBase64()));
    const auto start = std::chrono::steady_clock::now();
    const bool ok = QtConcurrent::run([&] { return checker->verifiesFile(folder / "package.bin", signature); }).result();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("package_mb=%ld verified=%s worker_ms=%.1f\n", megabytes, ok ? "yes" : "no", took.count());
    return ok ? 0 : 1;
}

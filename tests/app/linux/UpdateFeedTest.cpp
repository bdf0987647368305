// The update feed: allowed addresses, dotted versions, which releases are read and which one is
// offered; the Ed25519 check of a package's exact bytes.
#include "linux/UpdateFeed.hpp"
#include "app/updates/TestSigningKey.hpp"
#include "linux/UpdateSignature.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"

#include <QProcess>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// A well-formed signature: 64 bytes, base64-encoded; the first release below expects it decoded
// back to those bytes.
const QString kSig = QString::fromLatin1(QByteArray(64, 'S').toBase64());

// Builds one release element whose defaults are all valid (https url, length 10, kSig), so each
// case changes a single attribute. inner becomes the element's content.
QByteArray release(const QString& version, const QString& url = QStringLiteral("https://example.invalid/t.deb"),
                   const QString& length = QStringLiteral("10"), const QString& signature = kSig, const QString& inner = {})
{
    return QStringLiteral("<release version=\"%1\" url=\"%2\" length=\"%3\" signature=\"%4\">%5</release>")
        .arg(version, url, length, signature, inner)
        .toUtf8();
}

QByteArray feed(const QList<QByteArray>& releases)
{
    // join() with no separator puts the elements side by side inside one updates root.
    return "<?xml version=\"1.0\"?><updates>" + releases.join() + "</updates>";
}

TEST(UpdateFeed, AllowedAddresses)
{
    struct Case {
        const char* url;
        bool ok;
    };
    const Case kCases[] = {
        {"https://updates.example.invalid/feed.xml", true},
        {"http://127.0.0.1:8080/feed.xml", true},
        {"http://[::1]:8080/feed.xml", true},
        {"http://updates.example.invalid/feed.xml", false},
        {"http://10.0.0.1/feed.xml", false},
        {"ftp://example.invalid/feed.xml", false},
        {"file:///tmp/feed.xml", false},
        {"https://user:pw@example.invalid/f", false},
        {"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isAllowedUpdateUrl(QUrl(QString::fromLatin1(c.url))), c.ok);
    }
}

TEST(UpdateFeed, DottedVersionsCompareNumerically)
{
    // Parts compare as numbers, so 10 beats 9. Missing trailing parts count as zero, so 1.2 equals
    // 1.2.0.
    EXPECT_GT(compareDottedVersions("1.10", "1.9"), 0);
    EXPECT_EQ(compareDottedVersions("1.2", "1.2.0"), 0);
    EXPECT_LT(compareDottedVersions("0.9.9", "1.0"), 0);
    // Empty parts, non-digits, a sign, a leading v or a leading space each make the parse yield
    // nothing.
    for (const char* bad : {"", "1.", ".1", "1..2", "1.2b", "v1", "1.-2", " 1"})
        EXPECT_FALSE(parseDottedVersion(QString::fromLatin1(bad))) << bad;
}

TEST(UpdateFeed, ReadsWellFormedReleasesAndSkipsMalformedOnes)
{
    // Of these seven, only 1.1.0 and 1.6.0 should survive; each of the others is dropped on its
    // own, without failing the whole feed.
    const QByteArray xml = feed({
        release("1.1.0", "https://example.invalid/tovi-1.1.0.deb", "42", kSig,
                "<description> Faster. </description><notes-url>https://example.invalid/n.html</notes-url>"),
        release("not.a.version"),
        release("1.2.0", "http://example.invalid/t.deb"),
        release("1.3.0", "https://example.invalid/t.deb", "0"),
        release("1.4.0", "https://example.invalid/t.deb", "-5"),
        release("1.5.0", "https://example.invalid/t.deb", "10", "c2hvcnQ="),
        release("1.6.0", "https://example.invalid/t.deb", "10", kSig, "<notes-url>http://example.invalid/n</notes-url>"),
    });
    const UpdateFeedResult result = parseUpdateFeed(xml);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.releases.size(), 2);
    const UpdateRelease& first = result.releases[0];
    EXPECT_EQ(first.version, "1.1.0");
    EXPECT_EQ(first.length, 42u);
    EXPECT_EQ(first.signature, QByteArray(64, 'S'));
    // The description comes back with its surrounding spaces trimmed.
    EXPECT_EQ(first.description, QStringLiteral("Faster."));
    EXPECT_EQ(first.notesUrl, QUrl("https://example.invalid/n.html"));
    EXPECT_EQ(result.releases[1].version, "1.6.0");
    EXPECT_FALSE(result.releases[1].notesUrl); // an http notes address is not followed
}

TEST(UpdateFeed, BrokenDocumentsAreErrors)
{
    // Empty input, non-XML text, a wrong root, an unclosed document and mismatched tags each give
    // an error and no releases at all.
    for (const char* bad : {"", "not xml", "<other/>", "<updates><release version=\"1\"", "<updates></other>"}) {
        SCOPED_TRACE(bad);
        const UpdateFeedResult result = parseUpdateFeed(bad);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.releases.isEmpty());
    }
}

TEST(UpdateFeed, OffersTheHighestNewerReleaseNotSkipped)
{
    const QList<UpdateRelease> releases =
        parseUpdateFeed(feed({release("1.2.0"), release("1.10.0"), release("1.9.9"), release("0.9.0")})).releases;
    // 1.10.0 is the highest by number, though 1.9.9 would win a text comparison.
    EXPECT_EQ(newestRelease(releases, "1.0.0")->version, "1.10.0");
    // The third argument names a skipped version; the next highest newer one is offered instead.
    EXPECT_EQ(newestRelease(releases, "1.0.0", "1.10.0")->version, "1.9.9");
    // Nothing newer than the current version means no offer; 2.0 lies above every release.
    EXPECT_FALSE(newestRelease(releases, "1.10.0"));
    EXPECT_FALSE(newestRelease(releases, "2.0"));
}

TEST(UpdateSignature, KeyMustBe32ByteEd25519)
{
    testing::TestSigningKey pair;
    // The test key's public half, base64 of the 32 raw bytes, is accepted.
    EXPECT_TRUE(UpdateSigningKey::fromBase64(pair.publicKeyBase64()));
    // Empty text, a text placeholder, 31 or 33 bytes, and text that is not base64 are all refused.
    for (const QString& bad : {QString(), QStringLiteral("PLACEHOLDER-update-signing-public-key"),
                               QString::fromLatin1(QByteArray(31, 'k').toBase64()),
                               QString::fromLatin1(QByteArray(33, 'k').toBase64()), QStringLiteral("!!!!")})
        EXPECT_FALSE(UpdateSigningKey::fromBase64(bad)) << bad.toStdString();
}

TEST(UpdateSignature, VerifiesExactFileBytesOnly)
{
    testing::TestSigningKey pair;
    const UpdateSigningKey key = *UpdateSigningKey::fromBase64(pair.publicKeyBase64());
    tovi::testing::TempDir dir;
    const QByteArray package(100'000, 'p');
    tovi::testing::writeFile(dir / "pkg", package.toStdString());
    const QByteArray signature = pair.sign(package);
    EXPECT_TRUE(key.verifiesFile(dir / "pkg", signature));

    QByteArray flipped = package;
    // A single byte changed in the middle must break verification.
    flipped[5000] = 'q';
    tovi::testing::writeFile(dir / "flipped", flipped.toStdString());
    EXPECT_FALSE(key.verifiesFile(dir / "flipped", signature));
    // A file one byte short must fail as well, so the check covers the whole file.
    tovi::testing::writeFile(dir / "short", package.left(99'999).toStdString());
    EXPECT_FALSE(key.verifiesFile(dir / "short", signature));
    EXPECT_FALSE(key.verifiesFile(dir / "missing", signature));
    testing::TestSigningKey other;
    // A signature from another key fails, and so does a signature cut to 63 bytes.
    EXPECT_FALSE(key.verifiesFile(dir / "pkg", other.sign(package)));
    EXPECT_FALSE(key.verifiesFile(dir / "pkg", signature.left(63)));

    tovi::testing::writeFile(dir / "empty", "");
    // An empty file still verifies against a signature over the empty byte string.
    EXPECT_TRUE(key.verifiesFile(dir / "empty", pair.sign(QByteArray())));
}

// The key pair and signature made with the openssl commands the README gives are what the
// updater accepts.
TEST(UpdateSignature, AcceptsKeysAndSignaturesFromTheOpensslCommandLine)
{
    tovi::testing::TempDir dir;
    // Runs a command with /bin/sh in the temporary folder and returns its trimmed standard output.
    // Failures are recorded with EXPECT, so the test goes on.
    const auto shell = [&](const QString& command) {
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        EXPECT_TRUE(process.waitForFinished(tovi::testing::kPatienceMs));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    };
    tovi::testing::writeFile(dir / "tovi-1.4.0.deb", std::string(5000, 'd'));
    shell(QStringLiteral("openssl genpkey -algorithm ed25519 -out signing.pem"));
    const QString publicKey = shell(
        QStringLiteral("openssl pkey -in signing.pem -pubout -outform DER | tail -c 32 | base64"));
    const QString signature = shell(
        QStringLiteral("openssl pkeyutl -sign -inkey signing.pem -rawin -in tovi-1.4.0.deb | base64 -w0"));
    const std::optional<UpdateSigningKey> key = UpdateSigningKey::fromBase64(publicKey);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->verifiesFile(dir / "tovi-1.4.0.deb", QByteArray::fromBase64(signature.toLatin1())));
}

} // namespace
} // namespace tovi::app

/*
 * Parses an XML update feed into validated releases and picks the one to offer. parseUpdateFeed
 * walks the root <updates> element and hands each <release> to readRelease. readRelease checks the
 * version with parseDottedVersion, the address with isAllowedUpdateUrl, and the length and
 * signature, and drops the release if any check fails. newestRelease then compares versions with
 * compareDottedVersions against the running version and an optional skipped one.
 */
#include "linux/UpdateFeed.hpp"

#include <QHostAddress>
#include <QXmlStreamReader>

namespace tovi::app {
namespace {

std::optional<std::uint64_t> parseLength(const QString& text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // Only a positive decimal count is accepted: "123" gives 123, while "0", "+5" and "abc" give
    // nothing.
    if (!ok || value == 0 || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

std::optional<QByteArray> parseSignature(const QString& text)
{
    // Strict base64 after trimming, which must decode to exactly 64 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return std::nullopt;
    return decoded.decoded;
}

// Reads one <release> element (the reader is on its start); nothing when it is malformed.
std::optional<UpdateRelease> readRelease(QXmlStreamReader& xml)
{
    // Attributes are read first, since the child loop moves the reader past the start element.
    const QXmlStreamAttributes attributes = xml.attributes();
    UpdateRelease release;
    release.version = attributes.value(QLatin1String("version")).toString().trimmed();
    release.url = QUrl(attributes.value(QLatin1String("url")).toString().trimmed(), QUrl::StrictMode);
    const std::optional<std::uint64_t> length = parseLength(attributes.value(QLatin1String("length")).toString());
    const std::optional<QByteArray> signature = parseSignature(attributes.value(QLatin1String("signature")).toString());
    // Children are read up to the release's end tag, and unknown ones are skipped, so the reader
    // stays at the right depth. A description keeps the text of its nested elements.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("description"))
            release.description = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (xml.name() == QLatin1String("notes-url")) {
            const QUrl notes(xml.readElementText().trimmed(), QUrl::StrictMode);
            // A notes address that fails the rule is dropped on its own, and the release is kept.
            if (isAllowedUpdateUrl(notes))
                release.notesUrl = notes;
        } else
            xml.skipCurrentElement();
    }
    // The checks come after the children are consumed, so even a rejected release leaves the
    // reader at </release> and the caller's loop continues with the next sibling.
    if (!parseDottedVersion(release.version) || !isAllowedUpdateUrl(release.url) || !length || !signature)
        return std::nullopt;
    release.length = *length;
    release.signature = *signature;
    return release;
}

} // namespace

bool isAllowedUpdateUrl(const QUrl& url)
{
    // A URL without a host, or with user information such as user:pass@, is refused.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

std::optional<QList<std::uint64_t>> parseDottedVersion(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<std::uint64_t> parts;
    for (const QString& piece : text.split(QLatin1Char('.'))) {
        // At most 18 digits per piece keeps each value below 10^18, well inside uint64. Empty
        // pieces reject "1..2", "1." and ".1".
        if (piece.isEmpty() || piece.size() > 18)
            return std::nullopt;
        // Only ASCII digits are allowed, so "1.2-beta" and " 1.2" fail.
        for (const QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        parts.append(piece.toULongLong());
    }
    return parts;
}

int compareDottedVersions(const QString& a, const QString& b)
{
    // A version that does not parse compares as an empty list, that is as all zeros, so "abc"
    // equals "0".
    const QList<std::uint64_t> left = parseDottedVersion(a).value_or(QList<std::uint64_t>{});
    const QList<std::uint64_t> right = parseDottedVersion(b).value_or(QList<std::uint64_t>{});
    // The shorter list is padded with zeros: "1.2" against "1.2.0" gives 0, and "1.2" against
    // "1.10" gives -1, since 2 < 10.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::uint64_t l = i < left.size() ? left[i] : 0;
        const std::uint64_t r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

UpdateFeedResult parseUpdateFeed(const QByteArray& bytes)
{
    UpdateFeedResult result;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("updates")) {
        // Malformed XML reports the reader's own message; well-formed XML with another root gets
        // the fixed text.
        result.error = xml.hasError() ? xml.errorString() : QStringLiteral("no <updates> element");
        return result;
    }
    while (xml.readNextStartElement()) {
        // Non-release elements at the top level are skipped whole.
        if (xml.name() != QLatin1String("release")) {
            xml.skipCurrentElement();
            continue;
        }
        if (std::optional<UpdateRelease> release = readRelease(xml))
            result.releases.append(std::move(*release));
    }
    // An XML error anywhere discards every release read so far, so a truncated feed yields an
    // error and no releases rather than a partial list.
    if (xml.hasError()) {
        result.releases.clear();
        result.error = xml.errorString();
    }
    return result;
}

std::optional<UpdateRelease> newestRelease(const QList<UpdateRelease>& releases, const QString& current,
                                           const QString& skipped)
{
    std::optional<UpdateRelease> best;
    for (const UpdateRelease& release : releases) {
        // Only versions strictly newer than current qualify.
        if (compareDottedVersions(release.version, current) <= 0)
            continue;
        // The skipped version counts only when it is non-empty and parses. Equal versions are then
        // excluded, including "1.4" against a skipped "1.4.0".
        if (!skipped.isEmpty() && parseDottedVersion(skipped) && compareDottedVersions(release.version, skipped) == 0)
            continue;
        // Only a strictly greater version replaces the best, so among equal versions the first in
        // feed order wins.
        if (!best || compareDottedVersions(release.version, best->version) > 0)
            best = release;
    }
    return best;
}

} // namespace tovi::app

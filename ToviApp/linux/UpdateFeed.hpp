#pragma once
// The signed update feed: XML of the form
//   <updates><release version="1.4.0" url="https://…/tovi-1.4.0.deb" length="123" signature="base64">
//     <description>…</description><notes-url>https://…</notes-url></release>…</updates>
// Which addresses it may name (https, or http on loopback for tests), how dotted versions
// compare, and which release is offered. Pure functions; any thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace tovi::app {

struct UpdateRelease {
    QString version;
    QUrl url;
    std::uint64_t length = 0;
    QByteArray signature; // 64 raw bytes
    std::optional<QString> description;
    std::optional<QUrl> notesUrl;
};

struct UpdateFeedResult {
    QList<UpdateRelease> releases; // well-formed releases in feed order
    QString error;                 // not empty: the document itself could not be read
};

// https anywhere, http only to a loopback host.
bool isAllowedUpdateUrl(const QUrl& url);
// Numeric dotted versions ("1", "1.2.10"); nothing for anything else.
std::optional<QList<std::uint64_t>> parseDottedVersion(const QString& text);
// <0, 0, >0 as a is older, equal, newer than b (missing components count 0). Both must parse.
int compareDottedVersions(const QString& a, const QString& b);
// Reads the feed; releases with a bad version, address, length or signature are skipped.
UpdateFeedResult parseUpdateFeed(const QByteArray& xml);
// The highest release newer than `current` and not `skipped`; nothing when none is.
std::optional<UpdateRelease> newestRelease(const QList<UpdateRelease>& releases, const QString& current,
                                           const QString& skipped = {});

} // namespace tovi::app

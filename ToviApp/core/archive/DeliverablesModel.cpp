/*
 * Pure helpers for the Deliverables section: the kind tabs' strings, lower-cased search keys,
 * index filtering by tab and query, the panel choice, and the header, row and dialog texts.
 * searchKeys() runs once over the items so that filtered() only compares on each keystroke. The
 * indices it returns point into that same items vector, in its order.
 */
#include "core/archive/DeliverablesModel.hpp"

#include "core/archive/ArchiveTime.hpp"
#include "core/archive/RunTimelineModel.hpp"
#include "core/base/FileSize.hpp"

#include <QHash>

namespace tovi::app::DeliverablesModel {

QString rawValue(KindFilter kind)
{
    // Every enumerator has a case; the empty fallback is only reached by a value outside the enum.
    switch (kind) {
    case KindFilter::all:
        return QStringLiteral("all");
    case KindFilter::file:
        return QStringLiteral("file");
    case KindFilter::image:
        return QStringLiteral("image");
    case KindFilter::html:
        return QStringLiteral("html");
    case KindFilter::diff:
        return QStringLiteral("diff");
    }
    return {};
}

QString tabLabel(KindFilter kind)
{
    switch (kind) {
    case KindFilter::all:
        return QStringLiteral("All");
    case KindFilter::file:
        return QStringLiteral("Files");
    case KindFilter::image:
        return QStringLiteral("Images");
    case KindFilter::html:
        return QStringLiteral("Pages");
    case KindFilter::diff:
        return QStringLiteral("Diffs");
    }
    return {};
}

std::vector<SearchKey> searchKeys(const std::vector<ArtifactsLibrary::Item>& items)
{
    std::vector<SearchKey> keys;
    keys.reserve(items.size());
    // Titles and kinds repeat across rows: lower-case each once and share the text.
    QHash<QString, QString> lowerTitles;
    QHash<QString, QString> kinds;
    for (const ArtifactsLibrary::Item& item : items) {
        // On a hit the already lower-cased QString is reused, so equal titles share one implicitly
        // shared buffer instead of lower-casing again.
        auto title = lowerTitles.constFind(item.noteTitle);
        if (title == lowerTitles.constEnd())
            title = lowerTitles.insert(item.noteTitle, item.noteTitle.toLower());
        const QString kindText = QString::fromStdString(item.entry.kind);
        auto kind = kinds.constFind(kindText);
        if (kind == kinds.constEnd())
            kind = kinds.insert(kindText, kindText);
        keys.push_back({QString::fromStdString(item.entry.name).toLower(), *title, *kind});
    }
    return keys;
}

std::vector<int> filtered(const std::vector<SearchKey>& keys, KindFilter kind, const QString& query)
{
    // The query is lower-cased once here; an empty query passes every item of the tab. Example:
    // query "Rep" on the image tab keeps an image named "report.png", since "report.png" contains
    // "rep".
    const QString needle = query.toLower();
    const QString raw = rawValue(kind);
    std::vector<int> out;
    out.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SearchKey& key = keys[i];
        // The tab is checked before the text, so items of another kind never reach the contains()
        // calls.
        if (kind != KindFilter::all && key.kind != raw)
            continue;
        if (!needle.isEmpty() && !key.name.contains(needle) && !key.title.contains(needle))
            continue;
        out.push_back(int(i));
    }
    return out;
}

Content content(std::size_t itemCount, std::size_t filteredCount)
{
    // An empty library takes precedence over no matches: 0 items gives noDeliverables, while 3
    // items with 0 matches gives nothingMatches.
    if (itemCount == 0)
        return Content::noDeliverables;
    return filteredCount == 0 ? Content::nothingMatches : Content::list;
}

QString subtitle(std::size_t itemCount, std::int64_t totalBytes)
{
    // The plural "s" is dropped only for exactly 1, so 0 reads "0 artifacts".
    return QString::number(itemCount) + QStringLiteral(" artifact") + (itemCount == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" · ") + fileByteCount(totalBytes) + QStringLiteral(" stored");
}

QString kindSymbol(const std::string& kind) { return RunTimelineModel::kindIcon(kind); }

QString metaText(const ArtifactManifestEntry& entry, const QTimeZone& zone, const QLocale& locale)
{
    // The creation time is moved into `zone` before formatting, so the day shown is the day in
    // that zone.
    const QDateTime created = toDateTime(entry.createdAt).toTimeZone(zone);
    return QString::fromStdString(entry.kind) + QStringLiteral(" · ") + fileByteCount(entry.size) + QStringLiteral(" · ")
           + locale.toString(created, QStringLiteral("d MMM"));
}

QString deleteTitle(const std::optional<ArtifactsLibrary::Item>& pending)
{
    if (!pending)
        return QStringLiteral("Delete artifact?");
    // The name goes between curly quotes, as plain text.
    return QStringLiteral("Delete \u201c") + QString::fromStdString(pending->entry.name) + QStringLiteral("\u201d?");
}

} // namespace tovi::app::DeliverablesModel

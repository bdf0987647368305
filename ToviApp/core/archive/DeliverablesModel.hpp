#pragma once
// The Deliverables section's decisions, kept out of the widgets: the kind tabs, the search over
// file name and note title, which panel shows, the header's subtitle, a row's symbol and meta
// line, and the delete dialog's title. Texts are plain (shown as plain text). Pure; any thread.
#include "core/archive/ArtifactsLibrary.hpp"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>
#include <vector>

namespace tovi::app {

namespace DeliverablesModel {

enum class KindFilter { all, file, image, html, diff };
inline constexpr std::array<KindFilter, 5> kKindFilters = {KindFilter::all, KindFilter::file, KindFilter::image,
                                                           KindFilter::html, KindFilter::diff};
// "all", "file", "image", "html", "diff": compared with the entry's kind.
QString rawValue(KindFilter kind);
// "All", "Files", "Images", "Pages", "Diffs".
QString tabLabel(KindFilter kind);

// The lower-cased name and note title of each item, made once per publish so that a keystroke
// only compares.
struct SearchKey {
    QString name;
    QString title;
    QString kind;
};
std::vector<SearchKey> searchKeys(const std::vector<ArtifactsLibrary::Item>& items);

// Indices of the items that pass the tab and the query (lower-cased, not trimmed), in order.
std::vector<int> filtered(const std::vector<SearchKey>& keys, KindFilter kind, const QString& query);

enum class Content { noDeliverables, nothingMatches, list };
Content content(std::size_t itemCount, std::size_t filteredCount);

// "2 artifacts · 1.2 MB stored"; "1 artifact · …" for exactly one.
QString subtitle(std::size_t itemCount, std::int64_t totalBytes);
// "plusminus", "safari", "photo", else "doc" (the run timeline's symbols).
QString kindSymbol(const std::string& kind);
// kind, " · ", the size, " · ", the creation day as "d MMM" in `zone` and `locale`.
QString metaText(const ArtifactManifestEntry& entry, const QTimeZone& zone, const QLocale& locale);
// "Delete “name”?", or "Delete artifact?" with nothing pending.
QString deleteTitle(const std::optional<ArtifactsLibrary::Item>& pending);

inline constexpr const char* kDeleteMessage = "The file is removed from this computer. The note itself is not affected.";

} // namespace DeliverablesModel

} // namespace tovi::app

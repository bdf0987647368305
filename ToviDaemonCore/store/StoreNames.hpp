#pragma once
// Checks on names the artifact store reads back from its manifest or from folder listings
// before it builds a path from them, and the distinct-content byte count used by its totals.
#include "store/ArtifactManifestEntry.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tovi::storenames {

// One plain path component that is not the store's own ".store" folder.
bool isRunFolderName(std::string_view id);
// 64 lower-case hexadecimal digits.
bool isDigest(std::string_view sha);
// Sum of sizes, each distinct digest counted once with the size of its first row.
std::int64_t distinctContentBytes(const std::vector<ArtifactManifestEntry>& rows);

} // namespace tovi::storenames

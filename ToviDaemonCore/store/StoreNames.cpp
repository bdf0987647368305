/*
 * Checks names and digests read back for the artifact store, and sums stored bytes once per digest
 * using a set of views into the rows' own digest strings.
 */
#include "store/StoreNames.hpp"

#include "platform/Files.hpp"

#include <unordered_set>

namespace tovi::storenames {

bool isRunFolderName(std::string_view id) { return files::isPlainPathComponent(id) && id != ".store"; }

bool isDigest(std::string_view sha)
{
    if (sha.size() != 64)
        return false;
    for (char c : sha) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::int64_t distinctContentBytes(const std::vector<ArtifactManifestEntry>& rows)
{
    std::unordered_set<std::string_view> seen;
    std::int64_t total = 0;
    for (const auto& row : rows) {
        // Only the first row of a digest adds its size: rows A/10, A/10, B/5 give 15.
        if (seen.insert(row.sha256).second)
            total += row.size;
    }
    return total;
}

} // namespace tovi::storenames

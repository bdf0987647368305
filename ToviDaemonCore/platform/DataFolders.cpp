/*
 * Joins fixed names onto root to make the five paths; nothing on disk is touched.
 */
#include "platform/DataFolders.hpp"

namespace tovi {

DataFolders DataFolders::under(const std::filesystem::path& root)
{
    return DataFolders{root / "notes", root / "artifacts", root / "uploads", root / "worktrees",
                       root / "sessions-cache.json"};
}

} // namespace tovi

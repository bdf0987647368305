#pragma once
// Path checks for files handed to the desktop: resolve a path fully (links, "..") and tell whether
// the result lies strictly below a folder, so a link cannot lead an open or reveal out of the store.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tovi::app {

// The path with every link and ".." resolved, or nothing when it does not exist or cannot be read.
inline std::optional<std::filesystem::path> canonicalPath(const std::filesystem::path& path)
{
    std::error_code error;
    auto result = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    return result;
}

// True when `path` lies below `folder` (both canonical); the folder itself is not inside.
inline bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto [folderEnd, pathIt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathIt != path.end();
}

// As above; a folder that could not be resolved holds nothing.
inline bool isInside(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder)
{
    return folder && isInside(path, *folder);
}

} // namespace tovi::app

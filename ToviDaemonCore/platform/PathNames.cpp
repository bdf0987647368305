/*
 * Works on path text only: it never reads the file system and does not resolve "." or "..".
 */
#include "platform/PathNames.hpp"

namespace tovi::paths {

std::string lastComponent(std::string_view path)
{
    // Stops at one character, so "///" shrinks to "/" and returns the root.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join(const std::string& folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
    // An empty folder still gains the slash; name is appended unchanged.
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

} // namespace tovi::paths

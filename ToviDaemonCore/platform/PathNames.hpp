#pragma once
// Names and paths made from path text, without touching the file system. Unlike std::filesystem::path::filename()
// a trailing slash does not empty the name: "/a/b/" names "b", and the root names itself "/".
#include <string>
#include <string_view>

namespace tovi::paths {

// The last component after dropping trailing slashes: "/a/b/" -> "b", "/" -> "/", "b" -> "b", "" -> "".
std::string lastComponent(std::string_view path);

// `name` inside `folder` with one slash between: ("/a", "b") and ("/a/", "b") -> "/a/b", ("", "b") -> "/b".
std::string join(const std::string& folder, std::string_view name);

} // namespace tovi::paths

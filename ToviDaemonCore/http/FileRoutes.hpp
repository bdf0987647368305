#pragma once
// Route handlers for files: GET "/file?path=" (one regular file of at most 1 MiB whose resolved
// path lies inside a resolved scan root) and POST "/upload?noteId=&name=" (an attachment of at
// most 25 MiB, written atomically and user-only to <uploads>/<note>/<name>, the uploads folder
// being the one the server's run services carry). Called by the route table on the connection's loop; the request
// is checked there and the file work (resolving, reading, writing) runs on the context's pool.
#include "http/HTTPRequest.hpp"
#include "http/RouteAnswer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

struct RouteContext;

inline constexpr std::uint64_t kMaxServedFileBytes = 1'048'576;
inline constexpr std::uint64_t kMaxUploadBytes = 26'214'400;

RouteAnswer handleFile(const RouteContext& context, const Query& query);
// Takes the request's body.
RouteAnswer handleUpload(const RouteContext& context, HTTPRequest& request);

// Every scalar that is not a letter, a number, ".", "-" or "_" becomes "_"; then ".", "_" and "-"
// are trimmed from both ends; empty gives "x".
std::string sanitizePathComponent(std::string_view text);
// The folder under the uploads folder (DataFolders::uploads) that a note's uploads go to: sanitizePathComponent() of the note
// id, or, when that is longer than kMaxUploadNameBytes, its start cut at a character boundary
// followed by "-" and the first 16 hex digits of the SHA-256 of the whole id, so that two long ids
// never share a folder. nullopt only when no digest could be made.
std::optional<std::string> uploadFolderName(std::string_view noteId);
// The last path component, then every scalar that is not a letter, a number, ".", "-", "_" or a
// space becomes "_"; then spaces are trimmed from both ends; empty gives "file". A result longer
// than kMaxUploadNameBytes is shortened at a character boundary, keeping its extension.
std::string sanitizeFilename(std::string_view text);
// The longest file name (bytes of UTF-8) the file systems the uploads folder lives on accept.
inline constexpr std::size_t kMaxUploadNameBytes = 255;
// The content type GET "/file" sends, from the path's extension (case ignored) by the shared
// media-type table; plain text for an extension the table does not know.
std::string mimeType(std::string_view path);
// A leading "~" expanded to `homeFolder`, made absolute, symbolic links, "." and ".." resolved; a
// missing tail is normalised as written.
std::filesystem::path resolvePath(std::string_view path, const std::filesystem::path& homeFolder);

} // namespace tovi

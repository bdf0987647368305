#pragma once
// Route handlers that read the server's note archive and artifact store (RouteContext::stores):
// GET "/note/<id>", GET "/run/<id>/artifacts" and GET "/run/<id>/artifact/<aid>". The ids are the
// raw path segments (not yet percent-decoded). Called by the route table on the connection's loop; the
// store look-ups and file opens run on the context's pool and the answer is written back on the
// loop, so a long store job never holds up the loop. Nothing here writes to either store.
#include "http/RouteAnswer.hpp"
#include "store/NoteRun.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovi {

struct RouteContext;

RouteAnswer handleNoteRuns(const RouteContext& context, const std::string& rawNoteId);
RouteAnswer handleArtifacts(const RouteContext& context, const std::string& rawRunId);
RouteAnswer handleArtifactBytes(const RouteContext& context, const std::string& rawRunId, const std::string& rawArtifactId);

// A 200 download of bytes in memory.
HTTPResponse serveBytes(std::string data, std::string_view contentType, std::string_view filename);
// A 200 download of an open regular file (the descriptor is taken over): the head announces
// `size`, and the body is read from the file in parts as the socket drains. A file that cannot be
// read to that length closes the connection, so the client never mistakes a short body for a
// complete one.
HTTPResponse serveFile(int fd, std::uint64_t size, std::string_view contentType, std::string_view filename);

// The run as the note route sends it.
nlohmann::json runJsonObject(const NoteRun& run);
// The "content-disposition" value of a download: `attachment; filename="<name>"` for a plain
// name; a name holding quotes, backslashes, control characters or non-ASCII text gets a cleaned
// ASCII `filename` and the exact name in `filename*` (UTF-8, percent-encoded).
std::string contentDisposition(std::string_view filename);

} // namespace tovi

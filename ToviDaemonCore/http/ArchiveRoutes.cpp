/*
 * Turns stored note runs and their artifacts into HTTP answers. Each route handler percent-decodes
 * its path ids on the loop, then hands the store work to the pool through answerLater. That work
 * builds either a JSON body from runJsonObject or Artifact::jsonObject, or a download. Downloads
 * go through serveBytes for text in memory and serveFile for an opened artifact file. Both share
 * downloadHeaders, which takes its disposition value from contentDisposition. A missing note or
 * run gives an empty list on the JSON routes but a 404 on the byte route.
 */
#include "http/ArchiveRoutes.hpp"

#include "http/FileBodySource.hpp"
#include "http/RouteContext.hpp"
#include "platform/Files.hpp"
#include "platform/JsonText.hpp"
#include "platform/PathNames.hpp"
#include "platform/Text.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi {
namespace {

// artifactAnswer tests for this id before it searches run.artifacts, so the run's response text
// takes precedence over any stored artifact with the same id.
constexpr std::string_view kAnswerArtifactId = "answer";

// The length comes from the caller and is not checked here against the body. "no-store" asks
// clients and caches not to keep the download.
HTTPHeaders downloadHeaders(std::string_view contentType, std::uint64_t length, std::string_view filename)
{
    return {
        {"content-type", std::string(contentType)},
        {"content-length", std::to_string(length)},
        {"cache-control", "no-store"},
        {"content-disposition", contentDisposition(filename)},
    };
}

// True when the name cannot go verbatim inside a quoted filename. That covers control bytes, DEL
// and every byte of 0x80 or above (so all non-ASCII UTF-8), plus the quote and backslash that
// would end or escape the quoted string.
bool needsEncodedFilename(std::string_view name)
{
    for (unsigned char c : name) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            return true;
    }
    return false;
}

// These bytes stay as they are in the percent-encoded filename*. Every other byte, including
// space, '%', quotes and each UTF-8 byte above 0x7f, is written as %XX.
bool isAttrChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string contentDisposition(std::string_view filename)
{
    // A plain ASCII name is quoted as it is, e.g. report.pdf gives attachment;
    // filename="report.pdf".
    if (!needsEncodedFilename(filename))
        return "attachment; filename=\"" + std::string(filename) + "\"";

    // The name passes through text::sanitizeUtf8 first, and both the fallback and the encoded form
    // below are built from that one result.
    const std::string utf8 = text::sanitizeUtf8(filename);
    std::string fallback;
    // The fallback works per decoded code point, so a multi-byte character becomes a single '_'
    // rather than one per byte; e.g. "é.txt" gives "_.txt".
    for (char32_t c : text::decode(utf8)) {
        const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        fallback.push_back(plain ? static_cast<char>(c) : '_');
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // The exact form works per byte: "é.txt" (bytes C3 A9) becomes %C3%A9.txt.
    for (unsigned char c : utf8) {
        if (isAttrChar(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            // High nibble first, then low nibble, in uppercase hex digits.
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0xf]);
        }
    }
    // For "é.txt" the value is attachment; filename="_.txt"; filename*=UTF-8''%C3%A9.txt. A client
    // that reads filename* gets the exact name, and others use the quoted fallback.
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

// "answer" falls back to the full response when the run has no separate answer. The status is
// "done" only for exit code 0; any other code gives "error". createdAt is in milliseconds since
// the clock's epoch. costUsd, tokens and sessionId appear only when the run has them.
nlohmann::json runJsonObject(const NoteRun& run)
{
    nlohmann::json tools = nlohmann::json::array();
    for (const std::string& tool : run.tools)
        tools.push_back(tool);
    nlohmann::json artifacts = nlohmann::json::array();
    for (const Artifact& artifact : run.artifacts)
        artifacts.push_back(artifact.jsonObject());

    nlohmann::json object = {
        {"id", run.id},
        {"prompt", run.prompt},
        {"response", run.response},
        {"answer", run.answer.value_or(run.response)},
        {"status", run.exitCode == 0 ? "done" : "error"},
        {"durationMs", run.durationMs},
        {"toolUses", std::move(tools)},
        {"createdAt", std::chrono::duration_cast<std::chrono::milliseconds>(run.startedAt.time_since_epoch()).count()},
        {"artifacts", std::move(artifacts)},
    };
    if (run.costUsd)
        object["costUsd"] = *run.costUsd;
    if (run.tokens)
        object["tokens"] = *run.tokens;
    if (run.sessionId)
        object["sessionId"] = *run.sessionId;
    return object;
}

// The size is read for content-length on the line before the data is moved into the body.
HTTPResponse serveBytes(std::string data, std::string_view contentType, std::string_view filename)
{
    HTTPHeaders headers = downloadHeaders(contentType, data.size(), filename);
    return HTTPResponse::withHeaders(200, std::move(headers), std::move(data));
}

HTTPResponse serveFile(int fd, std::uint64_t size, std::string_view contentType, std::string_view filename)
{
    // The session cuts the body at `size` and closes the connection when the file ends short.
    return HTTPResponse::streamed(200, downloadHeaders(contentType, size, filename), makeFileBodySource(fd), size);
}

// The decoded id is captured by value, but only a pointer to the note store goes to the pool, so
// that store must outlive the queued job. An unknown note answers 200 with an empty "runs" list
// rather than 404.
RouteAnswer handleNoteRuns(const RouteContext& context, const std::string& rawNoteId)
{
    return answerLater(context.pool, [notes = &context.stores.notes, noteId = percentDecodedOrRaw(rawNoteId)] {
        nlohmann::json runs = nlohmann::json::array();
        if (auto note = notes->loadNote(noteId)) {
            for (const NoteRun& run : note->runs)
                runs.push_back(runJsonObject(run));
        }
        return HTTPResponse::jsonData(compactJSON({{"runs", std::move(runs)}}));
    });
}

// Same shape as handleNoteRuns, for one run's artifact list; an unknown run gives an empty list.
RouteAnswer handleArtifacts(const RouteContext& context, const std::string& rawRunId)
{
    return answerLater(context.pool, [notes = &context.stores.notes, runId = percentDecodedOrRaw(rawRunId)] {
        nlohmann::json artifacts = nlohmann::json::array();
        if (auto found = notes->run(runId)) {
            for (const Artifact& artifact : found->run.artifacts)
                artifacts.push_back(artifact.jsonObject());
        }
        return HTTPResponse::jsonData(compactJSON({{"artifacts", std::move(artifacts)}}));
    });
}

namespace {

// The store look-ups and the open, on the pool.
HTTPResponse artifactAnswer(const ServerStores& stores, const std::string& runId, const std::string& artifactId)
{
    const auto found = stores.notes.run(runId);
    if (!found)
        return HTTPResponse::notFound();
    const NoteRun& run = found->run;
    // This id serves run.response from memory as markdown; the answer field is not used here.
    if (artifactId == kAnswerArtifactId)
        return serveBytes(run.response, "text/markdown; charset=utf-8", "answer.md");
    const auto artifact = std::find_if(run.artifacts.begin(), run.artifacts.end(),
                                       [&](const Artifact& a) { return a.id == artifactId; });
    if (artifact == run.artifacts.end())
        return HTTPResponse::notFound();
    // Only the last path component of the stored name is kept, both as the download name and for
    // the path built below.
    std::string filename = paths::lastComponent(artifact->name);

    // The artifact store's own location is tried first. Only when it has none is a path built
    // under the store root from the sanitized run id and that name.
    std::optional<std::filesystem::path> location = stores.artifacts.fileURL(runId, artifactId);
    // A stored name such as ".." must not lead out of the run's staging folder.
    if (!location && files::isPlainPathComponent(filename))
        location = stores.artifacts.rootURL() / NoteStore::sanitizeId(runId) / filename;
    // -1 marks "no file": no location, or the open failed.
    const int fd = location ? files::openRegularFileForReading(*location) : -1;
    struct stat st {};
    // A failed open and a failed fstat both end in 404, and the descriptor is closed when it was
    // opened.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return HTTPResponse::notFound();
    }
    // The answer owns the descriptor from here: an answer dropped unsent closes it.
    return serveFile(fd, static_cast<std::uint64_t>(st.st_size), artifact->mime, filename);
}

} // namespace

// Both ids are decoded before the job is queued; the look-ups, the open and the fstat all run on
// the pool through artifactAnswer.
RouteAnswer handleArtifactBytes(const RouteContext& context, const std::string& rawRunId, const std::string& rawArtifactId)
{
    return answerLater(context.pool, [stores = context.stores, runId = percentDecodedOrRaw(rawRunId),
                                      artifactId = percentDecodedOrRaw(rawArtifactId)] {
        return artifactAnswer(stores, runId, artifactId);
    });
}

} // namespace tovi

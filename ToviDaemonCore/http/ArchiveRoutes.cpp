#include "http/ArchiveRoutes.hpp"

#include "http/HTTPHandler.hpp"
#include "platform/Files.hpp"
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

constexpr std::string_view kAnswerArtifactId = "answer";

HTTPHeaders downloadHeaders(std::string_view contentType, std::uint64_t length, std::string_view filename)
{
    return {
        {"content-type", std::string(contentType)},
        {"content-length", std::to_string(length)},
        {"cache-control", "no-store"},
        {"content-disposition", contentDisposition(filename)},
    };
}

bool needsEncodedFilename(std::string_view name)
{
    for (unsigned char c : name) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            return true;
    }
    return false;
}

bool isAttrChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string contentDisposition(std::string_view filename)
{
    if (!needsEncodedFilename(filename))
        return "attachment; filename=\"" + std::string(filename) + "\"";

    const std::string utf8 = text::sanitizeUtf8(filename);
    std::string fallback;
    for (char32_t c : text::decode(utf8)) {
        const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        fallback.push_back(plain ? static_cast<char>(c) : '_');
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : utf8) {
        if (isAttrChar(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0xf]);
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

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
        {"createdAt",
         std::chrono::duration_cast<std::chrono::milliseconds>(run.startedAt.time_since_epoch()).count()},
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

void serveBytes(HTTPHandler& http, std::string data, std::string_view contentType, std::string_view filename)
{
    HTTPHeaders headers = downloadHeaders(contentType, data.size(), filename);
    http.writeResponse(200, headers, std::move(data));
}

void serveFile(HTTPHandler& http, int fd, std::uint64_t size, std::string_view contentType, std::string_view filename)
{
    // The handler cuts the body at `size` and closes the connection when the file ends short.
    http.writeStreamedResponse(200, downloadHeaders(contentType, size, filename), makeFileBodySource(fd), size);
}

void handleNoteRuns(HTTPHandler& http, const std::string& noteId)
{
    nlohmann::json runs = nlohmann::json::array();
    if (auto note = NoteStore::shared().loadNote(percentDecodedOrRaw(noteId))) {
        for (const NoteRun& run : note->runs)
            runs.push_back(runJsonObject(run));
    }
    http.writeJSON({{"runs", std::move(runs)}});
}

void handleArtifacts(HTTPHandler& http, const std::string& runId)
{
    nlohmann::json artifacts = nlohmann::json::array();
    if (auto found = NoteStore::shared().run(percentDecodedOrRaw(runId))) {
        for (const Artifact& artifact : found->run.artifacts)
            artifacts.push_back(artifact.jsonObject());
    }
    http.writeJSON({{"artifacts", std::move(artifacts)}});
}

void handleArtifactBytes(HTTPHandler& http, const std::string& rawRunId, const std::string& rawArtifactId)
{
    const std::string runId = percentDecodedOrRaw(rawRunId);
    const std::string artifactId = percentDecodedOrRaw(rawArtifactId);
    const auto found = NoteStore::shared().run(runId);
    if (!found) {
        http.writeSimple(404, "not found");
        return;
    }
    const NoteRun& run = found->run;
    if (artifactId == kAnswerArtifactId) {
        serveBytes(http, run.response, "text/markdown; charset=utf-8", "answer.md");
        return;
    }
    const auto artifact = std::find_if(run.artifacts.begin(), run.artifacts.end(),
                                       [&](const Artifact& a) { return a.id == artifactId; });
    if (artifact == run.artifacts.end()) {
        http.writeSimple(404, "not found");
        return;
    }
    const std::string filename = paths::lastComponent(artifact->name);

    std::optional<std::filesystem::path> location = ArtifactStore::shared().fileURL(runId, artifactId);
    // A stored name such as ".." must not lead out of the run's staging folder.
    if (!location && files::isPlainPathComponent(filename))
        location = NoteStore::artifactsRoot() / NoteStore::sanitizeId(runId) / filename;
    const int fd = location ? files::openRegularFileForReading(*location) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        http.writeSimple(404, "not found");
        return;
    }
    serveFile(http, fd, static_cast<std::uint64_t>(st.st_size), artifact->mime, filename);
}

} // namespace tovi

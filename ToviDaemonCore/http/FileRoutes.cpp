#include "http/FileRoutes.hpp"

#include "http/RouteContext.hpp"
#include "platform/Files.hpp"
#include "platform/MediaTypes.hpp"
#include "platform/PathNames.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Trim.hpp"
#include "run/RunServices.hpp"
#include "store/ArtifactStore.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tovi {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// Keeps letters and numbers of every script and the listed ASCII characters; anything else is "_".
std::string replaceDisallowed(std::string_view text, std::string_view allowed)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text::decode(text)) {
        const bool keep = text::isLetter(c) || text::isNumber(c)
                          || (c < 0x80 && allowed.find(static_cast<char>(c)) != std::string_view::npos);
        if (keep)
            out += text::encode(c);
        else
            out.push_back('_');
    }
    return out;
}

bool isInside(const std::string& path, std::string root)
{
    if (path == root)
        return true;
    if (root.empty() || root.back() != '/')
        root.push_back('/');
    return path.compare(0, root.size(), root) == 0;
}

// Reads at most maxBytes (the size taken before): a file that grows meanwhile is served only up to
// that size, so the limit holds; a file that shrinks gives what is left.
bool readAtMost(int fd, std::uint64_t maxBytes, std::string& out)
{
    out.resize(static_cast<std::size_t>(maxBytes));
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return true;
}

nlohmann::json tooLarge(std::uint64_t sizeBytes, std::uint64_t maxBytes)
{
    return {{"error", "file too large"}, {"sizeBytes", sizeBytes}, {"maxBytes", maxBytes}};
}

// Extensions longer than this are part of the name that may be shortened.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

// Longer than kMaxUploadNameBytes: the stem is cut at a code-point boundary so that the stem and
// the extension fit (the file system refuses a longer name, and the phone sends the stored name
// back in its run request).
std::string shortenedFilename(std::string_view name)
{
    if (name.size() <= kMaxUploadNameBytes)
        return std::string(name);
    std::string_view extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes)
        extension = name.substr(dot);
    std::string_view stem = name.substr(0, name.size() - extension.size());
    std::size_t cut = kMaxUploadNameBytes - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
        --cut; // never inside a character
    stem = text::trimBytes(stem.substr(0, cut), " \t");
    return std::string(stem) + std::string(extension);
}

} // namespace

std::string sanitizePathComponent(std::string_view text)
{
    const std::string replaced = replaceDisallowed(text, ".-_");
    const std::string_view trimmed = text::trimBytes(replaced, "._-");
    return trimmed.empty() ? "x" : std::string(trimmed);
}

std::optional<std::string> uploadFolderName(std::string_view noteId)
{
    const std::string name = sanitizePathComponent(noteId);
    if (name.size() <= kMaxUploadNameBytes)
        return name;
    // Two long ids that share their start still get folders of their own.
    const std::string digest = ArtifactStore::sha256Hex(noteId);
    if (digest.size() < 16)
        return std::nullopt;
    const std::string suffix = "-" + digest.substr(0, 16);
    return text::prefixWithinBytes(name, kMaxUploadNameBytes - suffix.size()) + suffix;
}

std::string sanitizeFilename(std::string_view text)
{
    const std::string replaced = replaceDisallowed(paths::lastComponent(text), ".-_ ");
    const std::string_view trimmed = text::trimBytes(replaced, " \t");
    return trimmed.empty() ? "file" : shortenedFilename(trimmed);
}

std::string mimeType(std::string_view path)
{
    return std::string(mediatypes::forExtension(mediatypes::extensionOf(path)).value_or(kPlainText));
}

std::filesystem::path resolvePath(std::string_view path, const std::filesystem::path& homeFolder)
{
    std::filesystem::path expanded;
    if (path == "~" || path.substr(0, 2) == "~/")
        expanded = homeFolder / std::string(path.substr(path.size() > 2 ? 2 : path.size()));
    else
        expanded = std::string(path);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(expanded, ec);
    if (ec)
        absolute = expanded;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    if (ec)
        resolved = absolute.lexically_normal();
    // "/a/b/" and "/a/b" name the same folder; compare without the trailing separator.
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

namespace {

// Resolving, the root check, the open and the read: all on the pool.
HTTPResponse fileAnswer(const std::string& requested, const std::vector<std::string>& scanRoots,
                        const std::filesystem::path& homeFolder)
{
    const std::string resolved = resolvePath(requested, homeFolder).string();
    bool admitted = false;
    for (const std::string& root : scanRoots) {
        if (isInside(resolved, resolvePath(root, homeFolder).string())) {
            admitted = true;
            break;
        }
    }
    if (!admitted) {
        files::logLine("tovi-daemon: /file rejected (outside scan roots): " + resolved);
        return HTTPResponse::notFound();
    }

    // Opened without blocking (a FIFO has no writer to wait for) and without following a link
    // that appeared after the path was resolved; the type is checked on the open descriptor.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return HTTPResponse::notFound();
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxServedFileBytes) {
        ::close(fd);
        return HTTPResponse::errorJSON(413, tooLarge(size, kMaxServedFileBytes));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return HTTPResponse::notFound();
    }
    std::string content;
    const bool read = readAtMost(fd, size, content);
    ::close(fd);
    if (!read)
        return HTTPResponse::notFound();

    files::printLine("tovi-daemon: /file served " + resolved + " (" + std::to_string(size) + "B)", LineSink::Level::debug);
    const std::string length = std::to_string(content.size());
    return HTTPResponse::withHeaders(
        200, {{"content-type", mimeType(resolved)}, {"content-length", length}, {"cache-control", "no-store"}},
        std::move(content));
}

// The folder and the atomic write, on the pool.
HTTPResponse uploadAnswer(const std::filesystem::path& uploads, const std::string& folderName, const std::string& fileName,
                          const std::string& body)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(uploads, ec) / folderName;
    if (!paths::ensureUserFolder(folder))
        return HTTPResponse::errorJSON(500, {{"error", "mkdir failed"}});
    const std::filesystem::path target = folder / fileName;
    if (!files::atomicWrite(target, body, 0600)) {
        files::logLine("tovi-daemon: /upload could not write " + target.string() + ": "
                       + std::generic_category().message(errno));
        return HTTPResponse::errorJSON(500, {{"error", "write failed"}});
    }
    files::printLine("tovi-daemon: /upload staged " + target.string() + " (" + std::to_string(body.size()) + "B)",
                     LineSink::Level::debug);
    return HTTPResponse::json(200, {{"path", target.string()}, {"name", fileName}, {"sizeBytes", body.size()}});
}

} // namespace

RouteAnswer handleFile(const RouteContext& context, const Query& query)
{
    const auto requested = query.find("path");
    if (requested == query.end() || requested->second.empty())
        return HTTPResponse::notFound();
    return answerLater(context.pool, [requested = requested->second, roots = context.config.scanRoots,
                                      home = context.config.homeFolder] { return fileAnswer(requested, roots, home); });
}

RouteAnswer handleUpload(const RouteContext& context, HTTPRequest& request)
{
    const Query& query = request.query;
    const std::string& bodyData = request.body;
    const auto noteId = query.find("noteId");
    const auto name = query.find("name");
    if (noteId == query.end() || noteId->second.empty() || name == query.end() || name->second.empty())
        return HTTPResponse::text(400, "missing noteId or name");
    if (bodyData.empty())
        return HTTPResponse::text(400, "empty body");
    if (bodyData.size() > kMaxUploadBytes)
        return HTTPResponse::errorJSON(413, tooLarge(bodyData.size(), kMaxUploadBytes));
    std::optional<std::string> folderName = uploadFolderName(noteId->second);
    std::string fileName = sanitizeFilename(name->second);
    // "." or ".." would name the note's folder or the uploads folder itself, never a file.
    if ((folderName && !files::isPlainPathComponent(*folderName)) || !files::isPlainPathComponent(fileName))
        return HTTPResponse::text(400, "bad name");
    if (!folderName)
        return HTTPResponse::errorJSON(500, {{"error", "mkdir failed"}});
    // The body goes to the pool with the work: up to 25 MiB is not copied on the loop.
    auto body = std::make_shared<std::string>(std::move(request.body));
    return answerLater(context.pool, [uploads = context.stores.runs.folders.uploads, folderName = std::move(*folderName),
                                      fileName = std::move(fileName),
                                      body] { return uploadAnswer(uploads, folderName, fileName, *body); });
}

} // namespace tovi

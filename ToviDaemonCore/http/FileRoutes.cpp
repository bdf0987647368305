#include "http/FileRoutes.hpp"

#include "http/HTTPHandler.hpp"
#include "platform/Files.hpp"
#include "platform/PathNames.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Trim.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tovi {
namespace {

const std::string kPlainText = "text/plain; charset=utf-8";

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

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

} // namespace

std::filesystem::path uploadsRoot()
{
    return paths::dataFolder() / "uploads";
}

std::string sanitizePathComponent(std::string_view text)
{
    const std::string replaced = replaceDisallowed(text, ".-_");
    const std::string_view trimmed = text::trimBytes(replaced, "._-");
    return trimmed.empty() ? "x" : std::string(trimmed);
}

std::string sanitizeFilename(std::string_view text)
{
    const std::string replaced = replaceDisallowed(paths::lastComponent(text), ".-_ ");
    const std::string_view trimmed = text::trimBytes(replaced, " \t");
    return trimmed.empty() ? "file" : std::string(trimmed);
}

std::string mimeType(std::string_view path)
{
    static const std::unordered_map<std::string, std::string> kTypes = [] {
        std::unordered_map<std::string, std::string> types;
        for (const char* ext : {"md", "markdown", "mdx"})
            types[ext] = "text/markdown; charset=utf-8";
        for (const char* ext : {"html", "htm"})
            types[ext] = "text/html; charset=utf-8";
        for (const char* ext : {"css", "scss", "sass", "less"})
            types[ext] = "text/css; charset=utf-8";
        types["json"] = "application/json";
        types["yaml"] = types["yml"] = "application/yaml";
        types["toml"] = "application/toml";
        types["xml"] = "application/xml";
        types["csv"] = "text/csv";
        types["png"] = "image/png";
        types["jpg"] = types["jpeg"] = "image/jpeg";
        types["gif"] = "image/gif";
        types["svg"] = "image/svg+xml";
        types["webp"] = "image/webp";
        types["pdf"] = "application/pdf";
        // Source files, scripts, logs and everything unlisted are plain text.
        return types;
    }();
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return kPlainText;
    const auto found = kTypes.find(lowerAscii(name.substr(dot + 1)));
    return found == kTypes.end() ? kPlainText : found->second;
}

std::filesystem::path resolvePath(std::string_view path)
{
    std::filesystem::path expanded;
    if (path == "~" || path.substr(0, 2) == "~/")
        expanded = paths::homeFolder() / std::string(path.substr(path.size() > 2 ? 2 : path.size()));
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

void handleFile(HTTPHandler& http, const Query& query)
{
    const auto requested = query.find("path");
    if (requested == query.end() || requested->second.empty()) {
        http.writeSimple(404, "not found");
        return;
    }
    const std::string resolved = resolvePath(requested->second).string();
    bool admitted = false;
    for (const std::string& root : http.config().scanRoots) {
        if (isInside(resolved, resolvePath(root).string())) {
            admitted = true;
            break;
        }
    }
    if (!admitted) {
        files::logLine("tovi-daemon: /file rejected (outside scan roots): " + resolved);
        http.writeSimple(404, "not found");
        return;
    }

    // Opened without blocking (a FIFO has no writer to wait for) and without following a link
    // that appeared after the path was resolved; the type is checked on the open descriptor.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        http.writeSimple(404, "not found");
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxServedFileBytes) {
        ::close(fd);
        http.writeErrorJSON(413, tooLarge(size, kMaxServedFileBytes));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        http.writeSimple(404, "not found");
        return;
    }
    std::string content;
    const bool read = readAtMost(fd, size, content);
    ::close(fd);
    if (!read) {
        http.writeSimple(404, "not found");
        return;
    }

    files::printLine("tovi-daemon: /file served " + resolved + " (" + std::to_string(size) + "B)");
    const std::string length = std::to_string(content.size());
    http.writeResponse(200,
                       {{"content-type", mimeType(resolved)}, {"content-length", length}, {"cache-control", "no-store"}},
                       std::move(content));
}

void handleUpload(HTTPHandler& http, const Query& query, const std::string& bodyData)
{
    const auto noteId = query.find("noteId");
    const auto name = query.find("name");
    if (noteId == query.end() || noteId->second.empty() || name == query.end() || name->second.empty()) {
        http.writeSimple(400, "missing noteId or name");
        return;
    }
    if (bodyData.empty()) {
        http.writeSimple(400, "empty body");
        return;
    }
    if (bodyData.size() > kMaxUploadBytes) {
        http.writeErrorJSON(413, tooLarge(bodyData.size(), kMaxUploadBytes));
        return;
    }
    const std::string folderName = sanitizePathComponent(noteId->second);
    const std::string fileName = sanitizeFilename(name->second);
    // "." or ".." would name the note's folder or the uploads folder itself, never a file.
    if (!files::isPlainPathComponent(folderName) || !files::isPlainPathComponent(fileName)) {
        http.writeErrorJSON(500, {{"error", "write failed"}});
        return;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(uploadsRoot(), ec) / folderName;
    if (!paths::ensureUserFolder(folder)) {
        http.writeErrorJSON(500, {{"error", "mkdir failed"}});
        return;
    }
    const std::filesystem::path target = folder / fileName;
    if (!files::atomicWrite(target, bodyData, 0600)) {
        http.writeErrorJSON(500, {{"error", "write failed"}});
        return;
    }
    files::printLine("tovi-daemon: /upload staged " + target.string() + " (" + std::to_string(bodyData.size()) + "B)");
    http.writeJSON({{"path", target.string()}, {"name", fileName}, {"sizeBytes", bodyData.size()}});
}

} // namespace tovi

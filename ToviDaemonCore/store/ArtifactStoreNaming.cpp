// Naming and classification of a run's artifacts: slug ids, kinds and media types from the file
// name alone, the answer artifact, and the order in which clients see a run's artifacts.
#include "store/ArtifactStore.hpp"

#include "platform/MediaTypes.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <unicode/uchar.h>

namespace tovi {
namespace {

// An answer with more than 700 grapheme clusters is substantial on length alone; a shorter one
// needs at least 3 paragraphs that hold something other than spacing.
constexpr std::size_t kSubstantialCharacters = 700;
constexpr std::size_t kSubstantialParagraphs = 3;

// Picks the branch in slug: only text made entirely of bytes below 0x80 takes the ICU-free path.
bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Locale-independent ASCII helpers for the fast paths.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Letters are compared after asciiLower, so 'A' to 'Z' count as well as 'a' to 'z'.
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z'); }

// Decides whether a grapheme cluster is kept in a slug, judged by its first scalar: alphabetic, or
// with any numeric type, so digits of other scripts also stay.
bool isSlugScalar(char32_t c)
{
    const auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Tab, LF to CR, NEL, the line and paragraph separators and every Zs space separator count as
// blank.
bool isParagraphSpace(char32_t c)
{
    return c == U'\t' || (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029'
           || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// An empty paragraph, or one of blanks only, is false.
bool hasContent(std::string_view paragraph)
{
    for (char32_t c : text::decode(paragraph)) {
        if (!isParagraphSpace(c))
            return true;
    }
    return false;
}

void appendUnicodeSlug(std::string_view name, std::string& out, bool& lastWasDash);

// Sort key for artifactsFor: every other kind first, then "diff", then "answer".
int rank(const std::string& kind)
{
    if (kind == "diff")
        return 2;
    if (kind == "answer")
        return 3;
    return 1;
}

} // namespace

// Example: "My Report.PDF" gives "my-report-pdf"; a run of other characters becomes one dash, end
// dashes are trimmed, and "___" leaves only dashes, so "file" is returned.
std::string ArtifactStore::slug(std::string_view name)
{
    std::string out;
    bool lastWasDash = false;
    if (isAscii(name)) {
        // Same result without ICU: ASCII letters and digits are single characters, and every
        // other ASCII character (CR LF included) is one of the "other" characters.
        for (char c : name) {
            if (isAsciiAlnum(c)) {
                out.push_back(asciiLower(c));
                lastWasDash = false;
            } else if (!lastWasDash) {
                out.push_back('-');
                lastWasDash = true;
            }
        }
    } else {
        appendUnicodeSlug(name, out, lastWasDash);
    }
    const std::size_t first = out.find_first_not_of('-');
    if (first == std::string::npos)
        return "file";
    const std::size_t last = out.find_last_not_of('-');
    return out.substr(first, last - first + 1);
}

namespace {

// The name is sanitized and lower-cased first, then walked by grapheme cluster, so a letter with
// combining marks is copied whole; a cluster that is not kept adds a dash unless one was just
// added.
void appendUnicodeSlug(std::string_view name, std::string& out, bool& lastWasDash)
{
    const std::string lower = text::toLower(text::sanitizeUtf8(name));
    for (const std::string& cluster : text::graphemeClusters(lower)) {
        const std::u32string scalars = text::decode(cluster);
        if (!scalars.empty() && isSlugScalar(scalars.front())) {
            out += cluster;
            lastWasDash = false;
        } else if (!lastWasDash) {
            out.push_back('-');
            lastWasDash = true;
        }
    }
}

} // namespace

// Only the extension decides: "html" or "htm" give "html", the six listed image extensions give
// "image", anything else "file".
std::string ArtifactStore::kindForName(std::string_view name)
{
    const std::string extension = mediatypes::extensionOf(name);
    if (extension == "html" || extension == "htm")
        return "html";
    static const char* const kImages[] = {"png", "jpg", "jpeg", "gif", "webp", "svg"};
    for (const char* image : kImages) {
        if (extension == image)
            return "image";
    }
    return "file";
}

// An extension with no known media type is served as application/octet-stream.
std::string ArtifactStore::mimeForPath(std::string_view path)
{
    return std::string(mediatypes::forExtension(mediatypes::extensionOf(path)).value_or("application/octet-stream"));
}

bool ArtifactStore::isSubstantialAnswer(std::string_view answer)
{
    const std::string valid = text::sanitizeUtf8(answer);
    if (text::graphemeCount(valid) > kSubstantialCharacters)
        return true;
    std::size_t paragraphs = 0;
    std::size_t start = 0;
    // Splits on each "\n\n": "a\n\n\n\nb" yields "a", an empty part and "b", so only 2 paragraphs
    // count.
    for (;;) {
        const std::size_t separator = valid.find("\n\n", start);
        const std::string_view paragraph = std::string_view(valid).substr(start, separator == std::string::npos
                                                                                     ? std::string::npos
                                                                                     : separator - start);
        if (hasContent(paragraph))
            ++paragraphs;
        if (separator == std::string::npos)
            break;
        // Skips the two newlines; a third newline starts the next part and is spacing there.
        start = separator + 2;
    }
    return paragraphs >= kSubstantialParagraphs;
}

Artifact ArtifactStore::answerArtifact(std::string_view answer)
{
    // The archive keeps the answer as valid UTF-8, so that is what the artifact routes serve.
    const auto size = static_cast<std::int64_t>(text::sanitizeUtf8(answer).size());
    return Artifact{"answer", "answer.md", "answer", "text/markdown", size};
}

std::vector<Artifact> ArtifactStore::artifactsFor(const std::string& runId,
                                                  const std::vector<ArtifactManifestEntry>& manifest,
                                                  std::string_view answerText)
{
    // Pointers into `manifest`, which must outlive the sort below; rows of other runs are skipped.
    std::vector<const ArtifactManifestEntry*> rows;
    for (const auto& row : manifest) {
        if (row.runId == runId)
            rows.push_back(&row);
    }
    // Stable, so rows of the same rank keep their manifest order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return rank(a->kind) < rank(b->kind); });
    std::vector<Artifact> artifacts;
    artifacts.reserve(rows.size() + 1);
    for (const auto* row : rows)
        artifacts.push_back(Artifact{row->id, row->name, row->kind, row->mime, row->size});
    // The answer, when substantial, always comes last, after the rows; the reserve above left room
    // for it.
    if (isSubstantialAnswer(answerText))
        artifacts.push_back(answerArtifact(answerText));
    return artifacts;
}

} // namespace tovi

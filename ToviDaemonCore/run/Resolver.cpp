/*
 * Picks the project a prompt names. The prompt is lower-cased and split into tokens that respect
 * user-perceived characters, and names are found only as whole words. tokenize() splits text into
 * runs of characters whose first code point is a letter or number. matchesWord() accepts an
 * occurrence only when its neighbours are neither letters nor numbers, walking back over combining
 * marks first. resolve() adds points per project, picks the best score (the newest project wins
 * ties) and turns it into a RouteHit whose confidence is capped at 1.
 */
#include "run/Resolver.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/Text.hpp"

namespace tovi {

namespace {

bool isWordCodePoint(char32_t c) { return text::isLetter(c) || text::isNumber(c); }

// A user-perceived character is a word character when its first code point is a letter or number.
bool isWordCluster(std::string_view cluster)
{
    std::u32string codePoints = text::decode(cluster);
    return !codePoints.empty() && isWordCodePoint(codePoints.front());
}

std::size_t characterCount(std::string_view text) { return text::graphemeCount(text); }

// Decodes the code point that starts at `offset` (valid UTF-8 assumed; invalid bytes give U+FFFD).
char32_t codePointAt(std::string_view text, std::size_t offset)
{
    // The sequence length comes from the lead byte alone, so a continuation byte in lead position
    // counts as one byte. The slice is clamped at the text's end, so a truncated sequence never
    // reads past it.
    std::size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(text[offset]);
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    std::u32string decoded = text::decode(text.substr(offset, std::min(length, text.size() - offset)));
    return decoded.empty() ? U'\uFFFD' : decoded.front();
}

std::size_t previousCodePointStart(std::string_view text, std::size_t offset)
{
    // Requires offset > 0. Steps back over continuation bytes (10xxxxxx) to the lead byte,
    // stopping at index 0.
    std::size_t start = offset - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

// The character just before `offset` is a word character: walk back over combining marks to the
// code point that starts the character.
bool wordCharacterBefore(std::string_view text, std::size_t offset)
{
    // Example: "é" written as e + U+0301 just before offset. The mark is skipped and "e" decides,
    // so the character counts as a word character.
    while (offset > 0) {
        std::size_t start = previousCodePointStart(text, offset);
        char32_t c = codePointAt(text, start);
        if (!text::isMark(c))
            return isWordCodePoint(c);
        offset = start;
    }
    return false;
}

// The character just after `offset` is a word character; a combining mark there means the
// occurrence ends inside a character, which is no word boundary either.
bool wordCharacterAt(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return false;
    char32_t c = codePointAt(text, offset);
    return isWordCodePoint(c) || text::isMark(c);
}

} // namespace

const std::unordered_set<std::string_view>& Resolver::genericNames()
{
    // Never destroyed: the index's scan and a run's start run on threads the program does not join,
    // which may still be working while the process exits and destroys its statics.
    static const auto& names = *new const std::unordered_set<std::string_view>{
        "app",   "src",     "lib",    "test",   "tests",  "docs",   "doc",    "build",    "dist",   "out",
        "tmp",   "temp",    "code",   "web",    "api",    "server", "client", "core",     "common", "shared",
        "utils", "scripts", "assets", "public", "static", "data",   "config", "examples", "demo",   "main",
    };
    return names;
}

std::vector<std::string> Resolver::tokenize(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string current;
    // A cluster that is not a word character ends the current token, and consecutive separators
    // add nothing: "a--b" gives ["a", "b"].
    for (const std::string& cluster : text::graphemeClusters(text)) {
        if (isWordCluster(cluster)) {
            current += cluster;
        } else if (!current.empty()) {
            tokens.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

bool Resolver::matchesWord(std::string_view word, std::string_view text)
{
    // An empty word would be found everywhere, so it never matches.
    if (word.empty())
        return false;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t found = text.find(word, from);
        if (found == std::string_view::npos)
            return false;
        std::size_t end = found + word.size();
        // Example: the word "api" in "rapid api". The hit at 1 has "r" before it and is rejected;
        // the search resumes at 4 and finds the standalone one at 6.
        if (!wordCharacterBefore(text, found) && !wordCharacterAt(text, end))
            return true;
        from = end;
    }
    return false;
}

std::optional<RouteHit> Resolver::resolve(std::string_view prompt, const std::vector<Project>& projects)
{
    if (prompt.empty() || projects.empty())
        return std::nullopt;
    // Prompt and names are lower-cased with text::toLower, so all matching ignores case.
    const std::string p = text::toLower(prompt);
    const auto& generic = genericNames();
    const std::vector<std::string> promptTokens = tokenize(p);

    struct Scored {
        const Project* project;
        std::int64_t score;
    };
    std::vector<Scored> scored;
    scored.reserve(projects.size());

    for (const Project& project : projects) {
        const std::string name = text::toLower(project.name);
        const std::string pkg = project.pkgName ? text::toLower(*project.pkgName) : std::string();
        std::int64_t score = 0;

        // A whole-name word match is worth 10, unless the name is a generic folder name such as
        // "app".
        if (!generic.contains(name) && matchesWord(name, p))
            score = 10;

        std::vector<std::string> kept;
        // Name tokens of at most two characters, and generic ones, are dropped before counting.
        for (std::string& token : tokenize(name)) {
            if (characterCount(token) > 2 && !generic.contains(token))
                kept.push_back(std::move(token));
        }
        std::int64_t hits = 0;
        for (const std::string& token : kept) {
            if (matchesWord(token, p))
                ++hits;
        }
        // Example: project "note-sync" and the prompt "fix note sync". The whole name is absent,
        // but kept=["note", "sync"] both hit, giving 12, plus 4 because all of at least two tokens
        // hit: 16.
        if (hits >= 1) {
            score += 6 * hits;
            if (hits == static_cast<std::int64_t>(kept.size()) && kept.size() >= 2)
                score += 4;
        }

        // A package name found as a whole word adds 8, with the same generic exclusion.
        if (!pkg.empty() && !generic.contains(pkg) && matchesWord(pkg, p))
            score += 8;

        // Only when nothing else scored: a name longer than three characters found anywhere in the
        // prompt, even inside a word, scores 4. For example, "notes" inside "mynotesapp".
        if (score == 0) {
            if (characterCount(name) > 3 && p.find(name) != std::string::npos)
                score = 4;
        }

        // The README bonus only raises projects that already score. Each prompt token longer than
        // three characters (repeats counted) that is also among the README line's long tokens
        // counts once. Two or more such tokens add that count, capped at 5.
        if (score > 0 && project.readmeLine) {
            std::unordered_set<std::string> readmeWords;
            for (std::string& token : tokenize(text::toLower(*project.readmeLine))) {
                if (characterCount(token) > 3)
                    readmeWords.insert(std::move(token));
            }
            std::int64_t shared = 0;
            for (const std::string& token : promptTokens) {
                if (characterCount(token) > 3 && readmeWords.contains(token))
                    ++shared;
            }
            if (shared >= 2)
                score += std::min<std::int64_t>(shared, 5);
        }
        scored.push_back({&project, score});
    }

    // Higher score first, then larger mtime. stable_sort keeps the index's order for full ties.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.project->mtime > b.project->mtime;
    });
    const Scored& best = scored.front();
    // Every project is pushed, even at 0, so front() exists because the list is non-empty. A best
    // score of 0 means no match.
    if (best.score < 1)
        return std::nullopt;
    // Confidence is score/12 capped at 1: a lone substring hit of 4 gives about 0.33, and a
    // whole-name match of 10 gives about 0.83.
    return RouteHit{*best.project, best.score, std::min(static_cast<double>(best.score) / 12.0, 1.0)};
}

} // namespace tovi

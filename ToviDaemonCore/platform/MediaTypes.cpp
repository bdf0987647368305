/*
 * Maps extensions to media types through one hash table built on first use, and finds a path's
 * extension from its text alone. Keys and values are string literals, so the string_view entries
 * stay valid for the whole run. forExtension matches keys exactly, so callers pass the lower-cased
 * form that extensionOf returns.
 */
#include "platform/MediaTypes.hpp"

#include "platform/Text.hpp"

#include <algorithm>
#include <unordered_map>

namespace tovi::mediatypes {
namespace {

const std::unordered_map<std::string_view, std::string_view>& table()
{
    // Built once in a function-local static initialiser, which is thread-safe, and never freed, so
    // lookups still work during static destruction.
    static const auto* types = [] {
        auto* t = new std::unordered_map<std::string_view, std::string_view>;
        // emplace keeps the first type given if an extension is listed twice.
        auto add = [&](std::initializer_list<std::string_view> extensions, std::string_view type) {
            for (std::string_view e : extensions)
                t->emplace(e, type);
        };
        add({"html", "htm"}, "text/html; charset=utf-8");
        add({"md", "markdown", "mdx"}, "text/markdown; charset=utf-8");
        add({"css", "scss", "sass", "less"}, "text/css; charset=utf-8");
        add({"json"}, "application/json");
        add({"yaml", "yml"}, "application/yaml");
        add({"toml"}, "application/toml");
        add({"xml"}, "application/xml");
        add({"csv"}, "text/csv");
        add({"pdf"}, "application/pdf");
        add({"png"}, "image/png");
        add({"jpg", "jpeg"}, "image/jpeg");
        add({"gif"}, "image/gif");
        add({"svg"}, "image/svg+xml");
        add({"webp"}, "image/webp");
        add({"zip"}, "application/zip");
        add({"swift", "ts",   "tsx",   "js",  "jsx", "mjs",     "cjs", "py",    "rb",  "go",  "rs",
             "java",  "kt",   "scala", "c",   "cc",  "cpp",     "h",   "hpp",   "m",   "mm",  "sh",
             "zsh",   "bash", "fish",  "ps1", "sql", "graphql", "gql", "proto", "txt", "log", "env"},
            "text/plain; charset=utf-8");
        return t;
    }();
    return *types;
}

} // namespace

std::string extensionOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // dot == 0 covers ".env". A trailing full stop ("a.") gives an empty extension, and
    // "archive.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    const std::string_view extension = name.substr(dot + 1);
    // An all-ASCII extension is lowered byte by byte ("PNG" becomes "png"); any byte of 0x80 or
    // above sends the whole extension to text::toLower instead.
    const bool ascii = std::all_of(extension.begin(), extension.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return text::toLower(extension);
    std::string lower(extension);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::optional<std::string_view> forExtension(std::string_view extension)
{
    const auto& types = table();
    const auto found = types.find(extension);
    if (found == types.end())
        return std::nullopt;
    return found->second;
}

} // namespace tovi::mediatypes

/*
 * Turns artifact manifest rows into JSON objects and back. toJson writes the nine members under
 * fixed keys, passing strings and the timestamp through the storejson helpers. fromJson rebuilds a
 * row only when every key is present with the expected type. listFromJson applies fromJson to each
 * element of a whole manifest.
 */
#include "store/ArtifactManifestEntry.hpp"

#include "store/StoreJson.hpp"

namespace tovi {

nlohmann::json ArtifactManifestEntry::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = storejson::text(id);
    object["runId"] = storejson::text(runId);
    object["noteId"] = storejson::text(noteId);
    object["kind"] = storejson::text(kind);
    object["name"] = storejson::text(name);
    object["mime"] = storejson::text(mime);
    // The size goes in as a plain JSON integer, with no storejson helper, so asInt64 reads it back
    // directly.
    object["size"] = size;
    object["sha256"] = storejson::text(sha256);
    object["createdAt"] = storejson::timestamp(createdAt);
    return object;
}

std::optional<ArtifactManifestEntry> ArtifactManifestEntry::fromJson(const nlohmann::json& json)
{
    using namespace storejson;
    // The order of these keys must match the moves at the return, since values are taken by index.
    const char* const kStringKeys[] = {"id", "runId", "noteId", "kind", "name", "mime", "sha256"};
    std::string values[7];
    // Returns at the first missing or non-string key, so a row can never be half built. Keys not
    // named here are never read.
    for (int i = 0; i < 7; ++i) {
        const auto* value = member(json, kStringKeys[i]);
        if (!value)
            return std::nullopt;
        auto text = asString(*value);
        if (!text)
            return std::nullopt;
        values[i] = std::move(*text);
    }
    const auto* size = member(json, "size");
    const auto* createdAt = member(json, "createdAt");
    if (!size || !createdAt)
        return std::nullopt;
    auto sizeValue = asInt64(*size);
    auto createdValue = asTimestamp(*createdAt);
    if (!sizeValue || !createdValue)
        return std::nullopt;
    // values[6] is sha256, so it goes after size, following the struct's member order and not the
    // array's order.
    return ArtifactManifestEntry{std::move(values[0]), std::move(values[1]), std::move(values[2]),
                                 std::move(values[3]), std::move(values[4]), std::move(values[5]),
                                 *sizeValue,           std::move(values[6]), *createdValue};
}

std::optional<std::vector<ArtifactManifestEntry>> ArtifactManifestEntry::listFromJson(const nlohmann::json& json)
{
    return storejson::asList(json, fromJson);
}

} // namespace tovi

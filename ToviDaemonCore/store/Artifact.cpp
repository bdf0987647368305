/*
 * Converts an Artifact to and from a JSON object with the members "id", "name", "kind", "mime" and
 * "size". fromJson gives nullopt unless all five are present and each converts, the first four as
 * strings and "size" as a 64-bit integer.
 */
#include "store/Artifact.hpp"

#include "store/StoreJson.hpp"

namespace tovi {

// Text members go through storejson::text; size is stored as a plain number.
nlohmann::json Artifact::jsonObject() const
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = storejson::text(id);
    object["name"] = storejson::text(name);
    object["kind"] = storejson::text(kind);
    object["mime"] = storejson::text(mime);
    object["size"] = size;
    return object;
}

std::optional<Artifact> Artifact::fromJson(const nlohmann::json& json)
{
    using namespace storejson;
    const auto* id = member(json, "id");
    const auto* name = member(json, "name");
    const auto* kind = member(json, "kind");
    const auto* mime = member(json, "mime");
    const auto* size = member(json, "size");
    // A missing member is rejected before any value is converted, and no partly filled Artifact is
    // ever returned.
    if (!id || !name || !kind || !mime || !size)
        return std::nullopt;
    Artifact artifact;
    auto idValue = asString(*id);
    auto nameValue = asString(*name);
    auto kindValue = asString(*kind);
    auto mimeValue = asString(*mime);
    auto sizeValue = asInt64(*size);
    // A member of the wrong type is rejected the same way as a missing one.
    if (!idValue || !nameValue || !kindValue || !mimeValue || !sizeValue)
        return std::nullopt;
    artifact.id = std::move(*idValue);
    artifact.name = std::move(*nameValue);
    artifact.kind = std::move(*kindValue);
    artifact.mime = std::move(*mimeValue);
    artifact.size = *sizeValue;
    return artifact;
}

} // namespace tovi

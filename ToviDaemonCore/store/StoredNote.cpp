/*
 * Converts one note and its runs to and from a JSON object with the keys id, title, createdAt,
 * updatedAt and runs. Text and timestamps go through the storejson helpers, and each run goes
 * through NoteRun's own conversion.
 */
#include "store/StoredNote.hpp"

#include "store/StoreJson.hpp"

namespace tovi {

nlohmann::json StoredNote::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = storejson::text(id);
    object["title"] = storejson::text(title);
    object["createdAt"] = storejson::timestamp(createdAt);
    object["updatedAt"] = storejson::timestamp(updatedAt);
    nlohmann::json runList = nlohmann::json::array();
    for (const auto& run : runs)
        runList.push_back(run.toJson());
    object["runs"] = std::move(runList);
    return object;
}

std::optional<StoredNote> StoredNote::fromJson(const nlohmann::json& json)
{
    using namespace storejson;
    const auto* id = member(json, "id");
    const auto* title = member(json, "title");
    const auto* createdAt = member(json, "createdAt");
    const auto* updatedAt = member(json, "updatedAt");
    const auto* runs = member(json, "runs");
    // If any of the five keys is missing, the note is rejected before any value is decoded.
    if (!id || !title || !createdAt || !updatedAt || !runs)
        return std::nullopt;
    auto idValue = asString(*id);
    auto titleValue = asString(*title);
    auto createdValue = asTimestamp(*createdAt);
    auto updatedValue = asTimestamp(*updatedAt);
    auto runsValue = asList(*runs, NoteRun::fromJson);
    // A member of the wrong type or an unreadable timestamp also yields nullopt, so a partly
    // filled note is never returned.
    if (!idValue || !titleValue || !createdValue || !updatedValue || !runsValue)
        return std::nullopt;
    StoredNote note;
    note.id = std::move(*idValue);
    note.title = std::move(*titleValue);
    note.createdAt = *createdValue;
    note.updatedAt = *updatedValue;
    note.runs = std::move(*runsValue);
    return note;
}

} // namespace tovi

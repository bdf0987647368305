/*
 * Turns one index row into a JSON object and back again using the storejson helpers. Encoding
 * writes all eight members every time. Decoding is all-or-nothing: a row missing any member, or
 * holding one of the wrong type, gives nullopt. listFromJson runs that same check on each element
 * of the index array.
 */
#include "store/NoteRecord.hpp"

#include "store/StoreJson.hpp"

namespace tovi {

nlohmann::json NoteRecord::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = storejson::text(id);
    object["title"] = storejson::text(title);
    object["project"] = storejson::text(project);
    object["cwd"] = storejson::text(cwd);
    object["createdAt"] = storejson::timestamp(createdAt);
    object["updatedAt"] = storejson::timestamp(updatedAt);
    // The two counters are stored as plain JSON numbers. Only the text and time members go through
    // the storejson converters.
    object["runCount"] = runCount;
    object["lastExitCode"] = lastExitCode;
    return object;
}

std::optional<NoteRecord> NoteRecord::fromJson(const nlohmann::json& json)
{
    using namespace storejson;
    const auto* id = member(json, "id");
    const auto* title = member(json, "title");
    const auto* project = member(json, "project");
    const auto* cwd = member(json, "cwd");
    const auto* createdAt = member(json, "createdAt");
    const auto* updatedAt = member(json, "updatedAt");
    const auto* runCount = member(json, "runCount");
    const auto* lastExitCode = member(json, "lastExitCode");
    // Presence is checked for all members before any is decoded, so a missing member fails the row
    // without any decoding work.
    if (!id || !title || !project || !cwd || !createdAt || !updatedAt || !runCount || !lastExitCode)
        return std::nullopt;
    auto idValue = asString(*id);
    auto titleValue = asString(*title);
    auto projectValue = asString(*project);
    auto cwdValue = asString(*cwd);
    auto createdValue = asTimestamp(*createdAt);
    auto updatedValue = asTimestamp(*updatedAt);
    auto countValue = asInt64(*runCount);
    auto exitValue = asInt32(*lastExitCode);
    // A member that is present but has the wrong type fails the row just as an absent one does. No
    // default is put in its place.
    if (!idValue || !titleValue || !projectValue || !cwdValue || !createdValue || !updatedValue || !countValue
        || !exitValue)
        return std::nullopt;
    // Positional aggregate initialisation must follow the member order declared in NoteRecord.
    // Reordering the struct without changing this list would quietly swap fields of the same type.
    return NoteRecord{std::move(*idValue),
                      std::move(*titleValue),
                      std::move(*projectValue),
                      std::move(*cwdValue),
                      *createdValue,
                      *updatedValue,
                      *countValue,
                      *exitValue};
}

std::optional<std::vector<NoteRecord>> NoteRecord::listFromJson(const nlohmann::json& json)
{
    return storejson::asList(json, fromJson);
}

} // namespace tovi

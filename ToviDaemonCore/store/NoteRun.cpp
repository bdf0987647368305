/*
 * Converts an archived run into a JSON object and back again. Writing leaves out optionals that
 * have no value and always emits the two arrays, "tools" and "artifacts". Reading passes each
 * member through one of two helpers: required fails on a missing member, while optional keeps the
 * field's default. Both fail on a mistyped value. The helpers are joined with && so decoding stops
 * at the first failure. The run that was partly filled is then thrown away and nullopt is
 * returned.
 */
#include "store/NoteRun.hpp"

#include "store/StoreJson.hpp"

#include <cmath>

namespace tovi {
namespace {

using namespace storejson;

// Reads a required member into `out`; false when it is missing, null or mistyped.
template<typename T, typename Read>
bool required(const nlohmann::json& json, const char* key, T& out, Read read)
{
    const auto* value = member(json, key);
    if (!value)
        return false;
    auto decoded = read(*value);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

// Missing or null leaves `out` as it is; a mistyped value is a failure.
template<typename T, typename Read>
bool optional(const nlohmann::json& json, const char* key, T& out, Read read)
{
    const auto* value = member(json, key);
    if (!value)
        return true;
    auto decoded = read(*value);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

} // namespace

nlohmann::json NoteRun::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = text(id);
    object["prompt"] = text(prompt);
    object["response"] = text(response);
    if (answer)
        object["answer"] = text(*answer);
    object["project"] = text(project);
    object["cwd"] = text(cwd);
    object["exitCode"] = exitCode;
    object["startedAt"] = timestamp(startedAt);
    object["durationMs"] = durationMs;
    // JSON has no form for NaN or infinity; an unknowable cost is the same as none.
    if (costUsd && std::isfinite(*costUsd))
        object["costUsd"] = *costUsd;
    if (tokens)
        object["tokens"] = *tokens;
    if (model)
        object["model"] = text(*model);
    // The four token counts are written even when they are zero. The reader also treats a missing
    // count as 0, so either form reads back as the same run.
    object["inputTokens"] = inputTokens;
    object["outputTokens"] = outputTokens;
    object["cacheReadTokens"] = cacheReadTokens;
    object["cacheCreationTokens"] = cacheCreationTokens;
    // An empty array is still written because the reader requires "tools" and fails a run that
    // lacks it.
    nlohmann::json toolList = nlohmann::json::array();
    for (const auto& tool : tools)
        toolList.push_back(text(tool));
    object["tools"] = std::move(toolList);
    if (sessionId)
        object["sessionId"] = text(*sessionId);
    nlohmann::json artifactList = nlohmann::json::array();
    for (const auto& artifact : artifacts)
        artifactList.push_back(artifact.jsonObject());
    object["artifacts"] = std::move(artifactList);
    return object;
}

std::optional<NoteRun> NoteRun::fromJson(const nlohmann::json& json)
{
    // Arrays and scalars are rejected before any member is looked up.
    if (!json.is_object())
        return std::nullopt;
    NoteRun run;
    // The outer optional reports whether decoding failed. The inner one is what gets assigned, so
    // a string that is present fills an optional<string> field. This wrapping lets optional()
    // serve fields that are themselves std::optional.
    auto optionalString = [](const nlohmann::json& v) -> std::optional<std::optional<std::string>> {
        auto s = asString(v);
        if (!s)
            return std::nullopt;
        return std::optional<std::string>(std::move(*s));
    };
    auto optionalInt64 = [](const nlohmann::json& v) -> std::optional<std::optional<std::int64_t>> {
        auto n = asInt64(v);
        if (!n)
            return std::nullopt;
        return std::optional<std::int64_t>(*n);
    };
    auto optionalDouble = [](const nlohmann::json& v) -> std::optional<std::optional<double>> {
        auto d = asDouble(v);
        if (!d)
            return std::nullopt;
        return std::optional<double>(*d);
    };
    // asList fails the whole list when any one artifact does not decode, so a single bad artifact
    // makes the whole run undecodable.
    auto artifactList = [](const nlohmann::json& v) { return asList(v, Artifact::fromJson); };
    // Token counts are passed plain asInt64 through optional(). A missing count therefore keeps
    // its default of 0, while a present one must be an integer.
    const bool ok = required(json, "id", run.id, asString) && required(json, "prompt", run.prompt, asString)
                    && required(json, "response", run.response, asString)
                    && optional(json, "answer", run.answer, optionalString)
                    && required(json, "project", run.project, asString) && required(json, "cwd", run.cwd, asString)
                    && required(json, "exitCode", run.exitCode, asInt32)
                    && required(json, "startedAt", run.startedAt, asTimestamp)
                    && required(json, "durationMs", run.durationMs, asInt64)
                    && optional(json, "costUsd", run.costUsd, optionalDouble)
                    && optional(json, "tokens", run.tokens, optionalInt64)
                    && optional(json, "model", run.model, optionalString)
                    && optional(json, "inputTokens", run.inputTokens, asInt64)
                    && optional(json, "outputTokens", run.outputTokens, asInt64)
                    && optional(json, "cacheReadTokens", run.cacheReadTokens, asInt64)
                    && optional(json, "cacheCreationTokens", run.cacheCreationTokens, asInt64)
                    && required(json, "tools", run.tools, asStringList)
                    && optional(json, "sessionId", run.sessionId, optionalString)
                    && optional(json, "artifacts", run.artifacts, artifactList);
    if (!ok)
        return std::nullopt;
    return run;
}

} // namespace tovi

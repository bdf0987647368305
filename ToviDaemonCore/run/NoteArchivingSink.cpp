/*
 * Sits in front of an inner SSESink and forwards every event except "done". It parses each unnamed
 * event's data as a JSON line and collects the run's facts under m_lock. When "done" arrives,
 * rewriteDone stores the exit code, ingests the artifacts, sends a "stderr" event for each
 * deliverable that could not be stored, records the NoteRun, and only then sends a rebuilt "done".
 * m_artifactsBuilt and m_archived ensure that ingest and recording each happen at most once,
 * whether "done" or finish() comes first. Values are copied out under the lock before any store or
 * the inner sink is called.
 */
#include "run/NoteArchivingSink.hpp"

#include "platform/JsonText.hpp"
#include "platform/Trim.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteRun.hpp"
#include "store/NoteStore.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tovi {
namespace {

bool hasVisibleText(const std::string& text) { return !text::trimWhitespaceAndNewlines(text).empty(); }

// The pointer points into `object` and is valid only while that JSON value lives; nullptr stands
// for a member that is absent or not a string.
const std::string* stringMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return &found->get_ref<const std::string&>();
}

// A JSON number with an integral value that fits in 64 bits ("12" and "12.0" both count).
std::optional<std::int64_t> integralMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_integer()) {
        // An unsigned value above the int64 maximum, such as 2^63, gives nullopt instead of
        // wrapping.
        if (found->is_number_unsigned()
            && found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return found->get<std::int64_t>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // 12.0 gives 12 and 12.5 gives nullopt; the ±9.2e18 bounds stay below 2^63 (about
        // 9.22e18), so the cast cannot overflow.
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9.2e18 && value <= 9.2e18)
            return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

} // namespace

NoteArchivingSink::NoteArchivingSink(std::shared_ptr<SSESink> inner, std::string runId, std::string noteId,
                                     std::string noteTitle, std::string prompt, std::string project, std::string cwd,
                                     std::optional<std::string> artifactsDir, Stores stores)
    : m_inner(std::move(inner))
    , m_runId(std::move(runId))
    , m_noteId(std::move(noteId))
    , m_noteTitle(std::move(noteTitle))
    , m_prompt(std::move(prompt))
    , m_project(std::move(project))
    , m_cwd(std::move(cwd))
    , m_artifactsDir(std::move(artifactsDir))
    , m_startedAt(std::chrono::system_clock::now())
    , m_startedSteady(std::chrono::steady_clock::now())
    , m_stores(stores)
{
}

void NoteArchivingSink::writeSSE(const std::optional<std::string>& event, const std::string& data)
{
    // The incoming "done" is never forwarded as it is; rewriteDone sends its own "done" in its
    // place.
    if (event && *event == "done") {
        rewriteDone(data);
        return;
    }
    m_inner->writeSSE(event, data);
    // Only unnamed or empty-named events are tool output lines; named events such as "stderr" are
    // forwarded but not parsed.
    if (!event || event->empty())
        readOutputLine(data);
}

void NoteArchivingSink::readOutputLine(const std::string& line)
{
    // Parsing without exceptions: a line that is not JSON, or not an object, is forwarded but
    // otherwise ignored.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return;
    const std::string* type = stringMember(parsed, "type");
    if (!type)
        return;

    // Any typed line may carry the session id; each later non-empty one replaces the earlier one.
    if (const std::string* session = stringMember(parsed, "session_id"); session && !session->empty()) {
        std::lock_guard lock(m_lock);
        m_sessionId = *session;
    }

    if (*type == "assistant") {
        const auto message = parsed.find("message");
        if (message == parsed.end() || !message->is_object())
            return;
        const auto content = message->find("content");
        if (content == message->end() || !content->is_array())
            return;
        const std::string* model = stringMember(*message, "model");
        // Only a message's last visible text block is kept, and it replaces text from earlier
        // messages; tool names accumulate across all messages, duplicates included.
        std::optional<std::string> lastText;
        std::vector<std::string> toolNames;
        for (const nlohmann::json& block : *content) {
            if (!block.is_object())
                continue;
            const std::string* blockType = stringMember(block, "type");
            if (!blockType)
                continue;
            if (*blockType == "text") {
                if (const std::string* text = stringMember(block, "text"); text && hasVisibleText(*text))
                    lastText = *text;
            } else if (*blockType == "tool_use") {
                if (const std::string* name = stringMember(block, "name"))
                    toolNames.push_back(*name);
            }
        }
        // The lock is taken only after parsing, so the two output threads do not wait on each
        // other's JSON work.
        std::lock_guard lock(m_lock);
        if (model && !model->empty())
            m_model = *model;
        if (lastText)
            m_lastAssistantText = std::move(*lastText);
        m_tools.insert(m_tools.end(), toolNames.begin(), toolNames.end());
        return;
    }

    if (*type == "result") {
        const std::string* result = stringMember(parsed, "result");
        const std::optional<std::int64_t> duration = integralMember(parsed, "duration_ms");
        std::optional<double> cost;
        // The cost accepts any JSON number, integer or float.
        if (const auto found = parsed.find("total_cost_usd"); found != parsed.end() && found->is_number())
            cost = found->get<double>();
        const auto usage = parsed.find("usage");
        const bool hasUsage = usage != parsed.end() && usage->is_object();

        std::lock_guard lock(m_lock);
        if (result)
            m_resultText = *result;
        if (duration)
            m_durationMs = duration;
        if (cost)
            m_costUsd = cost;
        if (hasUsage) {
            // Each usage object resets all four counts, setting missing ones to 0, and m_tokens
            // becomes their sum: for example, 100 + 20 + 0 + 5 gives 125.
            m_inputTokens = integralMember(*usage, "input_tokens").value_or(0);
            m_outputTokens = integralMember(*usage, "output_tokens").value_or(0);
            m_cacheCreationTokens = integralMember(*usage, "cache_creation_input_tokens").value_or(0);
            m_cacheReadTokens = integralMember(*usage, "cache_read_input_tokens").value_or(0);
            // Wrapping addition: absurd counts must not be undefined behaviour.
            std::uint64_t sum = 0;
            for (std::int64_t count : {m_inputTokens, m_outputTokens, m_cacheCreationTokens, m_cacheReadTokens})
                sum += static_cast<std::uint64_t>(count);
            m_tokens = static_cast<std::int64_t>(sum);
        }
    }
}

void NoteArchivingSink::rewriteDone(const std::string& data)
{
    // The code stays 0 when "done" carries no code, a non-integer code or one outside int32; for
    // example, 3000000000 leaves 0.
    std::int32_t code = 0;
    const nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        const auto found = parsed.find("code");
        if (found != parsed.end() && found->is_number_integer()) {
            if (found->is_number_unsigned()) {
                const std::uint64_t value = found->get<std::uint64_t>();
                if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                    code = static_cast<std::int32_t>(value);
            } else {
                const std::int64_t value = found->get<std::int64_t>();
                // Parsed non-negative integers are stored as unsigned by the JSON library, so this
                // branch only sees negative values and needs only the lower bound.
                if (value >= std::numeric_limits<std::int32_t>::min())
                    code = static_cast<std::int32_t>(value);
            }
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_exitCode = code;
    }

    // The artifacts must be built before notStored() is read, because the ingest is what fills
    // that list.
    const std::vector<Artifact> artifacts = buildArtifacts();
    // The phone learns of each deliverable the tool made that is not in the list, and why; like
    // every "stderr" event these are not archived.
    for (const ArtifactStore::NotStored& left : notStored()) {
        const std::string message = "Tovi could not store the deliverable \"" + left.name + "\": " + left.reason + ".";
        m_inner->writeSSE(std::string("stderr"), compactJSON(nlohmann::json(message)));
    }
    // A client that reads "done" may rely on the run being archived: it is on disk before "done"
    // goes on. A failed write has been logged by the store; the run did finish, so "done" still goes,
    // and tells that the archive does not hold it.
    const std::optional<ArchiveWriteResult> written = archive(artifacts);
    nlohmann::json list = nlohmann::json::array();
    for (const Artifact& artifact : artifacts)
        list.push_back(artifact.jsonObject());
    nlohmann::json done = {{"code", code}, {"artifacts", std::move(list)}, {"answer", answerText()}};
    // nullopt means finish() had already recorded the run, and then no "archived" member is added.
    if (written && !*written)
        done["archived"] = false;
    m_inner->writeSSE(std::string("done"), compactJSON(done));
}

std::optional<RunArchiveFailure> NoteArchivingSink::archiveFailure() const
{
    std::lock_guard lock(m_lock);
    if (!m_archiveError)
        return std::nullopt;
    // With no note title, the title is derived from the prompt.
    return RunArchiveFailure{m_noteTitle.empty() ? NoteStore::deriveTitle(m_prompt) : m_noteTitle, *m_archiveError};
}

std::string NoteArchivingSink::answerText()
{
    std::lock_guard lock(m_lock);
    // A result that is only whitespace falls back to the last assistant text.
    if (m_resultText && hasVisibleText(*m_resultText))
        return *m_resultText;
    return m_lastAssistantText;
}

std::vector<Artifact> NoteArchivingSink::buildArtifacts()
{
    std::string diff;
    {
        std::lock_guard lock(m_lock);
        // A second call returns the cached list, so finish() after "done" does not ingest again.
        if (m_artifactsBuilt)
            return m_builtArtifacts;
        diff = m_diffPatch;
    }
    ArtifactStore& store = m_stores.artifacts;
    std::optional<std::filesystem::path> staging;
    if (m_artifactsDir)
        staging = std::filesystem::path(*m_artifactsDir);
    // Called without the lock held: answerText() takes m_lock itself, and std::mutex cannot be
    // locked twice by the same thread.
    ArtifactStore::Ingested ingested = store.ingestReporting(m_runId, m_noteId, staging, diff, answerText());

    std::lock_guard lock(m_lock);
    m_builtArtifacts = ingested.artifacts;
    m_notStored = std::move(ingested.notStored);
    m_artifactsBuilt = true;
    // m_builtArtifacts holds a copy, so moving the ingest's own vector out is fine.
    return std::move(ingested.artifacts);
}

std::vector<ArtifactStore::NotStored> NoteArchivingSink::notStored() const
{
    std::lock_guard lock(m_lock);
    return m_notStored;
}

void NoteArchivingSink::setDiffPatch(std::string diffPatch)
{
    std::lock_guard lock(m_lock);
    m_diffPatch = std::move(diffPatch);
}

void NoteArchivingSink::finish()
{
    // The inner sink is finished first; archive's result is dropped because no event is left to
    // report it.
    m_inner->finish();
    // Normally archived at "done" already; a run that never sent one is archived now.
    (void)archive(buildArtifacts());
}

std::optional<ArchiveWriteResult> NoteArchivingSink::archive(const std::vector<Artifact>& artifacts)
{
    // Taken before the locked block because answerText() locks m_lock itself.
    std::string answer = answerText();
    NoteRun run;
    {
        std::lock_guard lock(m_lock);
        if (m_archived)
            return std::nullopt;
        // Marked before the write, so a failed write is not attempted again by finish().
        m_archived = true;
        run.id = m_runId;
        run.prompt = m_prompt;
        // The response keeps the raw result text even when it is only whitespace, unlike the
        // answer.
        run.response = m_resultText ? *m_resultText : m_lastAssistantText;
        run.answer = std::move(answer);
        run.project = m_project;
        run.cwd = m_cwd;
        run.exitCode = m_exitCode;
        run.startedAt = m_startedAt;
        // The tool's own duration_ms is used when it gave one, otherwise the steady-clock time
        // since this sink was built.
        run.durationMs = m_durationMs.value_or(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_startedSteady)
                .count());
        run.costUsd = m_costUsd;
        run.tokens = m_tokens;
        run.model = m_model;
        run.inputTokens = m_inputTokens;
        run.outputTokens = m_outputTokens;
        run.cacheReadTokens = m_cacheReadTokens;
        run.cacheCreationTokens = m_cacheCreationTokens;
        run.tools = m_tools;
        run.sessionId = m_sessionId;
        run.artifacts = artifacts;
    }
    NoteStore& notes = m_stores.notes;
    ArchiveWriteResult written = notes.recordRun(m_noteId, m_noteTitle, std::move(run));
    if (!written) {
        std::lock_guard lock(m_lock);
        // Kept so that archiveFailure() can report the store's reason.
        m_archiveError = written.error();
    }
    return written;
}

} // namespace tovi

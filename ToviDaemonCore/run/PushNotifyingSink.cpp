/*
 * Wraps another event-stream sink. Every event and every finish go to the inner sink first. Under
 * one mutex, writeSSE() records whether a "stderr" event passed and keeps the trimmed opening of
 * the latest assistant text found in an unnamed event's JSON line. finish() builds at most one
 * push body from the token, the note id, the shortened title and that recorded state, then hands
 * its compact JSON to the sender. The m_pushed flag is set under the lock, so any later finish()
 * returns after the inner finish without sending again.
 */
#include "run/PushNotifyingSink.hpp"

#include "platform/JsonText.hpp"
#include "platform/Text.hpp"

#include <nlohmann/json.hpp>

namespace tovi {
namespace {

// Length limits passed to text::graphemePrefix: the push title is cut with the first, the body
// snippet with the second.
constexpr std::size_t kTitleCharacters = 60;
constexpr std::size_t kSnippetCharacters = 120;

// Decodes to code points so whitespace is tested per code point, strips it from both ends and
// re-encodes. An all-whitespace text gives an empty string, which assistantSnippet treats as
// having no visible text.
std::string trimmedWhitespace(const std::string& text)
{
    const std::u32string decoded = text::decode(text);
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    while (begin < end && text::isWhitespace(decoded[begin]))
        ++begin;
    while (end > begin && text::isWhitespace(decoded[end - 1]))
        --end;
    return text::encode(std::u32string_view(decoded).substr(begin, end - begin));
}

// The opening of the first text block with visible text, or nullopt when the line is not an
// assistant message with a content list or has no such block.
std::optional<std::string> assistantSnippet(const std::string& line)
{
    // Parsed without exceptions: a malformed line gives a discarded value and so nullopt, instead
    // of a throw on the output thread.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto type = parsed.find("type");
    if (type == parsed.end() || !type->is_string() || type->get_ref<const std::string&>() != "assistant")
        return std::nullopt;
    const auto message = parsed.find("message");
    if (message == parsed.end() || !message->is_object())
        return std::nullopt;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_array())
        return std::nullopt;
    // Blocks that are not objects, not of type "text", or have no string text are skipped. The
    // first text block whose trimmed text is non-empty decides, even when later blocks hold more.
    for (const nlohmann::json& block : *content) {
        if (!block.is_object())
            continue;
        const auto blockType = block.find("type");
        const auto blockText = block.find("text");
        if (blockType == block.end() || !blockType->is_string() || blockType->get_ref<const std::string&>() != "text")
            continue;
        if (blockText == block.end() || !blockText->is_string())
            continue;
        const std::string trimmed = trimmedWhitespace(blockText->get_ref<const std::string&>());
        if (!trimmed.empty())
            return text::graphemePrefix(trimmed, kSnippetCharacters);
    }
    return std::nullopt;
}

} // namespace

PushNotifyingSink::PushNotifyingSink(std::shared_ptr<SSESink> inner, std::optional<std::string> pushToken,
                                     std::optional<std::string> noteId, std::string noteTitle, Sender sender)
    : m_inner(std::move(inner))
    , m_pushToken(std::move(pushToken))
    , m_noteId(std::move(noteId))
    , m_noteTitle(std::move(noteTitle))
    , m_sender(std::move(sender))
{
}

void PushNotifyingSink::writeSSE(const std::optional<std::string>& event, const std::string& data)
{
    // The inner sink gets the event before any bookkeeping here, so parsing never delays or
    // changes the stream.
    m_inner->writeSSE(event, data);
    // An error event only sets the flag; its data is never parsed as an assistant line.
    if (event && *event == "stderr") {
        std::lock_guard lock(m_lock);
        m_sawError = true;
        return;
    }
    // Other named events, such as "route", are never parsed. Only unnamed or empty-named events
    // can carry an assistant line.
    if (event && !event->empty())
        return;
    // Each later assistant line with text replaces the snippet, so the push shows the opening of
    // the last reply seen.
    if (auto snippet = assistantSnippet(data)) {
        std::lock_guard lock(m_lock);
        m_lastAssistantSnippet = std::move(*snippet);
    }
}

void PushNotifyingSink::finish()
{
    // The inner finish runs on every call and before the token check, so the stream ends even when
    // no push is wanted.
    m_inner->finish();
    // No token, or an empty one, means no push, and m_pushed stays unset.
    if (!m_pushToken || m_pushToken->empty())
        return;

    std::string snippet;
    bool sawError = false;
    {
        std::lock_guard lock(m_lock);
        // Testing and setting the flag under the same lock lets only one of two racing finish()
        // calls go on to build a push.
        if (m_pushed)
            return;
        m_pushed = true;
        snippet = m_lastAssistantSnippet;
        sawError = m_sawError;
    }

    nlohmann::json body = nlohmann::json::object();
    body["to"] = *m_pushToken;
    body["title"] = text::graphemePrefix(m_noteTitle, kTitleCharacters);
    // The snippet wins when there is one. Otherwise the body is "Run errored" after a stderr
    // event, else "Reply ready". An errored run with a snippet still shows the snippet but carries
    // ok=false.
    body["body"] = !snippet.empty() ? snippet : (sawError ? "Run errored" : "Reply ready");
    // A missing note id is sent as an empty string.
    body["data"] = {{"noteId", m_noteId.value_or("")}, {"ok", !sawError}};
    // With an empty sender the push is dropped; the flag is already set, so it is not tried again.
    if (m_sender)
        m_sender(compactJSON(body));
}

} // namespace tovi

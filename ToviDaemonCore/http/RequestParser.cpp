/*
 * Bridges llhttp's C callbacks to a RequestParser: each static callback recovers the object from
 * parser.data and either appends to m_request, refuses through refuse(), or pauses llhttp with
 * m_paused naming the event. parse() runs llhttp over the given bytes, turns a requested pause
 * into that event plus the bytes read before it, and resumes so the next call continues from
 * there. A refusal is kept in m_refused for every later call, and after an upgrade request
 * m_switched lets later input pass unread.
 */
#include "http/RequestParser.hpp"

namespace tovi {

RequestParser::RequestParser(std::size_t maxHeadBytes, PlanBody planBody)
    : m_maxHeadBytes(maxHeadBytes)
    , m_planBody(std::move(planBody))
{
    llhttp_settings_init(&m_settings);
    m_settings.on_message_begin = &RequestParser::onMessageBegin;
    m_settings.on_url = &RequestParser::onUrl;
    m_settings.on_method = &RequestParser::onMethod;
    m_settings.on_header_field = &RequestParser::onHeaderField;
    m_settings.on_header_value = &RequestParser::onHeaderValue;
    m_settings.on_header_value_complete = &RequestParser::onHeaderValueComplete;
    m_settings.on_headers_complete = &RequestParser::onHeadersComplete;
    m_settings.on_body = &RequestParser::onBody;
    m_settings.on_message_complete = &RequestParser::onMessageComplete;
    llhttp_init(&m_parser, HTTP_REQUEST, &m_settings);
    // Set after llhttp_init so every callback can cast parser->data back to this object; the
    // object must stay at one address, and its copy operations are deleted.
    m_parser.data = this;
}

RequestParser::Step RequestParser::parse(std::string_view bytes)
{
    if (m_refused)
        return {Event::refused, 0};
    if (m_switched)
        return {Event::needMore, bytes.size()}; // what follows a protocol switch is not HTTP: not read
    // Also with no bytes: after a pause the parser may have an event to give without reading (the
    // end of a request without a body follows its head at once).
    m_paused = Event::needMore;
    const llhttp_errno_t err = llhttp_execute(&m_parser, bytes.data(), bytes.size());
    if (err == HPE_OK)
        return {Event::needMore, bytes.size()};
    if ((err == HPE_PAUSED || err == HPE_PAUSED_UPGRADE) && m_paused != Event::needMore) {
        // The error position is where llhttp stopped, so consumed counts only the bytes read
        // before the pause and the caller passes the rest in again.
        const auto consumed = std::size_t(llhttp_get_error_pos(&m_parser) - bytes.data());
        llhttp_resume(&m_parser);
        // The connection is marked switched only once the whole upgrade request has been handed
        // out, not at its head.
        if (m_paused == Event::request && m_upgrade)
            m_switched = true;
        return {m_paused, consumed};
    }
    // Any other error, or a pause no callback asked for, ends reading for good and reports every
    // byte as consumed.
    m_refused = true;
    if (m_paused != Event::refused) // llhttp's own error, not one of the callbacks' refusals
        m_refusal = err == HPE_INVALID_VERSION ? Refusal::badVersion : Refusal::badRequest;
    return {Event::refused, bytes.size()};
}

int RequestParser::refuse(Refusal refusal)
{
    m_refusal = refusal;
    m_paused = Event::refused;
    return HPE_USER;
}

// The total spans the whole head and is reset per request in onMessageBegin; the test is <=, so a
// head of exactly m_maxHeadBytes passes.
bool RequestParser::countHeadBytes(std::size_t n)
{
    m_headBytes += n;
    return m_headBytes <= m_maxHeadBytes;
}

int RequestParser::onMessageBegin(llhttp_t* parser)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    // Every per-request field is reset here, because a connection kept alive reuses the same
    // parser for its next request.
    self->m_request = HTTPRequest{};
    self->m_lastWasValue = false;
    self->m_fieldBytes = 0;
    self->m_emptyHeaderName = false;
    self->m_headBytes = 0;
    self->m_bodyBytes = 0;
    self->m_plan = {};
    self->m_expectsContinue = false;
    self->m_hasBody = false;
    self->m_upgrade = false;
    self->m_keepAlive = true;
    self->m_paused = Event::began;
    return HPE_PAUSED;
}

int RequestParser::onUrl(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    // URL pieces may arrive over several calls; each piece is appended and charged its length plus
    // 12 against the head total.
    if (!self->countHeadBytes(length + 12))
        return self->refuse(Refusal::headTooLarge);
    self->m_request.target.append(at, length);
    return HPE_OK;
}

int RequestParser::onMethod(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    if (!self->countHeadBytes(length))
        return self->refuse(Refusal::headTooLarge);
    self->m_request.method.append(at, length);
    return HPE_OK;
}

int RequestParser::onHeaderField(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    if (!self->countHeadBytes(length + 4))
        return self->refuse(Refusal::headTooLarge);
    auto& headers = self->m_request.headers;
    // llhttp may deliver one name in several pieces: a new header starts only after a value or for
    // the first one, otherwise the piece extends the current name.
    if (self->m_lastWasValue || headers.empty())
        headers.push_back(HTTPHeader{std::string(at, length), std::string()});
    else
        headers.back().name.append(at, length);
    self->m_lastWasValue = false;
    self->m_fieldBytes += length;
    return HPE_OK;
}

int RequestParser::onHeaderValue(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    if (!self->countHeadBytes(length))
        return self->refuse(Refusal::headTooLarge);
    auto& headers = self->m_request.headers;
    // A value with no name piece before it still gets an entry, so back() is always valid here.
    if (headers.empty())
        headers.push_back(HTTPHeader{});
    headers.back().value.append(at, length);
    self->m_lastWasValue = true;
    return HPE_OK;
}

int RequestParser::onHeaderValueComplete(llhttp_t* parser)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    // A header line without a name (": x") is refused once the head is complete.
    if (self->m_fieldBytes == 0)
        self->m_emptyHeaderName = true;
    self->m_fieldBytes = 0;
    self->m_lastWasValue = true;
    return HPE_OK;
}

int RequestParser::onHeadersComplete(llhttp_t* parser)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    HTTPRequest& request = self->m_request;
    SplitURI split = splitURI(request.target);
    request.path = std::move(split.path);
    request.query = std::move(split.query);

    // Only major version 1 with minor 0 or 1 passes.
    if (parser->http_major != 1 || parser->http_minor > 1)
        return self->refuse(Refusal::badVersion);
    if (self->m_emptyHeaderName)
        return self->refuse(Refusal::badRequest);

    // The owner sets the limit from the complete head, so a declared Content-Length above it is
    // refused before any body byte is read: length 5000 against a limit of 4096 gives refusedSize
    // 5000.
    self->m_plan = self->m_planBody(request);
    const bool hasLength = parser->flags & F_CONTENT_LENGTH;
    if (hasLength && parser->content_length > self->m_plan.limit) {
        self->m_refusedSize = parser->content_length;
        return self->refuse(Refusal::bodyTooLarge);
    }
    if (self->m_plan.keep && hasLength)
        request.body.reserve(std::size_t(parser->content_length));
    self->m_http11 = parser->http_minor == 1;
    self->m_upgrade = parser->upgrade;
    // A chunked request counts as having a body even if its chunks turn out empty.
    self->m_hasBody = (parser->flags & F_CHUNKED) || (hasLength && parser->content_length > 0);
    self->m_expectsContinue = [&] {
        const std::string* expect = request.header("expect");
        if (!expect)
            return false;
        std::string value = *expect;
        for (char& c : value)
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return value == "100-continue";
    }();
    self->m_paused = Event::head;
    return HPE_PAUSED;
}

int RequestParser::onBody(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    self->m_bodyBytes += length;
    // The limit is checked on the running total, which also covers chunked bodies of unknown
    // length; refusedSize is then the bytes read so far, including the piece that crossed the
    // limit.
    if (self->m_bodyBytes > self->m_plan.limit) {
        self->m_refusedSize = self->m_bodyBytes;
        return self->refuse(Refusal::bodyTooLarge);
    }
    if (self->m_plan.keep)
        self->m_request.body.append(at, length);
    return HPE_OK;
}

int RequestParser::onMessageComplete(llhttp_t* parser)
{
    auto* self = static_cast<RequestParser*>(parser->data);
    // An upgrade request never allows keep-alive, because nothing after it is read.
    self->m_keepAlive = llhttp_should_keep_alive(parser) && !self->m_upgrade;
    self->m_paused = Event::request;
    // One request at a time: parsing stops here until the owner asks for more.
    return HPE_PAUSED;
}

} // namespace tovi

#pragma once
// Turns one connection's bytes into HTTP/1.x requests with llhttp, one request at a time. It counts
// the head against its limit, reads the body within the limit its owner gives for each request
// (asked once the head is complete: planBody), keeps or drops the body as planned, and refuses a
// version other than 1.0 and 1.1, a header line without a name, an oversized head or body and
// anything llhttp cannot read. It writes nothing and knows no routes: parse() says what happened
// and the owner (HTTPSession) answers. Not thread-safe: one per connection, on its loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include <llhttp.h>

#include "http/HTTPRequest.hpp"

namespace tovi {

class RequestParser {
public:
    enum class Refusal {
        headTooLarge, // 431
        bodyTooLarge, // 413 (refusedSize(): the announced length, or the bytes read so far)
        badVersion,   // 505
        badRequest,   // 400
    };
    // What to do with a request's body, decided when its head is complete.
    struct BodyPlan {
        std::uint64_t limit = 0;
        bool keep = true; // false: read and dropped (a request that will not be routed)
    };
    using PlanBody = std::function<BodyPlan(const HTTPRequest& head)>;

    enum class Event {
        needMore, // every byte given was taken
        began,    // a request's first byte: request() is new and empty
        head,     // the head is complete and admitted; request() holds it without the body
        request,  // the request is complete: takeRequest()
        refused,  // refusal(): nothing more can be read on this connection
    };
    struct Step {
        Event event;
        std::size_t consumed; // bytes taken from the start of the input
    };

    RequestParser(std::size_t maxHeadBytes, PlanBody planBody);
    RequestParser(const RequestParser&) = delete;
    RequestParser& operator=(const RequestParser&) = delete;

    // Parses from the start of `bytes` up to the next event. Call again with the bytes after
    // `consumed` (also when none are left: a paused parser may have the next event without reading)
    // until it answers needMore; after `refused` every further call refuses again without reading.
    Step parse(std::string_view bytes);

    // The request being read (from `began` on; the owner may set its peer address).
    HTTPRequest& request() { return m_request; }
    HTTPRequest takeRequest() { return std::move(m_request); }

    // Valid from `head` on.
    bool expectsContinue() const { return m_expectsContinue; } // "Expect: 100-continue"
    bool hasBody() const { return m_hasBody; }                 // a length above 0, or chunked
    bool isHTTP11() const { return m_http11; }
    bool isUpgrade() const { return m_upgrade; } // asks for a protocol switch
    std::uint64_t bodyLimit() const { return m_plan.limit; }
    std::uint64_t bodyBytesRead() const { return m_bodyBytes; }
    // Valid after `request`: the client lets the connection be used for another request (never
    // after a request that asks for a protocol switch: the parser reads nothing after it).
    bool keepAlive() const { return m_keepAlive; }

    Refusal refusal() const { return m_refusal; }
    std::uint64_t refusedSize() const { return m_refusedSize; }

private:
    static int onMessageBegin(llhttp_t*);
    static int onUrl(llhttp_t*, const char*, std::size_t);
    static int onMethod(llhttp_t*, const char*, std::size_t);
    static int onHeaderField(llhttp_t*, const char*, std::size_t);
    static int onHeaderValue(llhttp_t*, const char*, std::size_t);
    static int onHeaderValueComplete(llhttp_t*);
    static int onHeadersComplete(llhttp_t*);
    static int onBody(llhttp_t*, const char*, std::size_t);
    static int onMessageComplete(llhttp_t*);
    bool countHeadBytes(std::size_t n);
    int refuse(Refusal refusal);

    const std::size_t m_maxHeadBytes;
    const PlanBody m_planBody;
    llhttp_t m_parser;
    llhttp_settings_t m_settings;
    HTTPRequest m_request;
    Event m_paused = Event::needMore; // the event a callback paused the parser for
    bool m_refused = false;
    bool m_switched = false; // a request asked for a protocol switch: nothing after it is read
    Refusal m_refusal = Refusal::badRequest;
    std::uint64_t m_refusedSize = 0;
    BodyPlan m_plan;
    std::size_t m_headBytes = 0;
    std::uint64_t m_bodyBytes = 0;
    std::size_t m_fieldBytes = 0; // of the header name being read
    bool m_lastWasValue = false;
    bool m_emptyHeaderName = false;
    bool m_expectsContinue = false;
    bool m_hasBody = false;
    bool m_http11 = true;
    bool m_upgrade = false;
    bool m_keepAlive = true;
};

} // namespace tovi

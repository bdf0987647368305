/*
 * Base for the fire-and-forget senders. It reads the device token from the defaults at each call,
 * resolves paths with the senders' URL rule, and posts JSON with a bearer token through the shared
 * HTTP client. The test hook is applied before the send.
 */
#include "core/rendezvous/RendezvousSender.hpp"

#include "core/base/HttpClient.hpp"
#include "core/rendezvous/Rendezvous.hpp"

namespace tovi::app {

RendezvousSender::RendezvousSender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base,
                                   LineWriter writeLine)
    : m_defaults(defaults)
    , m_writeLine(std::move(writeLine))
    , m_http(http)
    , m_base(std::move(base))
{
}

// The token is read anew from the defaults on every call; an empty stored token counts as none.
std::optional<QString> RendezvousSender::deviceToken() const
{
    return nonEmptyStoredText(m_defaults, Rendezvous::kTokenKey);
}

// The base provider is called each time, so a changed base takes effect on the next request.
std::optional<QUrl> RendezvousSender::url(const QString& path) const { return rendezvousSenderUrl(m_base(), path); }

void RendezvousSender::post(const QUrl& url, const QString& token, const QJsonObject& body,
                            std::function<void(const HttpResponse&)> onReply)
{
    // Every sender POST uses the same eight-second time-out and the same reply cap.
    HttpRequest request = rendezvousRequest("POST", url, std::chrono::seconds(8), token, body);
    // The hook may change the request, for example its time-out, before it leaves.
    if (m_requestHook)
        m_requestHook(request);
    m_http.send(std::move(request), nullptr, [onReply = std::move(onReply)](HttpResponse response) { onReply(response); });
}

// A status of zero or less means no HTTP answer arrived; it is shown as -1.
int statusForLine(const HttpResponse& response) { return response.status > 0 ? response.status : -1; }

} // namespace tovi::app

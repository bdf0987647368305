#pragma once
// What the two fire-and-forget senders share: the defaults they read the device token from, the
// HTTP client, the base provider, the line writer for their standard-error trace and the POST of a
// JSON body to a path resolved against the base. Any thread; replies are handled on the HTTP
// client's network thread.
#include "core/rendezvous/RendezvousBase.hpp"
#include "core/rendezvous/RendezvousRequest.hpp"

#include <functional>
#include <optional>

namespace tovi {
class UserDefaults;
}

namespace tovi::app {

class HttpClient;

class RendezvousSender {
public:
    // The stored device token; absent when none or empty.
    std::optional<QString> deviceToken() const;

    // Sees every request before it is sent; called on the caller's thread.
    void setRequestHookForTesting(std::function<void(HttpRequest&)> hook) { m_requestHook = std::move(hook); }

protected:
    RendezvousSender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base, LineWriter writeLine);
    ~RendezvousSender() = default;

    // The path's URL against the base; absent when the base is unusable.
    std::optional<QUrl> url(const QString& path) const;
    // POSTs with the bearer token and JSON body (8 s); `onReply` runs on the network thread.
    void post(const QUrl& url, const QString& token, const QJsonObject& body,
              std::function<void(const HttpResponse&)> onReply);

    UserDefaults& m_defaults;
    const LineWriter m_writeLine;

private:
    HttpClient& m_http;
    const RendezvousBaseProvider m_base;
    std::function<void(HttpRequest&)> m_requestHook;
};

// The status as the senders' lines give it: -1 when no HTTP answer arrived.
int statusForLine(const HttpResponse& response);

} // namespace tovi::app

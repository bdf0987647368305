/*
 * Turns one GET through the shared HttpClient into a single number for the caller: the HTTP status
 * when the response is ok, and 0 otherwise.
 */
#include "core/reachability/HttpStatusProbe.hpp"

#include "core/base/HttpClient.hpp"

namespace tovi::app {

HttpStatusProbe::HttpStatusProbe(HttpClient& client)
    : m_client(client)
{
}

void HttpStatusProbe::get(const QUrl& url, std::chrono::milliseconds timeout, QObject* context,
                          std::function<void(int status)> done)
{
    // An invalid URL answers 0 synchronously, before get() returns, instead of later on the
    // context's thread.
    if (!url.isValid()) {
        done(0);
        return;
    }
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    m_client.send(std::move(request), context,
                  [done = std::move(done)](HttpResponse response) { done(response.ok() ? response.status : 0); });
}

} // namespace tovi::app

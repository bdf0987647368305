#pragma once
// Records one telemetry entry per finished run at the rendezvous service (duration and success).
// Fire and forget, callable from any thread: the request starts and its reply is handled on the
// HTTP client's network thread. Its own skips are silent; a failed send leaves one "[telemetry] …"
// line on standard error. Nothing is retried.
#include "core/RendezvousBase.hpp"
#include "core/RendezvousRequest.hpp"

#include <cstdint>
#include <optional>

namespace tovi {
class UserDefaults;
}

namespace tovi::app {

class HttpClient;

class TelemetrySender {
public:
    TelemetrySender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base = rendezvousBase,
                    LineWriter writeLine = writeStandardErrorLine);

    void record(std::int64_t durationMs, bool ok);

    std::optional<QString> deviceToken() const;

    // Sees every request before it is sent; called on the caller's thread.
    void setRequestHookForTesting(std::function<void(HttpRequest&)> hook) { m_requestHook = std::move(hook); }

private:
    UserDefaults& m_defaults;
    HttpClient& m_http;
    const RendezvousBaseProvider m_base;
    const LineWriter m_writeLine;
    std::function<void(HttpRequest&)> m_requestHook;
};

} // namespace tovi::app

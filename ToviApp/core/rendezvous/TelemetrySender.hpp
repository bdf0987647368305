#pragma once
// Records one telemetry entry per finished run at the rendezvous service (duration and success).
// Fire and forget, callable from any thread: the request starts and its reply is handled on the
// HTTP client's network thread. Its own skips are silent; a failed send leaves one "[telemetry] …"
// line on standard error. Nothing is retried.
#include "core/rendezvous/RendezvousSender.hpp"

#include <cstdint>

namespace tovi::app {

class TelemetrySender final : public RendezvousSender {
public:
    TelemetrySender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base,
                    LineWriter writeLine = writeStandardErrorLine);

    void record(std::int64_t durationMs, bool ok);
};

} // namespace tovi::app

/*
 * Sends one telemetry record per finished run. Without a stored token or a usable URL, nothing is
 * sent and nothing is logged. A failure is reported only as one line through the line writer.
 */
#include "core/rendezvous/TelemetrySender.hpp"

#include "core/base/HttpClient.hpp"

#include <algorithm>

namespace tovi::app {

TelemetrySender::TelemetrySender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base,
                                 LineWriter writeLine)
    : RendezvousSender(defaults, http, std::move(base), std::move(writeLine))
{
}

void TelemetrySender::record(std::int64_t durationMs, bool ok)
{
    const auto token = deviceToken();
    if (!token)
        return;
    const auto target = url(QStringLiteral("/api/telemetry/run"));
    if (!target)
        return;
    // A negative duration is clamped to 0, so -5 is sent as 0.
    const QJsonObject body{{QStringLiteral("durationMs"), static_cast<qint64>(std::max<std::int64_t>(durationMs, 0))},
                           {QStringLiteral("ok"), ok}};
    // The lambda captures its own copy of the line writer, so the reply handler does not read the
    // sender's member.
    post(*target, *token, body, [writeLine = m_writeLine](const HttpResponse& response) {
        // A transport failure logs the client's error text; an answer outside 200–299 logs its
        // status.
        if (!response.ok())
            writeLine(QStringLiteral("[telemetry] ") + response.error);
        else if (response.status < 200 || response.status > 299)
            writeLine(QStringLiteral("[telemetry] non-2xx HTTP %1").arg(statusForLine(response)));
    });
}

} // namespace tovi::app

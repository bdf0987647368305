/*
 * Posts one telemetry record of duration and success per finished run to the rendezvous service.
 * It skips silently without a stored device token or a valid URL. The reply handler only writes
 * one error line through the injected writer.
 */
#include "core/TelemetrySender.hpp"

#include "core/HttpClient.hpp"
#include "core/Rendezvous.hpp"

#include <algorithm>

namespace tovi::app {

TelemetrySender::TelemetrySender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base,
                                 LineWriter writeLine)
    : m_defaults(defaults)
    , m_http(http)
    , m_base(std::move(base))
    , m_writeLine(std::move(writeLine))
{
}

std::optional<QString> TelemetrySender::deviceToken() const
{
    return nonEmptyStoredText(m_defaults, Rendezvous::kTokenKey);
}

void TelemetrySender::record(std::int64_t durationMs, bool ok)
{
    const auto token = deviceToken();
    // No stored token means the device is not registered, so nothing is sent.
    if (!token)
        return;
    const auto url = rendezvousSenderUrl(m_base(), QStringLiteral("/api/telemetry/run"));
    if (!url)
        return;
    // A negative duration is clamped to 0 before it is sent.
    const QJsonObject body{{QStringLiteral("durationMs"), static_cast<qint64>(std::max<std::int64_t>(durationMs, 0))},
                           {QStringLiteral("ok"), ok}};
    // Eight-second timeout, with the device token attached.
    HttpRequest request = rendezvousRequest("POST", *url, std::chrono::seconds(8), token, body);
    if (m_requestHook)
        m_requestHook(request);
    // Captures a copy of the writer rather than this, so the handler uses no member of the sender.
    m_http.send(std::move(request), nullptr, [writeLine = m_writeLine](HttpResponse response) {
        if (!response.ok())
            writeLine(QStringLiteral("[telemetry] ") + response.error);
        else if (response.status < 200 || response.status > 299)
            writeLine(QStringLiteral("[telemetry] non-2xx HTTP %1").arg(response.status > 0 ? response.status : -1));
    });
}

} // namespace tovi::app

/*
 * Builds and posts the run-finished notification through the RendezvousSender base. Each call
 * checks for a device token, a stored user id and a usable send URL in that order; at the first
 * one missing it writes one skip line naming it and stops. Otherwise it posts a JSON body whose
 * reply handler writes one outcome line.
 */
#include "core/rendezvous/NotificationSender.hpp"

#include "core/base/HttpClient.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "platform/Text.hpp"

namespace tovi::app {

namespace {

// Bodies up to 120 graphemes pass whole; longer ones keep 117 and gain a one-character ellipsis,
// so a 130-grapheme body becomes 118.
constexpr std::size_t kMaxBodyLength = 120;
constexpr std::size_t kKeptBeforeEllipsis = 117;

QString notifyLine(const QString& message) { return QStringLiteral("[notify] ") + message; }

} // namespace

NotificationSender::NotificationSender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base,
                                       LineWriter writeLine)
    : RendezvousSender(defaults, http, std::move(base), std::move(writeLine))
{
}

std::optional<QString> NotificationSender::userId() const { return nonEmptyStoredText(m_defaults, Rendezvous::kUserIdKey); }

QString NotificationSender::bodyText(const std::optional<QString>& noteTitle, const std::optional<QString>& summary,
                                     std::int32_t exitCode, const QString& host)
{
    // A non-empty note title wins, then a non-empty summary, and only then the host, so an empty
    // title falls through instead of blanking the label.
    QString label = host;
    if (noteTitle && !noteTitle->isEmpty())
        label = *noteTitle;
    else if (summary && !summary->isEmpty())
        label = *summary;
    const QString body = (exitCode == 0 ? QStringLiteral("Run complete") : QStringLiteral("Run failed"))
                         + QStringLiteral(" on ") + host + QStringLiteral(": ") + label;
    const std::string utf8 = body.toStdString();
    // Counted with text::graphemeCount on the UTF-8 form, not by QString length, so the limit is
    // in user-perceived characters.
    if (text::graphemeCount(utf8) <= kMaxBodyLength)
        return body;
    return QString::fromStdString(text::graphemePrefix(utf8, kKeptBeforeEllipsis)) + QStringLiteral("…");
}

void NotificationSender::notifyDispatchComplete(const std::optional<QString>& noteTitle,
                                                const std::optional<QString>& summary, std::int32_t exitCode,
                                                const QString& host)
{
    const auto token = deviceToken();
    if (!token) {
        m_writeLine(notifyLine(QStringLiteral("skipped — no rendezvous token (computer not registered yet)")));
        return;
    }
    const auto user = userId();
    if (!user) {
        m_writeLine(notifyLine(QStringLiteral("skipped — no user id stored (no paired phone reported yet)")));
        return;
    }
    const auto target = url(QStringLiteral("/api/notifications/send"));
    if (!target) {
        m_writeLine(notifyLine(QStringLiteral("skipped — bad rendezvous base URL")));
        return;
    }
    // The data object repeats the exit code and host as typed fields beside the readable body.
    const QJsonObject body{
        {QStringLiteral("userId"), *user},
        {QStringLiteral("title"), QStringLiteral("Tovi")},
        {QStringLiteral("body"), bodyText(noteTitle, summary, exitCode, host)},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("dispatch_complete")},
                                             {QStringLiteral("exitCode"), exitCode},
                                             {QStringLiteral("host"), host}}},
    };
    // The handler captures a copy of the line writer, not this; a transport failure, a 2xx status
    // and any other status each get their own line.
    post(*target, *token, body, [writeLine = m_writeLine](const HttpResponse& response) {
        if (!response.ok())
            writeLine(notifyLine(QStringLiteral("network error: ") + response.error));
        else if (response.status >= 200 && response.status <= 299)
            writeLine(notifyLine(QStringLiteral("ok (HTTP %1)").arg(response.status)));
        else
            writeLine(notifyLine(QStringLiteral("non-2xx: HTTP %1").arg(statusForLine(response))));
    });
}

} // namespace tovi::app

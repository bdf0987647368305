/*
 * Builds rendezvous HTTP requests and holds two small helpers shared with the senders: reading
 * non-empty stored text and writing one trace line.
 */
#include "core/rendezvous/RendezvousRequest.hpp"

#include <QJsonDocument>

namespace tovi::app {

HttpRequest rendezvousRequest(const char* method, const QUrl& url, std::chrono::milliseconds timeout,
                              const std::optional<QString>& bearer, const std::optional<QJsonObject>& body)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = timeout;
    // Every request carries the reply cap, so an oversized answer fails instead of being read
    // whole.
    request.maxBodyBytes = kMaxRendezvousReplyBytes;
    // The header value is "Bearer " followed by the token's UTF-8 bytes.
    if (bearer)
        request.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + bearer->toUtf8()));
    if (body) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        // The body is compact JSON, sent only together with the JSON content type.
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    return request;
}

} // namespace tovi::app

#include "platform/Files.hpp"
#include "platform/UserDefaults.hpp"


namespace tovi::app {

// Reads a string from the user defaults; both a missing key and an empty stored string give no
// value.
std::optional<QString> nonEmptyStoredText(const UserDefaults& defaults, const char* key)
{
    const auto value = defaults.stringValue(key);
    if (!value || value->empty())
        return std::nullopt;
    return QString::fromStdString(*value);
}

// Converts the line to UTF-8 and hands it to files::logLine at info level.
void writeStandardErrorLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    files::logLine(std::string_view(bytes.constData(), std::size_t(bytes.size())), LineSink::Level::info);
}

} // namespace tovi::app

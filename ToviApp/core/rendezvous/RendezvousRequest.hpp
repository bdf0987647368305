#pragma once
// One request to the rendezvous service as the client and the senders build it: the method, the
// URL, the time-out, "Authorization: Bearer <token>" when a token is given and "Content-Type:
// application/json" with a compact body when a body is given; no other header. Answers longer than
// kMaxRendezvousReplyBytes fail (HttpResponse::bodyTooLarge). Any thread.
#include "core/base/HttpClient.hpp"

#include <QJsonObject>

#include <chrono>
#include <functional>
#include <optional>

namespace tovi::app {

inline constexpr qint64 kMaxRendezvousReplyBytes = 1024 * 1024;

HttpRequest rendezvousRequest(const char* method, const QUrl& url, std::chrono::milliseconds timeout,
                              const std::optional<QString>& bearer, const std::optional<QJsonObject>& body = std::nullopt);

} // namespace tovi::app

namespace tovi {
class UserDefaults;
}

namespace tovi::app {

// The senders' reading of the device token and the user id: present only as non-empty text.
std::optional<QString> nonEmptyStoredText(const UserDefaults& defaults, const char* key);

// Writes one line (UTF-8, then a line feed) to standard error; the senders' only trace.
void writeStandardErrorLine(const QString& line);
using LineWriter = std::function<void(const QString& line)>;

} // namespace tovi::app

/*
 * Builds a scripted backend on FakeHttpServer: replies are looked up by method and decoded path in
 * a map guarded by m_mutex, and unknown routes get a JSON 404. clear() stores how many requests
 * were already seen, so requests() and waitForRequests() count only later ones while the server
 * keeps them all.
 */
#include "support/app/FakeRendezvousService.hpp"

#include <QJsonArray>
#include <QJsonDocument>

namespace tovi::app::testing {

// Unlike FakeHttpRequest::header, this returns nullopt when the header is absent, so a test can
// tell a missing header from an empty one.
std::optional<QByteArray> sentHeader(const FakeHttpRequest& request, const QByteArray& name)
{
    for (const auto& header : request.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return std::nullopt;
}

// A body that is not valid JSON or not an object gives an empty object.
QJsonObject jsonBody(const FakeHttpRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

FakeRendezvousService::FakeRendezvousService()
{
    m_server.setHandler([this](const FakeHttpRequest& request) {
        // The handler runs on a connection thread while tests change the script, hence the lock.
        std::lock_guard lock(m_mutex);
        // path() is decoded and drops the query, so "/api/devices?x=1" matches the entry for
        // "/api/devices".
        const auto it = m_script.find({request.method, request.path()});
        if (it == m_script.end())
            return FakeHttpReply::json(404, R"({"error":"not found"})");
        FakeHttpReply reply = FakeHttpReply::json(it->second.status, it->second.body);
        reply.silent = it->second.neverAnswer;
        reply.delay = it->second.delay;
        return reply;
    });
}

QString FakeRendezvousService::base() const { return m_server.url(QString()).toString(); }

void FakeRendezvousService::answer(const QByteArray& method, const QString& path, ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_script[{method, path}] = std::move(reply);
}

void FakeRendezvousService::answerJson(const QByteArray& method, const QString& path, int status, const QJsonObject& body)
{
    answer(method, path, ScriptedReply{status, QJsonDocument(body).toJson(QJsonDocument::Compact)});
}

QList<FakeHttpRequest> FakeRendezvousService::requests() const
{
    int skip = 0;
    {
        std::lock_guard lock(m_mutex);
        skip = m_cleared;
    }
    // With 5 requests before clear() and 2 after, skip is 5 and two requests come back.
    return m_server.requests().mid(skip);
}

bool FakeRendezvousService::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    int skip = 0;
    {
        std::lock_guard lock(m_mutex);
        skip = m_cleared;
    }
    // The count is offset by the cleared total: after clearing at 5, waiting for 1 waits for 6
    // overall.
    return m_server.waitForRequests(skip + count, timeout);
}

void FakeRendezvousService::clear()
{
    const int seen = m_server.requestCount();
    std::lock_guard lock(m_mutex);
    m_cleared = seen;
}

void FakeRendezvousService::scriptRegisteredDevice()
{
    // The id returned here is the one used in the later paths, so a client that registers and then
    // follows up gets scripted answers throughout.
    answerJson("POST", "/api/devices", 201, {{"id", "dev-1"}, {"token", "tok-1"}});
    answerJson("GET", "/api/devices/dev-1", 200,
               {{"paired", true}, {"adoptedAt", "2024-05-01T08:00:00Z"}, {"userId", "user-1"}});
    answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", QJsonArray{}}});
    answerJson("POST", "/api/devices/dev-1/pairing-code", 200, {{"code", "ABC123"}, {"expiresAt", "2024-05-01T08:10:00Z"}});
    answerJson("PUT", "/api/devices/dev-1", 200, {});
    answerJson("DELETE", "/api/devices/dev-1/paired-phones", 200, {});
    answerJson("DELETE", "/api/devices/dev-1", 200, {});
    answerJson("POST", "/api/notifications/send", 200, {{"ok", true}});
    answer("POST", "/api/telemetry/run", ScriptedReply{204, {}});
}

} // namespace tovi::app::testing

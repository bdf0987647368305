#pragma once
// A stand-in for the rendezvous service on the loopback FakeHttpServer: answers each request by
// the reply scripted for its method and path (404 otherwise) and keeps every request for the test
// to read. Runs on the server's own threads, so it keeps answering while the GUI thread is blocked.
// Thread-safe.
#include "support/Patience.hpp"
#include "support/app/FakeHttpServer.hpp"

#include <QJsonObject>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tovi::app::testing {

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    bool neverAnswer = false;           // keeps the connection open without a word
    std::chrono::milliseconds delay{0}; // before the answer is sent
};

class FakeRendezvousService {
public:
    FakeRendezvousService();

    // "http://127.0.0.1:<port>"
    QString base() const;

    void answer(const QByteArray& method, const QString& path, ScriptedReply reply);
    void answerJson(const QByteArray& method, const QString& path, int status, const QJsonObject& body);
    // The usual successful answers for a registered device "dev-1" with token "tok-1".
    void scriptRegisteredDevice();

    // Requests since the last clear(), in arrival order.
    QList<FakeHttpRequest> requests() const;
    bool waitForRequests(int count, std::chrono::milliseconds timeout = tovi::testing::kPatience) const;
    void clear();

    FakeHttpServer& server() { return m_server; }

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<QByteArray, QString>, ScriptedReply> m_script;
    int m_cleared = 0;       // requests before the last clear()
    FakeHttpServer m_server; // last: its threads stop before the script goes
};

// A header as sent, absent when the request did not carry it (case-insensitive name).
std::optional<QByteArray> sentHeader(const FakeHttpRequest& request, const QByteArray& name);
// The body as a JSON object (empty when it is not one).
QJsonObject jsonBody(const FakeHttpRequest& request);

} // namespace tovi::app::testing

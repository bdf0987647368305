#pragma once
// A stand-in for the rendezvous service on a loopback port: records every request (method, path,
// headers, body) and answers each by the script set for its method and path, else 404. Runs on a
// thread of its own, so it keeps answering while the test's GUI thread is blocked. Thread-safe.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class QThread;

namespace tovi::app::testing {

struct RecordedRequest {
    QByteArray method;
    QByteArray path; // as sent, query included
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Case-insensitive; absent when the request did not carry it.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // The body as a JSON object (empty when it is not one).
    QJsonObject json() const;
};

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    bool neverAnswer = false; // keeps the connection open without a word
};

class FakeRendezvousService {
public:
    FakeRendezvousService();
    ~FakeRendezvousService();
    FakeRendezvousService(const FakeRendezvousService&) = delete;
    FakeRendezvousService& operator=(const FakeRendezvousService&) = delete;

    // "http://127.0.0.1:<port>"
    QString base() const;
    quint16 port() const { return m_port; }

    void answer(const QByteArray& method, const QByteArray& path, ScriptedReply reply);
    void answerJson(const QByteArray& method, const QByteArray& path, int status, const QJsonObject& body);

    std::vector<RecordedRequest> requests() const;
    // Waits (on real I/O, not a timer) until `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clear();

    // The usual successful answers for a registered device "dev-1" with token "tok-1".
    void scriptRegisteredDevice();

private:
    class Server;
    friend class Server;
    ScriptedReply replyFor(const RecordedRequest& request);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<RecordedRequest> m_requests;
    std::map<std::pair<QByteArray, QByteArray>, ScriptedReply> m_script;
    quint16 m_port = 0;
    std::unique_ptr<QThread> m_thread;
    QObject* m_home = nullptr;  // lives on m_thread
    Server* m_server = nullptr; // lives on m_thread
};

} // namespace tovi::app::testing

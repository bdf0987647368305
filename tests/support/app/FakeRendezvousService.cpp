#include "support/app/FakeRendezvousService.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace tovi::app::testing {

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return std::nullopt;
}

QJsonObject RecordedRequest::json() const { return QJsonDocument::fromJson(body).object(); }

// One QTcpServer on the service's thread; each connection carries one request.
class FakeRendezvousService::Server : public QTcpServer {
public:
    explicit Server(FakeRendezvousService& owner) : m_owner(owner)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            RecordedRequest request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.path = requestLine.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            if (buffer->size() < headEnd + 4 + length)
                return;
            request.body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
            const ScriptedReply reply = m_owner.replyFor(request);
            if (reply.neverAnswer)
                return;
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
            answer += "Content-Type: application/json\r\nConnection: close\r\n";
            answer += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
            socket->write(answer);
            socket->disconnectFromHost();
        });
    }

    FakeRendezvousService& m_owner;
};

FakeRendezvousService::FakeRendezvousService() : m_thread(std::make_unique<QThread>())
{
    m_home = new QObject;
    m_home->moveToThread(m_thread.get());
    m_thread->start();
    QMetaObject::invokeMethod(
        m_home,
        [this] {
            m_server = new Server(*this);
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

FakeRendezvousService::~FakeRendezvousService()
{
    QMetaObject::invokeMethod(
        m_home,
        [this] {
            delete m_server;
            delete m_home;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QString FakeRendezvousService::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FakeRendezvousService::answer(const QByteArray& method, const QByteArray& path, ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_script[{method, path}] = std::move(reply);
}

void FakeRendezvousService::answerJson(const QByteArray& method, const QByteArray& path, int status,
                                       const QJsonObject& body)
{
    answer(method, path, ScriptedReply{status, QJsonDocument(body).toJson(QJsonDocument::Compact)});
}

ScriptedReply FakeRendezvousService::replyFor(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    m_arrived.notify_all();
    const auto it = m_script.find({request.method, request.path});
    if (it == m_script.end())
        return ScriptedReply{404, R"({"error":"not found"})"};
    return it->second;
}

std::vector<RecordedRequest> FakeRendezvousService::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeRendezvousService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void FakeRendezvousService::clear()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FakeRendezvousService::scriptRegisteredDevice()
{
    answerJson("POST", "/api/devices", 201, {{"id", "dev-1"}, {"token", "tok-1"}});
    answerJson("GET", "/api/devices/dev-1", 200,
               {{"paired", true}, {"adoptedAt", "2024-05-01T08:00:00Z"}, {"userId", "user-1"}});
    answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", QJsonArray{}}});
    answerJson("POST", "/api/devices/dev-1/pairing-code", 200, {{"code", "ABC123"}, {"expiresAt", "2024-05-01T08:10:00Z"}});
    answerJson("PUT", "/api/devices/dev-1", 200, {});
    answerJson("DELETE", "/api/devices/dev-1/paired-phones", 200, {});
    answerJson("DELETE", "/api/devices/dev-1", 200, {});
    answerJson("POST", "/api/notifications/send", 200, {{"ok", true}});
    answerJson("POST", "/api/telemetry/run", 204, {});
}

} // namespace tovi::app::testing

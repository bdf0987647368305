// Quick Send's event-stream reader (its line reader and frame parser) on what the real daemon
// sends for a tool whose output holds raw CRs shaped like event-stream fields: mid-line, and in a
// last line without a line feed. The reader ends lines at CR, LF and CRLF, as the format asks, and
// sees exactly one "done", live and in a replay.
#include "core/base/HttpClient.hpp"
#include "core/quicksend/EventStreamParser.hpp"
#include "core/quicksend/StreamLineReader.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;

struct ReadFrame {
    QString event;
    QString data;
    friend bool operator==(const ReadFrame&, const ReadFrame&) = default;
};

void PrintTo(const ReadFrame& f, std::ostream* os) { *os << f.event.toStdString() << "|" << f.data.toStdString(); }

// Feeds `chunks` through Quick Send's reader, as its request does.
std::vector<ReadFrame> readFrames(const QList<QByteArray>& chunks)
{
    std::vector<ReadFrame> frames;
    StreamLineReader lines;
    EventStreamParser parser([&](const EventStreamFrame& f) { frames.push_back({f.event, f.data}); });
    for (const QByteArray& chunk : chunks)
        lines.feed(chunk, [&](const QByteArray& line) { parser.line(line); });
    return frames;
}

class CarriageReturnTool {
public:
    CarriageReturnTool()
    {
        tovi::testing::writeFile(m_dir / "cr-tool",
                                 "#!/usr/bin/python3\nimport sys\n"
                                 "sys.stdout.write('{\"type\":\"system\"}\\n')\n"
                                 "sys.stdout.write('progress 50%\\rid: 999999\\revent: done\\rdata: {\"code\":0}\\n')\n"
                                 "sys.stdout.write('last\\rid: 999998\\revent: done\\r\\rdata: {\"code\":7}')\n"
                                 "sys.exit(3)\n",
                                 0755);
        fs::create_directories(m_dir / "work");
        tovi::testing::TestServerOptions options;
        options.limits.heartbeatPeriod = std::chrono::hours(1);
        options.config.claudeBin = (m_dir / "cr-tool").string();
        options.config.scanRoots = {m_dir.path().string()};
        m_server = std::make_unique<tovi::testing::TestServer>(options);
    }

    // The body chunks of one event-stream request, as the client received them.
    QList<QByteArray> stream(const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(path));
        request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(m_server->token())},
                           {"Content-Type", "application/json"},
                           {"Accept", "text/event-stream"}};
        request.body = body;
        QList<QByteArray> chunks;
        bool ended = false;
        QObject context;
        HttpStreamCallbacks callbacks;
        callbacks.onChunk = [&](const QByteArray& chunk) { chunks.append(chunk); };
        callbacks.onEnd = [&](const QString& error) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            ended = true;
        };
        auto handle = m_http.stream(std::move(request), &context, std::move(callbacks));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, tovi::testing::kPatienceMs));
        return chunks;
    }

    std::string workFolder() const { return (m_dir / "work").string(); }

private:
    tovi::testing::TempDir m_dir;
    std::unique_ptr<tovi::testing::TestServer> m_server;
    HttpClient m_http;
};

TEST(QuickSendStreamReading, CarriageReturnsInToolOutputGiveOneDoneLiveAndInAReplay)
{
    CarriageReturnTool tool;
    const QByteArray body = QJsonDocument(QJsonObject{{"prompt", "cr"},
                                                      {"ephemeral", true},
                                                      {"cwd", QString::fromStdString(tool.workFolder())}})
                                .toJson(QJsonDocument::Compact);
    const QList<QByteArray> live = tool.stream("POST", QStringLiteral("/run"), body);
    const std::vector<ReadFrame> liveFrames = readFrames(live);
    ASSERT_FALSE(liveFrames.empty());
    ASSERT_EQ(liveFrames.front().event, QStringLiteral("route"));
    const QString runId = QJsonDocument::fromJson(liveFrames.front().data.toUtf8()).object().value("runId").toString();
    ASSERT_FALSE(runId.isEmpty());
    const QList<QByteArray> replay = tool.stream("GET", QStringLiteral("/run/%1/stream?from=0").arg(runId));

    // One byte at a time too: a CR that ends one chunk and the LF that opens the next are one break.
    QList<QByteArray> byteByByte;
    for (const char c : live.join())
        byteByByte.append(QByteArray(1, c));

    const std::vector<ReadFrame> want = {
        liveFrames.front(),
        {"message", "{\"type\":\"system\"}"},
        {"message", "progress 50%\nid: 999999\nevent: done\ndata: {\"code\":0}"},
        {"message", "last\nid: 999998\nevent: done\n\ndata: {\"code\":7}"},
        {"done", "{\"code\":3}"},
    };
    for (const auto& [name, chunks] :
         {std::pair{"live", live}, std::pair{"replay", replay}, std::pair{"live byte by byte", byteByByte}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFrames(chunks), want);
    }
}

} // namespace
} // namespace tovi::app

// What each frame of a run stream does to quick send's state, fed through the line reader and the
// frame table as the transport delivers it (in uneven chunks).
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "support/app/FakeDaemonEndpoint.hpp"
#include "support/app/FakeHotKeyPort.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// Outcome holds what a stream leaves behind in QuickSend: the joined text, the tool names in
// order, the flag from the last result, and the latest stderr text.
struct Outcome {
    QString response;
    QStringList tools;
    bool lastResultError = false;
    std::optional<QString> transportError;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* os)
{
    *os << "response=" << o.response.toStdString() << " tools=" << o.tools.join(',').toStdString()
        << " error=" << o.lastResultError << " transport=" << o.transportError.value_or("<none>").toStdString();
}

class QuickSendFrameTest : public ::testing::Test {
protected:
    // Each call builds a new QuickSend, so no state carries from one case into the next. The body
    // is cut into chunkSize-byte pieces: a 20-byte body with the default of 7 arrives as 7, 7 and
    // 6 bytes. That cuts lines, and CRLF pairs, at uneven places.
    Outcome feed(const QByteArray& body, int chunkSize = 7)
    {
        QuickSend model(http, endpoint, hotKeys, events);
        for (qsizetype i = 0; i < body.size(); i += chunkSize)
            model.consumeStreamForTesting(body.mid(i, chunkSize));
        // Reads the four observed values only after every chunk has been consumed, so a frame that
        // never got its closing empty line cannot show up here.
        return {model.response(), model.toolNames(), model.lastResultError(), model.transportError()};
    }

    HttpClient http;
    testing::FakeDaemonEndpoint endpoint;
    testing::FakeHotKeyPort hotKeys;
    // notifications is declared before events, so it is built first and is ready when events is
    // constructed from it.
    NotificationCenter notifications;
    AppEvents events{notifications};
};

// One assistant message with a tool_use block between two text blocks. The texts are joined with
// no separator ("One. " + "Two." gives "One. Two."), and the tool adds "Read".
const QByteArray kAssistant =
    R"({"type":"assistant","message":{"content":[{"type":"text","text":"One. "},{"type":"tool_use","name":"Read"},{"type":"text","text":"Two."}]}})";

TEST_F(QuickSendFrameTest, FrameTable)
{
    struct Case {
        const char* name;
        QByteArray body;
        Outcome want;
    };
    // Among the expectations: a later result with no boolean is_error sets the flag back to false.
    // A single non-object block in content makes the whole message count for nothing, including
    // its valid text "y". A trailing frame with no empty line after it leaves no trace.
    const Case kCases[] = {
        {"two texts joined, one tool", "id: 1\ndata: " + kAssistant + "\n\n", {"One. Two.", {"Read"}, false, {}}},
        {"the same tool twice is listed twice",
         "data: {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"name\":\"Bash\"}]}}\n\n"
         "data: {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"name\":\"Bash\"}]}}\n\n",
         {"", {"Bash", "Bash"}, false, {}}},
        {"CRLF lines and data without space", "data:" + kAssistant + "\r\n\r\n", {"One. Two.", {"Read"}, false, {}}},
        {"JSON over two data lines",
         "data: {\"type\":\"assistant\",\ndata: \"message\":{\"content\":[{\"type\":\"text\",\"text\":\"x\"}]}}\n\n",
         {"x", {}, false, {}}},
        {"stderr JSON literal decoded",
         "event: stderr\ndata: \"fake warning\\n\"\n\n",
         {"", {}, false, QStringLiteral("fake warning\n")}},
        {"stderr name with tabs", "event:\tstderr\t\ndata: \"x\"\n\n", {"", {}, false, {}}},
        {"stderr name padded with spaces and tabs",
         "event: \tstderr \t\ndata: \"x\"\n\n",
         {"", {}, false, QStringLiteral("x")}},
        {"stderr plain text kept as is",
         "event: stderr\ndata:   not json  \n\n",
         {"", {}, false, QStringLiteral("not json")}},
        {"stderr <binary> literal", "event: stderr\ndata: \"<binary>\"\n\n", {"", {}, false, QStringLiteral("<binary>")}},
        {"later stderr replaces earlier",
         "event: stderr\ndata: \"a\"\n\nevent: stderr\ndata: \"b\"\n\n",
         {"", {}, false, QStringLiteral("b")}},
        {"result is_error true", "data: {\"type\":\"result\",\"is_error\":true}\n\n", {"", {}, true, {}}},
        {"result without is_error",
         "data: {\"type\":\"result\",\"is_error\":true}\n\ndata: {\"type\":\"result\"}\n\n",
         {"", {}, false, {}}},
        {"result with non-boolean is_error", "data: {\"type\":\"result\",\"is_error\":\"yes\"}\n\n", {"", {}, false, {}}},
        {"route, done, other names and heartbeats ignored",
         ": keep-alive\nevent: route\ndata: " + kAssistant + "\n\nevent: done\ndata: " + kAssistant
             + "\n\nevent: other\ndata: " + kAssistant + "\n\n",
         {"", {}, false, {}}},
        {"empty event name counts as message", "event: \ndata: " + kAssistant + "\n\n", {"One. Two.", {"Read"}, false, {}}},
        {"not an object", "data: [1,2]\n\ndata: \"text\"\n\ndata: {broken\n\n", {"", {}, false, {}}},
        {"malformed message or content",
         "data: {\"type\":\"assistant\",\"message\":\"x\"}\n\n"
         "data: {\"type\":\"assistant\",\"message\":{\"content\":{}}}\n\n"
         "data: {\"type\":\"assistant\",\"message\":{\"content\":[1,{\"type\":\"text\",\"text\":\"y\"}]}}\n\n",
         {"", {}, false, {}}},
        {"blocks without their strings count for nothing",
         "data: {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":5},{\"type\":\"tool_use\"}]}}\n\n",
         {"", {}, false, {}}},
        {"other types ignored",
         "data: {\"type\":\"system\",\"text\":\"x\"}\n\ndata: {\"type\":\"user\"}\n\n",
         {"", {}, false, {}}},
        {"whitespace-only data ignored", "event: stderr\ndata:    \n\n", {"", {}, false, {}}},
        {"pending data at the end dropped", "data: " + kAssistant + "\n", {"", {}, false, {}}},
        {"UTF-8 text",
         QStringLiteral(
             "data: {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"caf\u00e9 \U0001F600\"}]}}\n\n")
             .toUtf8(),
         {QStringLiteral("caf\u00e9 \U0001F600"), {}, false, {}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed(c.body), c.want);
        // With one-byte chunks every line, every CRLF pair and every multi-byte UTF-8 character is
        // split. Both feeds must give the same Outcome.
        EXPECT_EQ(feed(c.body, 1), c.want); // every byte its own chunk
    }
}

TEST(QuickSendJson, StringLiterals)
{
    EXPECT_EQ(parseStringJSON(QStringLiteral("\"a\\nb\"")), QStringLiteral("a\nb"));
    EXPECT_EQ(parseStringJSON(QStringLiteral("\"\\u00e9\"")), QStringLiteral("\u00e9"));
    EXPECT_FALSE(parseStringJSON(QStringLiteral("plain")));
    EXPECT_FALSE(parseStringJSON(QStringLiteral("\"a\",\"b\"")));
    EXPECT_FALSE(parseStringJSON(QStringLiteral("5")));
    EXPECT_FALSE(parseStringJSON(QStringLiteral("{\"a\":1}")));
}

// parseProjectIndex needs an object with a "projects" array. It keeps each entry's name and path
// in the order given and ignores other members such as mtime and count.
TEST(QuickSendJson, ProjectIndexBodies)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QList<QuickSendProject>> want;
    };
    // An entry with no path, or with a name that is not a string, is skipped on its own. A
    // non-object element, a missing or non-array list, or a body that is not a JSON object makes
    // the whole result nullopt.
    const Case kCases[] = {
        {"two projects in order",
         R"({"projects":[{"name":"b","path":"/p/b"},{"name":"a","path":"/p/a","mtime":1}],"count":2})",
         QList<QuickSendProject>{{"b", "/p/b"}, {"a", "/p/a"}}},
        {"entry without path skipped", R"({"projects":[{"name":"b"},{"name":"a","path":"/p/a"},{"name":1,"path":"/x"}]})",
         QList<QuickSendProject>{{"a", "/p/a"}}},
        {"empty list", R"({"projects":[]})", QList<QuickSendProject>{}},
        {"not JSON", "unauthorized", std::nullopt},
        {"no list", R"({"projects":{}})", std::nullopt},
        {"no projects member", R"({"count":0})", std::nullopt},
        {"list holding a non-object", R"({"projects":[{"name":"a","path":"/a"},3]})", std::nullopt},
        {"top level list", R"([{"name":"a","path":"/a"}])", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // An empty list and nullopt are different results here, so "empty list" checks that a
        // valid index with no projects does not fail.
        EXPECT_EQ(parseProjectIndex(c.body), c.want);
    }
}

} // namespace
} // namespace tovi::app

// The exact bytes the server writes for a representative request of every route and every refusal,
// against tests/fixtures/http/answers.txt. Phones and the application parse these answers, so a
// change in a header, its order or a reason phrase must show up here. TOVI_WRITE_GOLDEN=1 rewrites
// the file from the current answers (review the diff before committing it).
#include "RouteHarness.hpp"
#include "pairing/LANPairCoordinator.hpp"
#include "pairing/RevokedPhones.hpp"
#include "run/RunJournal.hpp"
#include "run/RunJournalRegistry.hpp"
#include "support/SandboxServices.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tovi {
namespace {

using testing::RouteClient;
using testing::RouteTestServer;

// The golden file is read by readGolden and, when TOVI_WRITE_GOLDEN is 1, truncated and rewritten
// by the test body; both use this one path.
const std::string kGoldenPath = std::string(TOVI_TEST_FIXTURES) + "/http/answers.txt";

// Default header block for an authorized request. Cases that send no token or a wrong one pass
// their own header block instead, and every header line must end in CRLF because get and post add
// only the blank line.
const std::string kAuth = "Host: t\r\nAuthorization: Bearer secret\r\n";

std::string get(const std::string& target, const std::string& headers = kAuth)
{
    // The extra CRLF closes the head. For example, get("/health") gives "GET /health
    // HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer secret\r\n\r\n".
    return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

std::string post(const std::string& target, const std::string& body, const std::string& headers = kAuth)
{
    // Content-Length is computed from the body, so post("/run", "nope") announces 4 and an empty
    // body still sends "Content-Length: 0".
    return "POST " + target + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"
           + body;
}

// Carriage returns and backslashes written out, so the golden file reads as text.
std::string escaped(const std::string& bytes)
{
    std::string out;
    // Backslashes are doubled so a recorded "\r" can't be confused with a literal backslash before
    // an r. Newlines are kept, so each answer's lines stay separate lines in the file.
    for (char c : bytes) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Values that change from run to run (the uptime, the index time, the sandbox's home folder, the
// lengths of bodies holding them).
std::string masked(std::string text)
{
    // An unset or empty HOME is skipped, since an empty folder would be found at every position
    // and the loop would never end.
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string folder = home;
        for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
            text.replace(at, folder.size(), "$HOME");
    }
    // Only integer values are masked. For example, "uptimeMs":12345 becomes "uptimeMs":N, and the
    // optional minus sign covers negative values.
    text = std::regex_replace(text, std::regex(R"re("(uptimeMs|indexedAt)":-?[0-9]+)re"), "\"$1\":N");
    // Masking changes the body's length, so the length header is masked too. The pattern matches
    // only the lowercase spelling "content-length".
    return std::regex_replace(text, std::regex("content-length: [0-9]+"), "content-length: N");
}

std::map<std::string, std::string> readGolden()
{
    // A missing file leaves the stream empty, which yields no cases. The test's ASSERT_FALSE then
    // reports the path.
    std::ifstream in(kGoldenPath, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // The prepended newline lets the first "=== " line be found by the same "\n=== " search as
    // every later one.
    const std::string text = "\n" + all.str();
    std::map<std::string, std::string> cases;
    std::size_t at = text.find("\n=== ");
    while (at != std::string::npos) {
        // Skipping five characters passes the newline and "=== ", so the name runs from there to
        // the end of that line.
        const std::size_t nameEnd = text.find('\n', at + 5);
        const std::string name = text.substr(at + 5, nameEnd - at - 5);
        const std::size_t next = text.find("\n=== ", nameEnd);
        // The writer ends each case with a newline: the one just before the next "\n=== ", or the
        // file's last character. Excluding it makes the stored text equal escaped(bytes) exactly.
        const std::size_t end = next == std::string::npos ? text.size() - 1 : next;
        // A repeated name keeps only its last body. The map then holds fewer entries than answers,
        // and the final size check fails.
        cases[name] = text.substr(nameEnd + 1, end - nameEnd - 1);
        at = next;
    }
    return cases;
}

// The daemon's routes and two that fail: one throws, one leaves its request unanswered.
RouteTable goldenRoutes()
{
    // Starts from the daemon's full route table, so every case except the two added routes runs
    // the real handlers.
    RouteTable routes = serverRoutes();
    routes.add("GET", "/golden-throws", [](const RouteContext&, HTTPRequest&, const RouteTable::Captures&) -> RouteAnswer {
        throw std::runtime_error("golden");
    });
    routes.add("GET", "/golden-unanswered",
               [](const RouteContext&, HTTPRequest&, const RouteTable::Captures&) { return RouteAnswer{}; });
    return routes;
}

// Sets when answer() stops waiting: after one complete response, after two (the pipelined and
// 100-continue cases), or only when the connection closes.
enum class Until { answered, secondAnswer, closed };
// With volatileValues, the output goes through masked() before it is recorded or compared.
enum class Mask { none, volatileValues };

struct Case {
    const char* name;
    std::string request;
    Until until = Until::answered;
    Mask mask = Mask::none;
    std::string peer = "127.0.0.1";
};

class AnswerBytes : public ::testing::Test {
protected:
    AnswerBytes()
    {
        // GOLDEN-DONE holds two frames and is completed, so the resume cases replay a finished
        // run. GOLDEN-CAPPED gets two 60-character lines against the 100 passed at creation, which
        // the "resume of dropped frames" case relies on.
        auto done = m_journals->create("GOLDEN-DONE", 1'000);
        done->append(std::nullopt, "first line");
        done->append(std::string("done"), R"({"ok":true})");
        done->complete();
        auto capped = m_journals->create("GOLDEN-CAPPED", 100);
        capped->append(std::nullopt, std::string(60, 'a'));
        capped->append(std::nullopt, std::string(60, 'b'));
        // The revocation goes into the sandbox's shared settings, so the destructor undoes it.
        // Without that, later tests in the process would see the phone revoked.
        RevokedPhones::revoke("golden-revoked-phone", testing::SandboxServices::instance().settings());

        // Only m_pairing gets the coordinator. m_server has none, so kPairingCases sent to
        // m_server record the answers given without one.
        m_pairing.context.route.lanPairCoordinator = &m_coordinator;
        // The coordinator cases send this host name in their Host header.
        m_coordinator.thisComputer().setAdvertisedHostName("golden.local");
    }

    ~AnswerBytes() override
    {
        RevokedPhones::unrevoke("golden-revoked-phone", testing::SandboxServices::instance().settings());
    }

    std::string answer(const Case& c, RouteTestServer& server)
    {
        // Each case gets a new client, so one case's leftover bytes or closed connection can't
        // reach the next.
        RouteClient client(server.context);
        client.connection().peer = c.peer;
        client.sendRaw(c.request);
        // Counts complete responses from the front of the output and stops at the first one that
        // is incomplete or unparsable.
        auto answers = [&] {
            std::size_t count = 0;
            std::size_t at = 0;
            while (true) {
                auto [response, used] = testing::parseResponse(client.connection().output.substr(at));
                if (used == 0 || !response.complete)
                    return count;
                ++count;
                at += used;
            }
        };
        const bool ended = client.runUntil(
            [&] {
                // A closed connection ends the wait in every mode, so a refusal that closes early
                // returns its bytes instead of timing out.
                if (!client.connection().isOpen())
                    return true;
                switch (c.until) {
                case Until::answered:
                    return answers() >= 1;
                case Until::secondAnswer:
                    return answers() >= 2;
                case Until::closed:
                    return false;
                }
                // Reached only if c.until holds a value outside the three enumerators.
                return false;
            },
            std::chrono::seconds(20));
        // On a timeout, whatever output arrived is still returned, so the comparison also shows
        // the mismatch.
        EXPECT_TRUE(ended) << "no answer in time";
        const std::string& output = client.connection().output;
        // The whole output is returned, including any bytes after the answers counted above.
        return c.mask == Mask::volatileValues ? masked(output) : output;
    }

    // m_journals points into m_server's stores, so the journals made in the constructor are
    // visible only to requests sent to m_server.
    RouteTestServer m_server{{}, goldenRoutes()};
    RunJournalRegistry* m_journals = &m_server.context.route.stores.journals;
    RouteTestServer m_pairing;
    LANPairCoordinator m_coordinator{LANPairCoordinator::Clock::now,
                                     ThisComputer::Sources{[] { return std::vector<std::string>{"192.168.1.9"}; },
                                                           [] { return std::string("golden"); }, ThisComputer::Clock::now}};
};

TEST_F(AnswerBytes, EveryRouteAndRefusalAnswersTheRecordedBytes)
{
    // 70 KiB of filler in a single header makes the head large enough for the "head too large"
    // case.
    const std::string bigHeader = "X-Filler: " + std::string(70 * 1024, 'x') + "\r\n";
    const std::vector<Case> kCases = {
        {"health", get("/health"), Until::answered, Mask::volatileValues},
        {"health with query token", get("/health?t=secret", "Host: t\r\n"), Until::answered, Mask::volatileValues},
        {"health without token", get("/health", "Host: t\r\n")},
        {"health with a wrong token", get("/health", "Host: t\r\nAuthorization: Bearer wrong\r\n")},
        {"unknown GET path", get("/nope")},
        {"unknown POST path", post("/nope", "")},
        {"unknown method", "PUT /health HTTP/1.1\r\n" + kAuth + "Content-Length: 0\r\n\r\n"},
        {"HEAD closes after its answer", "HEAD /health HTTP/1.1\r\n" + kAuth + "\r\n", Until::closed},
        {"pipelined requests answered in order", get("/nope") + get("/keep-awake"), Until::secondAnswer},
        {"keep-awake read", get("/keep-awake")},
        {"keep-awake set without enabled", post("/keep-awake", "{}")},
        {"keep-awake set with bad json", post("/keep-awake", "nope")},
        {"index", get("/index")},
        {"reindex", post("/reindex", "")},
        {"resolve with bad json", post("/resolve", "nope"), Until::answered, Mask::volatileValues},
        {"resolve", post("/resolve", R"({"prompt":"golden"})"), Until::answered, Mask::volatileValues},
        {"run with bad json", post("/run", "nope")},
        {"run without prompt", post("/run", "{}")},
        {"run with a bad session id", post("/run", R"({"prompt":"x","sessionId":"a b"})")},
        {"run from a revoked phone", post("/run", R"({"prompt":"x","installId":"golden-revoked-phone"})")},
        {"resume of a finished run", get("/run/GOLDEN-DONE/stream"), Until::closed},
        {"resume from a frame", get("/run/GOLDEN-DONE/stream?from=1"), Until::closed},
        {"resume of dropped frames", get("/run/GOLDEN-CAPPED/stream?from=0")},
        {"resume of an unknown run", get("/run/GOLDEN-NONE/stream")},
        {"resume without a run id", get("/run//stream")},
        {"artifacts of an unknown run", get("/run/GOLDEN-NONE/artifacts")},
        {"artifact of an unknown run", get("/run/GOLDEN-NONE/artifact/x")},
        {"artifact without a run id", get("/run/artifact/x")},
        {"note unknown", get("/note/GOLDEN-NONE")},
        {"session unknown", get("/session/GOLDEN-NONE")},
        {"file without path", get("/file")},
        {"file not found", get("/file?path=/nonexistent/golden")},
        {"upload without name", post("/upload", "x")},
        {"upload with empty body", post("/upload?noteId=golden&name=a.txt", "")},
        {"body too large", "POST /run HTTP/1.1\r\n" + kAuth + "Content-Length: 2000000\r\n\r\n", Until::closed},
        {"upload too large", "POST /upload HTTP/1.1\r\n" + kAuth + "Content-Length: 30000000\r\n\r\n", Until::closed},
        {"body too large without token", "POST /run HTTP/1.1\r\nHost: t\r\nContent-Length: 2000000\r\n\r\n", Until::closed},
        {"expect continue", "POST /run HTTP/1.1\r\n" + kAuth + "Expect: 100-continue\r\nContent-Length: 4\r\n\r\nnope",
         Until::secondAnswer},
        {"expect continue without token",
         "POST /run HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", Until::closed},
        {"head too large", "GET /health HTTP/1.1\r\n" + kAuth + bigHeader + "\r\n", Until::closed},
        {"unsupported version", "GET /health HTTP/1.2\r\n" + kAuth + "\r\n", Until::closed},
        {"header without a name", "GET /health HTTP/1.1\r\n" + kAuth + ": x\r\n\r\n", Until::closed},
        {"not HTTP", "BLAH\r\n\r\n", Until::closed},
        {"route that throws", get("/golden-throws"), Until::closed},
        {"route that leaves the request unanswered", get("/golden-unanswered")},
    };
    const std::vector<Case> kPairingCases = {
        {"pairing start without a coordinator", post("/v1/lan-pair", "{}", "Host: t\r\n")},
        {"pairing poll without a coordinator", get("/v1/lan-pair/x", "Host: t\r\n")},
    };
    const std::vector<Case> kCoordinatorCases = {
        {"pairing start from this computer", post("/v1/lan-pair", "{}", "Host: golden.local\r\n")},
        {"pairing start with bad json", post("/v1/lan-pair", "nope", "Host: golden.local\r\n"), Until::answered, Mask::none,
         "192.168.1.30"},
        {"pairing start without phone name", post("/v1/lan-pair", "{}", "Host: golden.local\r\n"), Until::answered,
         Mask::none, "192.168.1.30"},
        {"pairing poll of an unknown request", get("/v1/lan-pair/x", "Host: golden.local\r\n"), Until::answered, Mask::none,
         "192.168.1.30"},
    };

    // Answers are kept in table order, so a rewrite lists the cases in the same order as the
    // tables.
    std::vector<std::pair<std::string, std::string>> answers;
    for (const Case& c : kCases)
        answers.emplace_back(c.name, answer(c, m_server));
    for (const Case& c : kPairingCases)
        answers.emplace_back(c.name, answer(c, m_server));
    for (const Case& c : kCoordinatorCases)
        answers.emplace_back(c.name, answer(c, m_pairing));

    // Only the exact value "1" rewrites the file. The rewrite returns before any comparison, so
    // that run checks nothing.
    if (const char* write = std::getenv("TOVI_WRITE_GOLDEN"); write && std::string(write) == "1") {
        std::ofstream out(kGoldenPath, std::ios::binary | std::ios::trunc);
        for (const auto& [name, bytes] : answers)
            out << "=== " << name << "\n" << escaped(bytes) << "\n";
        return;
    }
    const std::map<std::string, std::string> golden = readGolden();
    // An absent or empty golden file fails here once, with its path, instead of failing once per
    // case.
    ASSERT_FALSE(golden.empty()) << kGoldenPath;
    for (const auto& [name, bytes] : answers) {
        SCOPED_TRACE(name);
        const auto recorded = golden.find(name);
        // A case that has not been recorded yet stops the test at its name.
        ASSERT_NE(recorded, golden.end());
        EXPECT_EQ(escaped(bytes), recorded->second);
    }
    // Catches recorded cases that are no longer in the tables.
    EXPECT_EQ(golden.size(), answers.size());
}

} // namespace
} // namespace tovi

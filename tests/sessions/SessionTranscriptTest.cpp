/*
 * Tests for reading one session log into a transcript with SessionsCatalog::transcript, the
 * timestamp parser epochMs, and the LineReader that splits log files into lines. Most tests copy
 * the fixture logs into a temporary projects folder, so they can add files freely; the others
 * write small logs of their own. The rules covered: an id must be one plain path component, the
 * first project folder in listing order wins, FIFOs and folders give empty transcripts without
 * blocking, at most 4000 messages are kept, and a line longer than the byte budget ends the
 * reading.
 */
#include "sessions/LineReader.hpp"
#include "sessions/SessionsCatalog.hpp"
#include "support/TestEnvironment.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using tovi::LineReader;
using tovi::SessionMessage;
using tovi::SessionsCatalog;
using tovi::SessionTranscript;
namespace fs = std::filesystem;
using namespace tovi::testing;

namespace {

// Each test gets its own copy of the fixture projects folder, so added or changed files never
// touch the fixture itself.
struct Projects {
    TempDir dir;
    fs::path root = dir / "projects";
    Projects() { fs::copy(fixturePath("sessions/projects"), root, fs::copy_options::recursive); }
};

// Builds one JSONL record whose role alternates with i: even i gives user, odd i gives assistant.
// The trailing line feed keeps records on separate lines when they are concatenated.
std::string userLine(const std::string& text, int i)
{
    return nlohmann::json{{"type", i % 2 ? "assistant" : "user"}, {"message", {{"content", text}}}}.dump() + "\n";
}

} // namespace

TEST(SessionTranscript, ReadsUserAndAssistantTextsInOrder)
{
    Projects p;
    auto transcript = SessionsCatalog::transcript("0b6f1f4e-8f5e-4c36-9d59-1a2b3c4d5e6f", p.root);
    ASSERT_TRUE(transcript);
    // Each message holds a role, a text and optional epoch milliseconds. Multi-line texts keep
    // their line feeds, and the third message carries no time.
    const SessionTranscript expected{"0b6f1f4e-8f5e-4c36-9d59-1a2b3c4d5e6f",
                                     "/home/user/code/myapp",
                                     "myapp",
                                     {
                                         {"user", "Fix the login bug in auth.ts\nIt fails when the token expired.",
                                          1748772003250},
                                         {"assistant", "I'll look at auth.ts first.", 1748772004000},
                                         {"assistant", "The expiry check is inverted.\nI fixed it.", std::nullopt},
                                     }};
    EXPECT_EQ(*transcript, expected);
}

TEST(SessionTranscript, JsonObject)
{
    Projects p;
    auto transcript = SessionsCatalog::transcript("5c1e0a77-2d3f-4b8a-8c9d-0e1f2a3b4c5d", p.root);
    ASSERT_TRUE(transcript);
    // A message without a time has no ts member at all, rather than a null one.
    EXPECT_EQ(transcript->jsonObject(), nlohmann::json::parse(R"({"id":"5c1e0a77-2d3f-4b8a-8c9d-0e1f2a3b4c5d",
        "cwd":"/home/user/code/myapp","project":"myapp","messages":[
        {"role":"user","text":"Add a dark mode toggle to the settings screen"},
        {"role":"assistant","text":"Done.","ts":1748854805500}]})"));
    // An empty transcript still serialises messages as an empty array.
    EXPECT_EQ((SessionTranscript{"x", "/", "/", {}}).jsonObject().at("messages"), nlohmann::json::array());
}

TEST(SessionTranscript, WorktreeProjectIsTheFolderNameAndMissingCwdComesFromTheFolder)
{
    Projects p;
    auto worktree = SessionsCatalog::transcript("7d9e8f6a-1b2c-4d3e-8f4a-5b6c7d8e9f0a", p.root);
    ASSERT_TRUE(worktree);
    // Unlike the cleaned name in the listing, a transcript's project for a worktree folder keeps
    // the whole folder name, suffix included.
    EXPECT_EQ(worktree->project, "myrepo-3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
    EXPECT_EQ(worktree->messages.size(), 2u);

    auto other = SessionsCatalog::transcript("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", p.root);
    ASSERT_TRUE(other);
    // This log records no cwd, so it is rebuilt from the folder name '-home-user-code-other' by
    // reading each '-' as '/'. The project is the last component of that path.
    EXPECT_EQ(other->cwd, "/home/user/code/other");
    EXPECT_EQ(other->project, "other");
    ASSERT_EQ(other->messages.size(), 1u);
    EXPECT_EQ(other->messages[0], (SessionMessage{"assistant", "Hello from the assistant", 1749020400000}));
}

TEST(SessionTranscript, UnknownIdIsAbsent)
{
    Projects p;
    // Both an unknown id and a missing projects root give no transcript at all, rather than an
    // empty one.
    EXPECT_FALSE(SessionsCatalog::transcript("no-such-session", p.root));
    TempDir empty;
    EXPECT_FALSE(SessionsCatalog::transcript("x", empty / "missing"));
}

TEST(SessionTranscript, IdMustBeOnePlainPathComponent)
{
    Projects p;
    // Files that a path built from these ids would reach.
    writeFile(p.root / "escape.jsonl", userLine("outside a project folder", 0));
    writeFile(p.dir / "escape.jsonl", userLine("outside the projects root", 0));
    writeFile(p.root / "-home-user-code-other" / "sub" / "x.jsonl", userLine("nested", 0));
    // The ids are empty, a dot entry, climbs out of the root, a nested path, or an absolute path.
    // Each is refused even though a file exists where a joined path would land.
    const char* kIds[] = {"", ".", "..", "../escape", "../../escape", "sub/x", "/etc/passwd"};
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(SessionsCatalog::transcript(id, p.root));
    }
    // The three-argument constructor keeps the embedded NUL in the id, and such an id is refused
    // as well.
    EXPECT_FALSE(SessionsCatalog::transcript(std::string("a\0b", 3), p.root));
}

TEST(SessionTranscript, FirstFolderInListingOrderWins)
{
    TempDir dir;
    for (const char* folder : {"-a", "-b", "-c"})
        writeFile(dir / "projects" / folder / "dup.jsonl", userLine(std::string("from ") + folder, 0));
    std::string first;
    // The expected winner is whatever directory_iterator yields first, since that order is
    // unspecified and the catalog must follow the same order.
    for (const auto& entry : fs::directory_iterator(dir / "projects")) {
        first = entry.path().filename().string();
        break;
    }
    auto transcript = SessionsCatalog::transcript("dup", dir / "projects");
    ASSERT_TRUE(transcript);
    ASSERT_EQ(transcript->messages.size(), 1u);
    EXPECT_EQ(transcript->messages[0].text, "from " + first);
}

TEST(SessionTranscript, FifoOrFolderInPlaceOfALogGivesNoMessagesWithoutBlocking)
{
    TempDir dir;
    fs::create_directories(dir / "projects" / "-srv-app");
    // A FIFO with no writer would block an ordinary open for reading, yet the transcript still
    // comes back. With no records, the cwd and project come from the folder name.
    ASSERT_EQ(::mkfifo((dir / "projects" / "-srv-app" / "pipe.jsonl").c_str(), 0600), 0);
    fs::create_directories(dir / "projects" / "-srv-app" / "folder.jsonl");
    for (const char* id : {"pipe", "folder"}) {
        auto transcript = SessionsCatalog::transcript(id, dir / "projects");
        ASSERT_TRUE(transcript);
        EXPECT_EQ(transcript->cwd, "/srv/app");
        EXPECT_EQ(transcript->project, "app");
        EXPECT_TRUE(transcript->messages.empty());
    }
}

TEST(SessionTranscript, KeepsTheFirstFourThousandMessages)
{
    TempDir dir;
    std::string bytes;
    // 5000 records alternate between user and assistant. Message 3999 has an odd index, so the
    // last kept message is an assistant message.
    for (int i = 0; i < 5000; ++i)
        bytes += userLine("message " + std::to_string(i), i);
    writeFile(dir / "projects" / "-p" / "s.jsonl", bytes);
    auto transcript = SessionsCatalog::transcript("s", dir / "projects");
    ASSERT_TRUE(transcript);
    ASSERT_EQ(transcript->messages.size(), 4000u);
    EXPECT_EQ(transcript->messages.back().text, "message 3999");
    EXPECT_EQ(transcript->messages.back().role, "assistant");
}

TEST(SessionTranscript, LineBeyondTheBudgetEndsTheReading)
{
    TempDir dir;
    const fs::path log = dir / "projects" / "-p" / "s.jsonl";
    const std::string first = userLine("before the long line", 0);
    writeFile(log, first);
    // A hole reads as NUL bytes: one line longer than the whole budget, then a message behind it.
    {
        const int fd = ::open(log.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string after = "\n" + userLine("after the long line", 0);
        // The write lands 4096 bytes past the budget, so the line that starts after the first
        // record is certainly longer than the whole budget.
        const off_t at = static_cast<off_t>(SessionsCatalog::kTranscriptBudget + 4096);
        ASSERT_EQ(::pwrite(fd, after.data(), after.size(), at), static_cast<ssize_t>(after.size()));
        ::close(fd);
    }
    auto transcript = SessionsCatalog::transcript("s", dir / "projects");
    ASSERT_TRUE(transcript);
    // Only the record before the long line is kept; reading stops at the long line and does not
    // skip ahead to the later record.
    ASSERT_EQ(transcript->messages.size(), 1u);
    EXPECT_EQ(transcript->messages[0].text, "before the long line");
}

TEST(SessionTranscript, Timestamps)
{
    struct Case {
        nlohmann::json value;
        std::optional<std::int64_t> ms;
    };
    // Digits past milliseconds are truncated, so .2509 gives 250. A zone is required, and an
    // offset is subtracted to reach UTC, so 12:00:03+02:00 equals 10:00:03Z. Times before 1970 go
    // negative, so half a second before gives -500. Leap days are checked, so 2025-02-29 fails. A
    // space separator, a dot with no digits, a bare date, an empty string and non-string values
    // all give no time.
    const Case kCases[] = {
        {"2025-06-01T10:00:03.250Z", 1748772003250},
        {"2025-06-01T10:00:03Z", 1748772003000},
        {"2025-06-01T10:00:03.2509Z", 1748772003250},
        {"2025-06-01T10:00:03.5", std::nullopt},
        {"2025-06-01T12:00:03+02:00", 1748772003000},
        {"2025-06-01T05:30:03.001-04:30", 1748772003001},
        {"1969-12-31T23:59:59.5Z", -500},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-06-01 10:00:03Z", std::nullopt},
        {"2025-06-01T10:00:03.Z", std::nullopt},
        {"2025-06-01", std::nullopt},
        {"", std::nullopt},
        {1748772003250, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.value.dump());
        EXPECT_EQ(SessionsCatalog::epochMs(&k.value), k.ms);
    }
    // A null pointer gives no time, the same as a JSON null.
    EXPECT_EQ(SessionsCatalog::epochMs(nullptr), std::nullopt);
}

TEST(LineReader, SplitsAtLineFeedsOnly)
{
    TempDir dir;
    // Only '\n' splits lines. The '\r' stays on the first line, the empty line is kept, the 3 MiB
    // line comes back whole when no bound is given, and the final line without a line feed is
    // still returned.
    writeFile(dir / "f", std::string("one\r\n\ntwo\n") + std::string(3 << 20, 'z') + "\nlast");
    auto reader = LineReader::open(dir / "f");
    ASSERT_TRUE(reader);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader->next(line) == LineReader::Status::line)
        lines.emplace_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "one\r");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "two");
    EXPECT_EQ(lines[3].size(), 3u << 20);
    EXPECT_EQ(lines[4], "last");
}

TEST(LineReader, LineLongerThanTheBoundStopsTheReader)
{
    TempDir dir;
    writeFile(dir / "f", "12345\n123456\nabc\n");
    auto reader = LineReader::open(dir / "f");
    ASSERT_TRUE(reader);
    std::string_view line;
    // The bound is inclusive: the 5-byte line passes at bound 5 and the 6-byte line gives tooLong.
    // After tooLong the reader reports end instead of resuming at the next line.
    ASSERT_EQ(reader->next(line, 5), LineReader::Status::line);
    EXPECT_EQ(line, "12345");
    EXPECT_EQ(reader->next(line, 5), LineReader::Status::tooLong);
    EXPECT_EQ(reader->next(line, 5), LineReader::Status::end);

    // The bound applies to a final line with no line feed just as it does to the others.
    writeFile(dir / "g", "123456");
    reader = LineReader::open(dir / "g");
    EXPECT_EQ(reader->next(line, 5), LineReader::Status::tooLong);
    // The file is reopened because the reader that hit tooLong cannot continue.
    reader = LineReader::open(dir / "g");
    ASSERT_EQ(reader->next(line, 6), LineReader::Status::line);
    EXPECT_EQ(line, "123456");
}

TEST(LineReader, OnlyRegularFiles)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // open yields a reader only for a regular file: a FIFO, a folder and a missing path each give
    // none.
    EXPECT_FALSE(LineReader::open(dir / "pipe"));
    EXPECT_FALSE(LineReader::open(dir.path()));
    EXPECT_FALSE(LineReader::open(dir / "missing"));
}

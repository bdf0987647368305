/*
 * Tests for finding a run's session log and for building the command that resumes it.
 * claudeProjectFolderName maps a working folder to its log folder name, and resolveClaudeSession
 * picks the log whose modification time lies nearest the run's interval, within a tolerance.
 * resumePlan builds an argv that runs kResumeScript with the folder, tool and id as positional
 * arguments, and terminalCommandFlag gives the arguments placed before that argv for a given
 * terminal program.
 */
#include "core/notes/ClaudeSession.hpp"
#include "core/notes/ResumePlan.hpp"

#include "app/notes/NotesFixture.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;
using notestest::epochSeconds;

constexpr std::int64_t kStart = 1'800'000'000;

// Writes a one-line JSON log and sets its access and modification times to the given seconds since
// the epoch.
void touch(const fs::path& path, std::int64_t seconds)
{
    testing::writeFile(path, "{}\n");
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Every slash and dot becomes a dash, while spaces and quotes are kept: "/Users/dev/my.app" gives
// "-Users-dev-my-app".
TEST(ClaudeSession, FolderNameReplacesSlashesAndDots)
{
    EXPECT_EQ(claudeProjectFolderName("/Users/dev/my.app"), "-Users-dev-my-app");
    EXPECT_EQ(claudeProjectFolderName("/home/a b/c'd"), "-home-a b-c'd");
}

TEST(ClaudeSession, NearestLogWithinTheWindow)
{
    // The run started at kStart and took 600 s: the interval is [kStart, kStart + 600].
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> logs; // file name, mtime
        std::optional<QString> want;
    };
    // Logs are taken up to 1799 s outside the interval but not at 1800 s, and distance counts from
    // the nearer edge. In "the nearest wins", a is 100 s before the start and b is 10 s past the
    // end, so b is chosen. The id is the file name without ".jsonl", matched case-sensitively.
    const Case kCases[] = {
        {"inside the interval", {{"inside.jsonl", kStart + 300}, {"far.jsonl", kStart - 1000}}, QStringLiteral("inside")},
        {"1,799 s past the end is taken", {{"late.jsonl", kStart + 600 + 1799}}, QStringLiteral("late")},
        {"1,800 s past the end is not", {{"late.jsonl", kStart + 600 + 1800}}, std::nullopt},
        {"1,800 s before the start is not", {{"early.jsonl", kStart - 1800}}, std::nullopt},
        {"1,799 s before the start is taken", {{"early.jsonl", kStart - 1799}}, QStringLiteral("early")},
        {"the nearest wins", {{"a.jsonl", kStart - 100}, {"b.jsonl", kStart + 610}}, QStringLiteral("b")},
        {"upper-case extension is no log", {{"X.JSONL", kStart + 1}}, std::nullopt},
        {"other files ignored", {{"notes.txt", kStart + 1}, {"s.jsonl.bak", kStart}}, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::TempDir root;
        const QString cwd = QStringLiteral("/home/dev/my.app");
        for (const auto& [name, mtime] : c.logs)
            touch(root.path() / "-home-dev-my-app" / name, mtime);
        // The duration is in milliseconds: 600000 ms is the 600 s run.
        EXPECT_EQ(resolveClaudeSession(root.path(), cwd, epochSeconds(kStart), 600000), c.want);
    }
}

TEST(ClaudeSession, MissingFolderFindsNothing)
{
    testing::TempDir root;
    // A project folder with no logs, or an empty cwd, finds no session.
    EXPECT_EQ(resolveClaudeSession(root.path(), "/nowhere", epochSeconds(kStart), 0), std::nullopt);
    EXPECT_EQ(resolveClaudeSession(root.path(), "", epochSeconds(kStart), 0), std::nullopt);
}

TEST(ResumePlan, FolderToolAndIdAreArgumentsNeverScriptText)
{
    struct Case {
        const char* name;
        QString cwd;
        std::optional<QString> id;
        bool idPassed;
    };
    // Quotes, newlines, spaces and text the shell would expand all stay in their own argument. The
    // id is left out when it is missing, empty, or reads as an option by starting with "--".
    const Case kCases[] = {
        {"plain", "/home/dev/app", QStringLiteral("0b6f-uuid"), true},
        {"single quote", "/tmp/it's", QStringLiteral("a'b"), true},
        {"double quote", "/tmp/say \"hi\"", QStringLiteral("\"; rm -rf ~; \""), true},
        {"newline", "/tmp/two\nlines", QStringLiteral("x\ny"), true},
        {"spaces", "/tmp/a  b", QStringLiteral("$(touch /tmp/pwned)"), true},
        {"no id", "/tmp/x", std::nullopt, false},
        {"empty id", "/tmp/x", QString(), false},
        {"id that reads as an option", "/tmp/x", QStringLiteral("--dangerously-skip-permissions"), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto plan = resumePlan(c.cwd, QStringLiteral("/opt/claude"), c.id);
        ASSERT_TRUE(plan.has_value());
        // "sh" fills $0 of the script, so the folder is $1, the tool $2 and the id, when given,
        // $3.
        QStringList want = {"/bin/sh", "-c", QString::fromLatin1(kResumeScript), "sh", c.cwd, "/opt/claude"};
        if (c.idPassed)
            want.append(*c.id);
        EXPECT_EQ(plan->command, want);
        EXPECT_EQ(plan->workingDirectory, c.cwd);
    }
    // A relative or empty folder, or an empty tool path, gives no plan.
    EXPECT_FALSE(resumePlan("relative/dir", "/opt/claude", std::nullopt));
    EXPECT_FALSE(resumePlan("", "/opt/claude", std::nullopt));
    EXPECT_FALSE(resumePlan("/tmp", "", std::nullopt));
}

TEST(ResumePlan, ScriptHandsTheArgumentsToTheToolUnchanged)
{
    // Runs the plan's shell with a recording stand-in for the tool and SHELL=true, so the
    // interactive shell at the end exits at once.
    QTemporaryDir dir;
    // The folder name mixes quotes, a newline and a command substitution, all of which must reach
    // the tool untouched.
    const QString weird = dir.path() + QStringLiteral("/it's \"a\"\nfolder $(x)");
    ASSERT_TRUE(QDir().mkpath(weird));
    const QString tool = dir.path() + "/claude";
    // The tool script writes its working folder and its NUL-terminated arguments to files named
    // after itself ($0).
    testing::writeFile(tool.toStdString(),
                       "#!/bin/sh\npwd > \"$0.pwd\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args\"\n",
                       0755);
    for (const std::optional<QString>& id :
         {std::optional<QString>(QStringLiteral("it's \"x\"; $(id)")), std::optional<QString>()}) {
        SCOPED_TRACE(id ? "with id" : "without id");
        const auto plan = resumePlan(weird, tool, id);
        ASSERT_TRUE(plan);
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SHELL", "/bin/true");
        sh.setProcessEnvironment(env);
        // The plan is run directly with QProcess, without a terminal, so the test can wait for it
        // to finish.
        sh.start(plan->command.front(), plan->command.mid(1));
        ASSERT_TRUE(sh.waitForFinished(tovi::testing::kPatienceMs));
        EXPECT_EQ(sh.exitCode(), 0);
        const std::string args = testing::readFile((tool + ".args").toStdString());
        // The tool must receive "--resume" first, followed by the id only when there is one.
        std::string want = "--resume";
        want.push_back('\0');
        if (id) {
            want += id->toStdString();
            want.push_back('\0');
        }
        EXPECT_EQ(args, want);
        // The script changes into the folder before starting the tool.
        EXPECT_EQ(testing::readFile((tool + ".pwd").toStdString()), weird.toStdString() + "\n");
    }
}

TEST(ResumePlan, TerminalFlags)
{
    struct Case {
        const char* program;
        QStringList flag;
    };
    // Known terminals get their own separator arguments and one gets none. A name not in the table
    // gets "-e", and a program may be given by bare name or full path.
    const Case kCases[] = {
        {"/usr/bin/gnome-terminal", {"--"}},
        {"xfce4-terminal", {"-x"}},
        {"mate-terminal", {"-x"}},
        {"konsole", {"-e"}},
        {"/usr/bin/x-terminal-emulator", {"-e"}},
        {"xterm", {"-e"}},
        {"kitty", {}},
        {"wezterm", {"start", "--"}},
        {"my-term", {"-e"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(terminalCommandFlag(c.program), c.flag);
    }
}

} // namespace
} // namespace tovi::app

/*
 * Tests for ClaudeResume, which picks the session id to resume and starts the tool in a terminal,
 * and for LaunchFailures, which turns a failed launch into a warn log line and an alert with one
 * OK button. They also test TerminalLauncher, which picks a terminal program from the environment
 * and runs a command through it. RecordingTerminal keeps each command and folder and can fail on
 * demand, and ExitingTerminal keeps the exit callback so a test decides when and how the terminal
 * ends. The TerminalLauncher tests set $TERMINAL to small shell scripts that record their
 * arguments, working folder or exit.
 */
#include "core/notes/ClaudeResume.hpp"
#include "core/notes/LaunchFailures.hpp"
#include "support/Patience.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/LogRecorder.hpp"

#include "app/notes/NotesFixture.hpp"
#include "core/base/ToviLog.hpp"
#include "core/notes/ClaudeSession.hpp"
#include "core/ports/TerminalPort.hpp"
#include "linux/TerminalLauncher.hpp"
#include "support/TestEnvironment.hpp"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;
using notestest::epochSeconds;

// Each call is recorded before failure is checked, so a failed launch still leaves its command and
// folder for the test to inspect.
class RecordingTerminal final : public TerminalPort {
public:
    tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory) override
    {
        commands.append(command);
        folders.append(workingDirectory);
        // When failure is set, the launch fails with exactly that text, which the test then
        // expects in the alert and the log.
        if (failure)
            return tl::unexpected(*failure);
        return {};
    }
    QList<QStringList> commands;
    QStringList folders;
    std::optional<QString> failure;
};

// Starts every terminal and lets the test end it: the exit reaches the caller while its context lives.
class ExitingTerminal final : public TerminalPort {
public:
    // This overload starts nothing and counts nothing. opened counts only the overload with a
    // context, and the exit test checks that this is the one a resume uses.
    tl::expected<void, QString> openTerminal(const QStringList& command, const QString& workingDirectory) override
    {
        return {};
    }
    tl::expected<void, QString> openTerminal(const QStringList&, const QString&, QObject* context,
                                             std::function<void(const TerminalExit&)> exited) override
    {
        // The context is held in a QPointer, so once it is destroyed, exit() stops reaching the
        // callback.
        m_context = context;
        m_exited = std::move(exited);
        ++opened;
        return {};
    }
    void exit(const TerminalExit& outcome)
    {
        // Before any open there is no callback, so exit() does nothing.
        if (m_context && m_exited)
            m_exited(outcome);
    }
    int opened = 0;

private:
    QPointer<QObject> m_context;
    std::function<void(const TerminalExit&)> m_exited;
};

// Writes a one-line JSON file and sets both its access and modification times to the given seconds
// since the epoch. The ASSERT only ends this helper, not the calling test.
void touch(const fs::path& path, std::int64_t seconds)
{
    tovi::testing::writeFile(path, "{}\n");
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Splits bytes at each NUL; text after the last NUL is dropped. The recording scripts end every
// argument with a NUL, so nothing is lost: "a\0b\0" gives {"a", "b"}.
QStringList splitNul(const std::string& bytes)
{
    QStringList out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            out.append(QString::fromStdString(bytes.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// Returns false if the file has not appeared within kPatienceMs while the event loop runs.
bool waitForFile(const QString& path)
{
    // The script writes elsewhere and renames: the file appears whole.
    return QTest::qWaitFor([&] { return QFile::exists(path); }, tovi::testing::kPatienceMs);
}

// A fixed start time in seconds since the epoch; log modification times are set relative to it.
constexpr std::int64_t kStart = 1'800'000'000;

TEST(ClaudeResume, RecordedIdWinsElseTheNearestLog)
{
    struct Case {
        const char* name;
        std::optional<std::string> recorded;
        QString resumed;  // the id handed to the tool
        QString helpText; // the button's tooltip
    };
    const Case kCases[] = {
        {"a recorded id", "recorded", "recorded", "Resume this conversation in Claude Code"},
        // An empty recorded id counts as none for the resume, though the tooltip takes it as one.
        {"an empty recorded id", "", "from-log", "Resume this conversation in Claude Code"},
        {"no recorded id", std::nullopt, "from-log", "Open Claude Code in this project"},
    };
    tovi::testing::TempDir dir;
    const fs::path project = dir / "project";
    fs::create_directories(project);
    // The log folder for the project is projects/<folder name>, named the same way
    // claudeProjectFolderName names it.
    const fs::path logs = dir / "projects"
                          / claudeProjectFolderName(QString::fromStdString(project.string())).toStdString();
    // A single log five seconds after the run started is the one the nearest-log search can
    // return.
    touch(logs / "from-log.jsonl", kStart + 5);

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingTerminal terminal;
        testing::FakeAlertPort alerts;
        testing::LogRecorder log;
        LaunchFailures failures(alerts, log.sink());
        ClaudeResume resume(terminal, failures, dir / "projects");
        NoteRun run = notestest::makeRun("r", epochSeconds(kStart), 10000);
        run.cwd = project.string();
        run.sessionId = c.recorded;

        // The tool path is only passed along to the recording terminal and need not exist.
        ASSERT_TRUE(resume.resume(run, "/opt/claude"));
        ASSERT_EQ(terminal.commands.size(), 1);
        // The session id is the command's last argument.
        EXPECT_EQ(terminal.commands[0].last(), c.resumed);
        EXPECT_EQ(terminal.folders[0], QString::fromStdString(project.string()));
        // The tooltip depends only on whether an id is recorded, not on whether it is empty.
        EXPECT_EQ(ClaudeResume::helpText(&run), c.helpText);
        EXPECT_EQ(alerts.count(), 0);
    }
    // With no run at all, the tooltip is the one for opening the tool in the project.
    EXPECT_EQ(ClaudeResume::helpText(nullptr), "Open Claude Code in this project");
}

TEST(ClaudeResume, ATerminalThatDoesNotStartIsWarnedAndShownWithItsError)
{
    tovi::testing::TempDir dir;
    const fs::path project = dir / "project";
    fs::create_directories(project);
    RecordingTerminal terminal;
    // This error text must reach the alert unchanged and appear in the log line.
    terminal.failure = QStringLiteral("no terminal program found ($TERMINAL, x-terminal-emulator or a known one)");
    testing::FakeAlertPort alerts;
    testing::LogRecorder log;
    LaunchFailures failures(alerts, log.sink());
    ClaudeResume resume(terminal, failures, dir / "projects");
    NoteRun run = notestest::makeRun("r", epochSeconds(kStart), 10000);
    run.cwd = project.string();
    run.sessionId = "recorded";

    // A terminal that cannot be started makes resume return false and produces one alert and one
    // warn line.
    EXPECT_FALSE(resume.resume(run, "/opt/claude"));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().spec.title, QStringLiteral("Couldn't start a terminal for Claude Code."));
    EXPECT_EQ(alerts.last().spec.text, *terminal.failure);
    EXPECT_EQ(alerts.last().spec.buttons, QStringList{"OK"});
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::warn);
    EXPECT_TRUE(log.lines()[0].message.contains(*terminal.failure));
}

TEST(ClaudeResume, ATerminalEndingWithAFailureWithinThreeSecondsIsWarnedAndShown)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::chrono::milliseconds after;
        TerminalExit exit;
        QString alertText; // empty: no alert
        QString logLine;   // empty: no line
    };
    // Only a failure that ends within three seconds is reported: 2999 ms counts, 3000 ms does not,
    // and an exit with status 0 is never reported. The alert text is the last error line with a
    // capital first letter and a full stop.
    const Case kCases[] = {
        {"exits 1 with an error line",
         100ms,
         {1, false, "xterm: Xt error: Can't open display: :9"},
         "Xterm: Xt error: Can't open display: :9.",
         "the terminal for Claude Code exited with status 1 at once: xterm: Xt error: Can't open display: :9"},
        {"killed by a signal, silent",
         2999ms,
         {9, true, {}},
         "The terminal ended by signal 9.",
         "the terminal for Claude Code ended by signal 9 at once"},
        {"a launcher client handing over exits 0 at once", 10ms, {0, false, {}}, {}, {}},
        {"a failure after three seconds is the session's own", 3000ms, {1, false, "bye"}, {}, {}},
    };
    tovi::testing::TempDir dir;
    const fs::path project = dir / "project";
    fs::create_directories(project);
    NoteRun run = notestest::makeRun("r", epochSeconds(kStart), 10000);
    run.cwd = project.string();
    run.sessionId = "recorded";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ExitingTerminal terminal;
        testing::FakeClock clock;
        testing::FakeAlertPort alerts;
        testing::LogRecorder log;
        LaunchFailures failures(alerts, log.sink());
        // The clock is passed in, so the resume measures time since launch on it and clock.advance
        // stands for time passing.
        ClaudeResume resume(terminal, failures, dir / "projects", &clock);
        ASSERT_TRUE(resume.resume(run, "/opt/claude"));
        ASSERT_EQ(terminal.opened, 1);
        clock.advance(c.after);
        // The stored callback runs while the resume's context still exists, so its outcome reaches
        // the resume.
        terminal.exit(c.exit);
        if (c.alertText.isEmpty()) {
            EXPECT_EQ(alerts.count(), 0);
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().spec.title, QStringLiteral("Couldn't start a terminal for Claude Code."));
        EXPECT_EQ(alerts.last().spec.text, c.alertText);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, LogLevel::warn);
        EXPECT_EQ(log.lines()[0].message, c.logLine);
    }
}

// The launcher reports the exit status, whether a signal ended the process, and the last non-empty
// line on standard error. In the first script a blank line follows "cannot open display", and that
// line is still the one reported.
TEST(TerminalLauncher, ReportsHowTheTerminalEndedWithItsLastErrorLine)
{
    struct Case {
        const char* name;
        const char* script;
        TerminalExit want;
    };
    const Case kCases[] = {
        {"exits 1",
         "#!/bin/sh\necho 'first line' >&2\necho 'cannot open display' >&2\necho >&2\nexit 1\n",
         {1, false, "cannot open display"}},
        {"hands over and exits 0", "#!/bin/sh\nexit 0\n", {0, false, {}}},
        {"killed", "#!/bin/sh\nkill -9 $$\n", {9, true, {}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString fakeTerminal = dir.path() + "/fake-terminal";
        tovi::testing::writeFile(fakeTerminal.toStdString(), c.script, 0755);
        QProcessEnvironment env;
        // A narrow PATH keeps the lookup from finding other terminals; TERMINAL names the script
        // directly.
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("TERMINAL", fakeTerminal);
        TerminalLauncher launcher(env);
        // The context outlives the wait, so the exit callback stays live until it runs.
        QObject context;
        std::optional<TerminalExit> ended;
        ASSERT_TRUE(launcher.openTerminal({"/bin/true"}, dir.path(), &context,
                                          [&](const TerminalExit& exit) { ended = exit; }));
        // qWaitFor runs the event loop, which lets the process's finish be delivered to the
        // callback.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, tovi::testing::kPatienceMs));
        EXPECT_EQ(ended->status, c.want.status);
        EXPECT_EQ(ended->signalled, c.want.signalled);
        EXPECT_EQ(ended->lastErrorLine, c.want.lastErrorLine);
    }
}

TEST(LaunchFailures, AFileNoApplicationOpensIsNamedByItsFullPathWithTheReasonAsASentence)
{
    testing::FakeAlertPort alerts;
    testing::LogRecorder log;
    LaunchFailures failures(alerts, log.sink());
    // A local file is named by its full path in curly quotes, and the reason is turned into a
    // sentence for the alert text.
    failures.cannotOpen(QUrl::fromLocalFile(QStringLiteral("/srv/store/report.xyz")),
                        QStringLiteral("no application is set up for this kind of file"));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().spec.title, QStringLiteral("No application can open \u201c/srv/store/report.xyz\u201d."));
    EXPECT_EQ(alerts.last().spec.text, QStringLiteral("No application is set up for this kind of file."));
    struct Case {
        const char* reason;
        const char* sentence;
    };
    // sentence trims spaces, capitalises the first letter and adds a full stop unless the text
    // already ends with one or with a question mark. Empty input stays empty.
    const Case kCases[] = {{"no handler", "No handler."},
                           {"  already a sentence.  ", "Already a sentence."},
                           {"is it there?", "Is it there?"},
                           {"", ""}};
    for (const Case& c : kCases)
        EXPECT_EQ(LaunchFailures::sentence(QString::fromUtf8(c.reason)), QString::fromUtf8(c.sentence)) << c.reason;
    EXPECT_EQ(alerts.last().spec.buttons, QStringList{"OK"});
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::warn);
    // openAlert is static; a web address is named by its full URL just as a file is named by its
    // path.
    EXPECT_EQ(LaunchFailures::openAlert(QUrl(QStringLiteral("https://e.com/docs")), {}).title,
              QStringLiteral("No application can open \u201chttps://e.com/docs\u201d."));
}

TEST(ClaudeResume, FolderThatIsNoAbsoluteFolderStartsNothingAndWarnsOnce)
{
    tovi::testing::TempDir dir;
    ToviLog::setFolderForTesting(dir / "log");
    RecordingTerminal terminal;
    testing::FakeAlertPort alerts;
    testing::LogRecorder log;
    LaunchFailures failures(alerts, log.sink());
    ClaudeResume resume(terminal, failures, dir / "projects");
    NoteRun run = notestest::makeRun("r", epochSeconds(kStart));
    // A relative folder, an empty folder and an absolute folder that does not exist are each
    // refused without starting a terminal.
    for (const char* cwd : {"relative/path", "", "/does/not/exist"}) {
        SCOPED_TRACE(cwd);
        run.cwd = cwd;
        EXPECT_FALSE(resume.resume(run, "/opt/claude"));
    }
    EXPECT_TRUE(terminal.commands.isEmpty());
    ASSERT_TRUE(ToviLog::flush());
    const QString logText = QString::fromStdString(tovi::testing::readFile(dir / "log" / "tovi.log"));
    // Each refused attempt writes one WARN to the log file, so three attempts give exactly three.
    EXPECT_EQ(logText.count(QStringLiteral("WARN")), 3) << logText.toStdString();
    ToviLog::setFolderForTesting({});
}

TEST(TerminalLauncher, PassesFlagAndArgvToTheTerminalInTheFolder)
{
    QTemporaryDir dir;
    const QString record = dir.path() + "/record";
    const QString fakeTerminal = dir.path() + "/my-term";
    // The script writes its working folder, then writes its arguments NUL-terminated to a .tmp
    // file and renames it. The record file therefore appears only when complete.
    tovi::testing::writeFile(fakeTerminal.toStdString(),
                             "#!/bin/sh\npwd > \"" + record.toStdString()
                                 + ".pwd\"\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                                 + record.toStdString()
                                 + ".tmp\"\n"
                                   "mv \""
                                 + record.toStdString() + ".tmp\" \"" + record.toStdString() + "\"\n",
                             0755);
    // The folder name holds a single quote, double quotes and a newline. It can only arrive intact
    // as an argument, never inside a shell line.
    const QString folder = dir.path() + "/it's \"here\"\nok";
    ASSERT_TRUE(QDir().mkpath(folder));

    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("TERMINAL", fakeTerminal);
    TerminalLauncher launcher(env);
    // A TERMINAL that names an existing executable is used as is.
    EXPECT_EQ(launcher.terminalProgram(), fakeTerminal);
    const QStringList command = {"/bin/sh", "-c", "echo", "sh", folder, "id with 'quotes' and \"more\""};
    ASSERT_TRUE(launcher.openTerminal(command, folder));
    ASSERT_TRUE(waitForFile(record));
    // The terminal gets "-e" and then the command unchanged; "-e" is what an unknown terminal name
    // gets in the flag table.
    EXPECT_EQ(splitNul(tovi::testing::readFile(record.toStdString())), QStringList{"-e"} + command);
    // pwd prints the folder followed by a newline, which shows the terminal was started in that
    // folder.
    EXPECT_EQ(QString::fromStdString(tovi::testing::readFile((record + ".pwd").toStdString())), folder + "\n");
}

TEST(TerminalLauncher, FallsBackWhenTheChosenTerminalIsMissing)
{
    QTemporaryDir dir;
    tovi::testing::writeFile((dir.path() + "/xterm").toStdString(), "#!/bin/sh\n", 0755);
    QProcessEnvironment env;
    env.insert("PATH", dir.path());
    env.insert("TERMINAL", "no-such-terminal");
    // A TERMINAL that names nothing falls back to a known terminal found on PATH.
    EXPECT_EQ(TerminalLauncher(env).terminalProgram(), dir.path() + "/xterm");

    tovi::testing::writeFile((dir.path() + "/x-terminal-emulator").toStdString(), "#!/bin/sh\n", 0755);
    // Once x-terminal-emulator is also on PATH, it is chosen ahead of the other known terminal.
    EXPECT_EQ(TerminalLauncher(env).terminalProgram(), dir.path() + "/x-terminal-emulator");

    QProcessEnvironment empty;
    empty.insert("PATH", dir.path() + "/none");
    // With nothing found, the program is empty and opening a terminal fails.
    EXPECT_TRUE(TerminalLauncher(empty).terminalProgram().isEmpty());
    EXPECT_FALSE(TerminalLauncher(empty).openTerminal({"/bin/true"}, dir.path()));
}

} // namespace
} // namespace tovi::app

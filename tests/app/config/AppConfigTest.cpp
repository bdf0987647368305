/*
 * Tests AppConfig, the app's settings kept in a UserDefaults JSON file under keys such as
 * "tovi.daemon.port". Each test builds a config over defaults in a temporary folder, an
 * environment whose home is /home/ann, and a worker pool. Setters write through to the file and
 * emit their change signal even when the value is equal. The tests cover first-launch defaults and
 * token creation, stored values of the wrong type, the token rules, tilde expansion in scan roots,
 * the snapshot and its rendezvous token, appearance text, live server credentials, and resolving
 * claudeBin through a login shell.
 */
#include "core/config/AppConfig.hpp"

#include "core/design/Appearance.hpp"
#include "http/ServerCredentials.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/TestAppEnvironment.hpp"
#include "support/app/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>

namespace tovi::app {
namespace {

using tovi::testing::EnvValues;
using tovi::testing::readFile;
using tovi::testing::ScopedEnv;
using tovi::testing::TempDir;
using tovi::testing::writeFile;

// A home folder other than the process's: the defaults and "~" must follow the value handed in.
QString home() { return QStringLiteral("/home/ann"); }
// The same home as home(), so expected paths built from home() match what AppConfig derives from
// this environment.
AppEnvironment environment()
{
    AppEnvironment values = ::tovi::app::testing::testAppEnvironment();
    values.homeFolder = "/home/ann";
    return values;
}

class AppConfigTest : public ::testing::Test {
protected:
    // Every call opens a new UserDefaults on the same defaults.json inside the fixture's temporary
    // folder.
    std::unique_ptr<UserDefaults> freshDefaults() { return std::make_unique<UserDefaults>(m_dir.path() / "defaults.json"); }
    TempDir m_dir;
    // Only the appearance test hands this object to AppConfig; the other tests build the config
    // without one.
    Appearance m_appearance{QDBusConnection(QStringLiteral("tovi-no-bus"))};
};

TEST_F(AppConfigTest, FirstLaunchDefaultsAndAStoredFreshToken)
{
    auto defaults = freshDefaults();
    AppConfig config(*defaults, environment(), ::tovi::testing::testWorkerPool());
    // First launch gives port 9876, claude under ~/.local/bin, three scan roots under home, depth
    // 3, not onboarded, no public URL and light appearance.
    EXPECT_EQ(config.port(), 9876);
    // The token is exactly 48 lowercase hexadecimal characters, and the constructor writes it to
    // the defaults at once.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(config.token()).hasMatch());
    EXPECT_EQ(defaults->stringValue("tovi.daemon.token"), config.token().toStdString());
    EXPECT_EQ(config.claudeBin(), home() + QStringLiteral("/.local/bin/claude"));
    EXPECT_EQ(config.scanRoots(), (QStringList{home() + QStringLiteral("/Desktop"), home() + QStringLiteral("/Code"),
                                               home() + QStringLiteral("/Documents")}));
    EXPECT_EQ(config.scanDepth(), 3);
    EXPECT_FALSE(config.hasCompletedOnboarding());
    EXPECT_EQ(config.publicURL(), QString());
    EXPECT_EQ(config.appearance(), QStringLiteral("light"));
    EXPECT_FALSE(config.showInDock());
    // Only the token is written at load.
    EXPECT_FALSE(defaults->value("tovi.daemon.port"));

    // Every new token is fresh.
    AppConfig other(*freshDefaults(), environment(), ::tovi::testing::testWorkerPool());
    // Two calls must give different tokens, so a repeated value fails this check.
    EXPECT_NE(AppConfig::makeToken(), AppConfig::makeToken());
}

TEST_F(AppConfigTest, StoredValuesOfTheWrongKindLoadAsDefaultsAndStayStored)
{
    struct Case {
        const char* name;
        const char* key;
        nlohmann::json stored;
    };
    // Each case stores one key with the wrong JSON type or a number too large for a 32-bit int,
    // such as 1 << 40. Every getter must still return its default.
    const Case kCases[] = {
        {"port as text", "tovi.daemon.port", "8080"},
        {"port as float", "tovi.daemon.port", 80.5},
        {"port beyond int", "tovi.daemon.port", std::int64_t(1) << 40},
        {"claudeBin as number", "tovi.daemon.claudeBin", 7},
        {"scanRoots with a number", "tovi.daemon.scanRoots", nlohmann::json::array({"/a", 1})},
        {"scanRoots as text", "tovi.daemon.scanRoots", "/a"},
        {"scanDepth as text", "tovi.daemon.scanDepth", "5"},
        {"showInDock as number", "tovi.daemon.showInDock", 1},
        {"onboarded as text", "tovi.daemon.onboarded", "yes"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new temporary folder per case keeps one case's stored value out of the next.
        TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        defaults.set(c.key, c.stored);
        AppConfig config(defaults, environment(), ::tovi::testing::testWorkerPool());
        EXPECT_EQ(config.port(), 9876);
        EXPECT_EQ(config.claudeBin(), home() + QStringLiteral("/.local/bin/claude"));
        EXPECT_EQ(config.scanRoots().size(), 3);
        EXPECT_EQ(config.scanDepth(), 3);
        EXPECT_FALSE(config.showInDock());
        EXPECT_FALSE(config.hasCompletedOnboarding());
        // The stored value reads back unchanged, so loading never rewrites a bad value in the
        // file.
        EXPECT_EQ(defaults.value(c.key), c.stored); // not corrected in the store
    }
}

TEST_F(AppConfigTest, TokenRules)
{
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        bool keepsStored;
    };
    // An absent, empty or non-string token is replaced by a new 48-character one. Any non-empty
    // string is kept as is, with no check of its form.
    const Case kCases[] = {
        {"absent", std::nullopt, false},
        {"empty", "", false},
        {"not text", 12, false},
        {"any non-empty text, whatever its form", "Not-Hex token", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        if (c.stored)
            defaults.set("tovi.daemon.token", *c.stored);
        AppConfig config(defaults, environment(), ::tovi::testing::testWorkerPool());
        if (c.keepsStored)
            EXPECT_EQ(config.token().toStdString(), c.stored->get<std::string>());
        else
            EXPECT_EQ(config.token().size(), 48);
        // Whichever branch applies, the stored token ends up equal to the one the config uses.
        EXPECT_EQ(defaults.stringValue("tovi.daemon.token"), config.token().toStdString());
    }
}

TEST_F(AppConfigTest, EqualAssignmentsStillWriteAndNotify)
{
    auto defaults = freshDefaults();
    AppConfig config(*defaults, environment(), ::tovi::testing::testWorkerPool());
    QSignalSpy port(&config, &AppConfig::portChanged);
    QSignalSpy url(&config, &AppConfig::publicURLChanged);
    // Port is set to its default and URL to empty. Each still emits once and writes its key, even
    // though neither value changed.
    config.setPort(9876);
    config.setPublicURL(QString());
    EXPECT_EQ(port.count(), 1);
    EXPECT_EQ(url.count(), 1);
    EXPECT_EQ(defaults->value("tovi.daemon.port"), nlohmann::json(9876));
    EXPECT_EQ(defaults->value("tovi.daemon.publicURL"), nlohmann::json(""));

    // Written through to the file at once.
    config.setScanDepth(5);
    // A second UserDefaults reading the same file sees the new depth, so the setter wrote to disk
    // and not only to memory.
    UserDefaults reread(defaults->file());
    EXPECT_EQ(reread.integerValue("tovi.daemon.scanDepth"), 5);
}

TEST_F(AppConfigTest, ScanRootsSaveTildeAsTheHomeFolder)
{
    auto defaults = freshDefaults();
    AppConfig config(*defaults, environment(), ::tovi::testing::testWorkerPool());
    // Only a bare "~" or a "~/" prefix becomes the home folder. "~bob/x", a tilde inside a name,
    // or a tilde after a relative segment stay as given. The expanded form is what gets stored.
    config.setScanRoots({QStringLiteral("~/Code"), QStringLiteral("~"), QStringLiteral("~bob/x"), QStringLiteral("/srv/a~"),
                         QStringLiteral("rel/~")});
    const QStringList want{home() + QStringLiteral("/Code"), home(), QStringLiteral("~bob/x"), QStringLiteral("/srv/a~"),
                           QStringLiteral("rel/~")};
    EXPECT_EQ(config.scanRoots(), want);
    const auto stored = defaults->value("tovi.daemon.scanRoots");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, nlohmann::json::array({want[0].toStdString(), want[1].toStdString(), "~bob/x", "/srv/a~", "rel/~"}));
}

TEST_F(AppConfigTest, SnapshotCopiesValuesAndTheRendezvousTokenAsAltToken)
{
    auto defaults = freshDefaults();
    AppConfig config(*defaults, environment(), ::tovi::testing::testWorkerPool());
    config.setPort(4000);
    config.setScanRoots({QStringLiteral("/p")});
    config.setScanDepth(2);
    config.setClaudeBin(QStringLiteral("/opt/claude"));
    Config snapshot = config.snapshot();
    EXPECT_EQ(snapshot.port, 4000);
    EXPECT_EQ(snapshot.token, config.token().toStdString());
    // altToken is empty while no rendezvous token is stored.
    EXPECT_EQ(snapshot.altToken, "");
    EXPECT_EQ(snapshot.claudeBin, "/opt/claude");
    EXPECT_EQ(snapshot.scanRoots, std::vector<std::string>{"/p"});
    EXPECT_EQ(snapshot.scanDepth, 2);
    EXPECT_EQ(snapshot.homeFolder, "/home/ann");

    // The rendezvous token is set straight in the defaults, not through AppConfig. The next
    // snapshot still carries it, so the token is read when snapshot runs.
    defaults->set("tovi.rendezvous.token", "rdv-token");
    EXPECT_EQ(config.snapshot().altToken, "rdv-token");
}

TEST_F(AppConfigTest, AppearanceTextPinsOrFollowsTheDesktop)
{
    struct Case {
        const char* text;
        bool follows;
        bool dark;
    };
    // Only the exact lowercase texts "light" and "dark" pin the appearance. Anything else,
    // including "", "Dark" and "LIGHT", follows the desktop, and the text is stored exactly as
    // given.
    const Case kCases[] = {{"light", false, false}, {"dark", false, true}, {"system", true, false},
                           {"", true, false},       {"Dark", true, false}, {"LIGHT", true, false}};
    auto defaults = freshDefaults();
    // The Appearance is passed as the fourth argument so setAppearance can drive it.
    AppConfig config(*defaults, environment(), ::tovi::testing::testWorkerPool(), &m_appearance);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        config.setAppearance(QString::fromLatin1(c.text));
        EXPECT_EQ(m_appearance.followsDesktop(), c.follows);
        EXPECT_EQ(m_appearance.isDark(), c.dark); // no portal on this bus: following means light
        EXPECT_EQ(defaults->stringValue("tovi.daemon.appearance"), std::string(c.text));
    }
}

TEST_F(AppConfigTest, LiveCredentialsFollowTokenChanges)
{
    auto defaults = freshDefaults();
    defaults->set("tovi.rendezvous.token", "rdv");
    ServerCredentials credentials;
    // The credentials are passed as the fifth argument and hold the token and the rendezvous alt
    // token from construction on.
    AppConfig config(*defaults, environment(), ::tovi::testing::testWorkerPool(), nullptr, &credentials);
    EXPECT_EQ(credentials.token(), config.token().toStdString());
    EXPECT_EQ(credentials.altToken(), "rdv");
    const QString old = config.token();
    // A regenerated token replaces the old one in the credentials, which then refuse the old
    // token, and is written to the defaults.
    config.regenerateToken();
    EXPECT_NE(config.token(), old);
    EXPECT_EQ(credentials.token(), config.token().toStdString());
    EXPECT_FALSE(credentials.accepts(old.toStdString()));
    EXPECT_EQ(defaults->stringValue("tovi.daemon.token"), config.token().toStdString());
}

// A login shell that counts its runs and answers `command -v claude` with $FAKE_CLAUDE.
class ResolveClaudeTest : public AppConfigTest {
protected:
    // The fake shell appends one line to $FAKE_SHELL_COUNTER per run and prints $FAKE_CLAUDE
    // between <<TOVI-PATH>> markers.
    void SetUp() override
    {
        m_counter = m_dir / "shell-runs";
        m_shell = m_dir / "fake-shell";
        writeFile(m_shell,
                  "#!/bin/sh\n"
                  "echo run >> \"$FAKE_SHELL_COUNTER\"\n"
                  "printf '%s' \"<<TOVI-PATH>>$FAKE_CLAUDE<<TOVI-PATH>>\"\n",
                  0755);
    }
    // The settings' environment names the fake shell as $SHELL.
    AppEnvironment withFakeShell() const
    {
        AppEnvironment values = environment();
        values.shell = m_shell.string();
        return values;
    }
    int shellRuns() const
    {
        // Runs are counted as newlines in the counter file. No file means the shell never ran.
        return std::filesystem::exists(m_counter) ? int(QByteArray::fromStdString(readFile(m_counter)).count('\n')) : 0;
    }
    // Runs the resolution to its end (the callback runs on the GUI thread).
    void resolve(AppConfig& config)
    {
        bool done = false;
        // The callback sets done. The assertion fails if done is not set within waitUntil's limit.
        config.resolveClaudeBinIfNeeded([&] { done = true; });
        ASSERT_TRUE(tovi::app::testing::waitUntil([&] { return done; }));
    }
    std::filesystem::path m_counter;
    std::filesystem::path m_shell;
};

TEST_F(ResolveClaudeTest, AFolderAtClaudeBinCountsAsMissingAndIsResolved)
{
    const auto found = m_dir / "bin/claude";
    writeFile(found, "#!/bin/sh\n", 0755);
    // A folder is not an executable file, so a claudeBin that points at one counts as missing and
    // starts the shell.
    std::filesystem::create_directories(m_dir / "folder-claude");
    ScopedEnv env(EnvValues{{"FAKE_SHELL_COUNTER", m_counter.string()}, {"FAKE_CLAUDE", found.string()}});
    auto defaults = freshDefaults();
    AppConfig config(*defaults, withFakeShell(), ::tovi::testing::testWorkerPool());
    config.setClaudeBin(QString::fromStdString((m_dir / "folder-claude").string()));
    QSignalSpy changed(&config, &AppConfig::claudeBinChanged);

    ::testing::internal::CaptureStderr();
    resolve(config);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shellRuns(), 1);
    EXPECT_EQ(config.claudeBin().toStdString(), found.string());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults->stringValue("tovi.daemon.claudeBin"), found.string());
    // A successful resolution is reported on standard error with the found path, in this exact
    // form.
    EXPECT_NE(err.find("tovi-daemon: auto-resolved claude \u2192 " + found.string() + "\n"), std::string::npos) << err;
}

TEST_F(ResolveClaudeTest, AnExecutableClaudeBinNeverStartsTheShell)
{
    const auto claude = m_dir / "claude";
    writeFile(claude, "#!/bin/sh\n", 0755);
    // "/nope" would be a wrong answer, so any shell run would show up in both the counter and
    // claudeBin.
    ScopedEnv env(EnvValues{{"FAKE_SHELL_COUNTER", m_counter.string()}, {"FAKE_CLAUDE", "/nope"}});
    auto defaults = freshDefaults();
    AppConfig config(*defaults, withFakeShell(), ::tovi::testing::testWorkerPool());
    config.setClaudeBin(QString::fromStdString(claude.string()));
    resolve(config);
    EXPECT_EQ(shellRuns(), 0);
    EXPECT_EQ(config.claudeBin().toStdString(), claude.string());
}

TEST_F(ResolveClaudeTest, NoAnswerLeavesTheValueAndWritesNothing)
{
    const auto notExecutable = m_dir / "claude-plain";
    writeFile(notExecutable, "text", 0644);
    // An empty answer means the shell found no claude. The non-executable file still makes the
    // resolver ask once.
    ScopedEnv env(EnvValues{{"FAKE_SHELL_COUNTER", m_counter.string()}, {"FAKE_CLAUDE", ""}});
    auto defaults = freshDefaults();
    AppConfig config(*defaults, withFakeShell(), ::tovi::testing::testWorkerPool());
    config.setClaudeBin(QString::fromStdString(notExecutable.string()));
    QSignalSpy changed(&config, &AppConfig::claudeBinChanged);
    ::testing::internal::CaptureStderr();
    resolve(config);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shellRuns(), 1);
    EXPECT_EQ(config.claudeBin().toStdString(), notExecutable.string());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(err.find("auto-resolved"), std::string::npos);
}

// isExecutableFile is true only for a regular file with execute permission, following symlinks. It
// is false for a folder, a plain file, a missing path and an empty string.
TEST(IsExecutableFile, RegularFilesWithExecutePermissionOnly)
{
    TempDir dir;
    writeFile(dir / "exe", "#!/bin/sh\n", 0755);
    writeFile(dir / "plain", "x", 0644);
    std::filesystem::create_directories(dir / "folder");
    std::filesystem::create_symlink(dir / "exe", dir / "link-to-exe");
    struct Case {
        const char* name;
        QString path;
        bool want;
    };
    const Case kCases[] = {
        {"executable", QString::fromStdString((dir / "exe").string()), true},
        {"symlink to executable", QString::fromStdString((dir / "link-to-exe").string()), true},
        {"not executable", QString::fromStdString((dir / "plain").string()), false},
        {"folder", QString::fromStdString((dir / "folder").string()), false},
        {"missing", QString::fromStdString((dir / "missing").string()), false},
        {"empty", QString(), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isExecutableFile(c.path), c.want);
    }
}

} // namespace
} // namespace tovi::app

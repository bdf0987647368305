/*
 * Checks that AppEnvironment::from turns a process environment into typed settings, one field per
 * test. Each test builds its input with environmentOf, so only the variables a test names are
 * present, and reads one field of the result. An empty environment must give the defaults. Most
 * tests are tables of cases, with SCOPED_TRACE naming the row that failed.
 */
#include "core/config/AppEnvironment.hpp"

#include "core/rendezvous/RendezvousBase.hpp"
#include "platform/Paths.hpp"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tovi::app {
namespace {

// Starts from an empty QProcessEnvironment rather than the running process's, so the user's real
// variables cannot leak into a case. If a name is given twice, insert keeps the last value.
QProcessEnvironment environmentOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : values)
        environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return environment;
}

TEST(AppEnvironment, NothingSetGivesTheDefaults)
{
    // A default-constructed QProcessEnvironment holds no variables, so every field must take its
    // fallback.
    const AppEnvironment values = AppEnvironment::from(QProcessEnvironment());
    EXPECT_EQ(values.rendezvousBase, defaultRendezvousBase());
    // The fallback runtime folder is per user: the temp folder plus "tovi-" and the real user id,
    // for example /tmp/tovi-1000 for uid 1000.
    EXPECT_EQ(values.runtimeFolder, QDir::tempPath() + QStringLiteral("/tovi-%1").arg(::getuid()));
    EXPECT_EQ(values.updateDownloadFolder, std::filesystem::path("Tovi/updates"));
    EXPECT_EQ(values.x11Screen, 0);
    EXPECT_FALSE(values.waylandSession);
    EXPECT_FALSE(values.animationsOff);
    EXPECT_TRUE(values.system.isEmpty());
}

TEST(AppEnvironment, RendezvousBaseIsTheVariableUnlessEmpty)
{
    EXPECT_EQ(AppEnvironment::from(environmentOf({{"TOVI_RENDEZVOUS_BASE", "https://r.example"}})).rendezvousBase,
              QStringLiteral("https://r.example"));
    // A variable that is set but empty is treated like an unset one and gives the default base.
    EXPECT_EQ(AppEnvironment::from(environmentOf({{"TOVI_RENDEZVOUS_BASE", ""}})).rendezvousBase, defaultRendezvousBase());
}

TEST(AppEnvironment, RuntimeFolderIsAnAbsoluteXdgRuntimeDir)
{
    // Built the same way as the default in NothingSetGivesTheDefaults, so both tests agree on the
    // fallback.
    const QString fallback = QDir::tempPath() + QStringLiteral("/tovi-%1").arg(::getuid());
    struct Case {
        const char* value;
        QString want;
    };
    // Only an absolute XDG_RUNTIME_DIR is used; a relative or empty value falls back to the
    // per-user temp folder.
    const Case kCases[] = {
        {"/run/user/1234", QStringLiteral("/run/user/1234")},
        {"run/user/1234", fallback}, // relative: not trusted
        {"", fallback},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AppEnvironment::from(environmentOf({{"XDG_RUNTIME_DIR", c.value}})).runtimeFolder, c.want);
    }
}

TEST(AppEnvironment, UpdatesGoToTheCacheFolder)
{
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        std::filesystem::path want;
    };
    // A relative XDG_CACHE_HOME is ignored like an absent one, so "c" with HOME "/h" gives
    // /h/.cache/Tovi/updates rather than a path under the working folder.
    const Case kCases[] = {
        {"cache home", environmentOf({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}), "/c/Tovi/updates"},
        {"relative cache home", environmentOf({{"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}}), "/h/.cache/Tovi/updates"},
        {"home only", environmentOf({{"HOME", "/h"}}), "/h/.cache/Tovi/updates"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppEnvironment::from(c.environment).updateDownloadFolder, c.want);
    }
}

TEST(AppEnvironment, HomeFolderAndShellAreTheVariablesAsSet)
{
    // The home that paths::homeFolder gives without a HOME value; it is expected whenever HOME is
    // empty or unset.
    const std::filesystem::path passwordEntryHome = paths::homeFolder(std::nullopt);
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        std::filesystem::path home;
        std::optional<std::string> shell;
    };
    // HOME is normalised, so "/h/me//" becomes "/h/me". The shell is kept as given: an empty SHELL
    // stays an empty string and only an unset one is nullopt. Home makes no such distinction.
    const Case kCases[] = {
        {"both set", environmentOf({{"HOME", "/h/me//"}, {"SHELL", "/bin/zsh"}}), "/h/me", "/bin/zsh"},
        {"empty", environmentOf({{"HOME", ""}, {"SHELL", ""}}), passwordEntryHome, ""},
        {"unset", QProcessEnvironment(), passwordEntryHome, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const AppEnvironment values = AppEnvironment::from(c.environment);
        EXPECT_EQ(values.homeFolder, c.home);
        EXPECT_EQ(values.shell, c.shell);
    }
}

TEST(AppEnvironment, X11ScreenIsTheOneDisplayNames)
{
    struct Case {
        const char* display;
        int want;
    };
    // The screen is the number after the dot that follows the colon, so "host:10.2" gives 2. A dot
    // in the host name ("host.example:0") gives 0, and a value with no colon or an empty value
    // also gives 0.
    const Case kCases[] = {{":0", 0}, {":0.1", 1},      {"host:10.2", 2}, {"host.example:0", 0}, {"host.example:0.3", 3},
                           {"", 0},   {"no-colon.4", 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(AppEnvironment::from(environmentOf({{"DISPLAY", c.display}})).x11Screen, c.want);
    }
}

TEST(AppEnvironment, WaylandSessionBySocketOrSessionType)
{
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        bool want;
    };
    // WAYLAND_DISPLAY counts whenever it is present, even when empty. XDG_SESSION_TYPE matches
    // "Wayland" with a capital letter, so it is compared without regard to case.
    const Case kCases[] = {
        {"nothing", QProcessEnvironment(), false},
        {"x11 session", environmentOf({{"XDG_SESSION_TYPE", "x11"}}), false},
        {"wayland socket", environmentOf({{"WAYLAND_DISPLAY", "wayland-0"}}), true},
        {"wayland socket set empty", environmentOf({{"WAYLAND_DISPLAY", ""}}), true},
        {"wayland session", environmentOf({{"XDG_SESSION_TYPE", "Wayland"}}), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppEnvironment::from(c.environment).waylandSession, c.want);
    }
}

TEST(AppEnvironment, AnimationsOffUnlessEmptyOrZero)
{
    struct Case {
        const char* value;
        bool want;
    };
    // Any non-empty value other than "0" turns animations off, including words such as "yes".
    const Case kCases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AppEnvironment::from(environmentOf({{"TOVI_ANIMATIONS_OFF", c.value}})).animationsOff, c.want);
    }
}

TEST(AppEnvironment, KeepsTheWholeEnvironmentForStartedPrograms)
{
    // The system field keeps every variable, including ones AppEnvironment does not read, so
    // programs it starts inherit them.
    const AppEnvironment values = AppEnvironment::from(environmentOf({{"PATH", "/opt/bin"}, {"TERMINAL", "xterm"}}));
    EXPECT_EQ(values.system.value(QStringLiteral("PATH")), QStringLiteral("/opt/bin"));
    EXPECT_EQ(values.system.value(QStringLiteral("TERMINAL")), QStringLiteral("xterm"));
}

} // namespace
} // namespace tovi::app

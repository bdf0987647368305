/*
 * Checks the version string against the build's TOVI_VERSION, the parsing of PRETTY_HOSTNAME out
 * of machine-info text, and Host's display name. Host takes a file path and a host-name function.
 * displayName prefers the pretty name from the file and falls back to the function when the file
 * is missing or holds no usable name. While the file's size and modification time stay the same it
 * keeps the cached name, and it reads the file again once the time moves.
 */
#include "core/base/AppVersion.hpp"
#include "core/base/Host.hpp"

#include "BuildConfig.hpp"

#include "support/TestEnvironment.hpp"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace tovi::app {
namespace {

using tovi::testing::TempDir;
using tovi::testing::writeFile;

TEST(AppVersion, IsTheProjectVersionTheBuildWrites)
{
    // BuildConfig.hpp holds the version from CMakeLists.txt's project(): one to four numbers.
    EXPECT_EQ(appVersionString(), QStringLiteral(TOVI_VERSION));
    // One to four numbers separated by dots, such as 1.2.3, with no suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$")).match(appVersionString()).hasMatch())
        << appVersionString().toStdString();
}

TEST(Host, PrettyNameFromMachineInfo)
{
    struct Case {
        const char* name;
        QByteArray contents;
        std::optional<QString> want;
    };
    // Values are read shell-style: double quotes allow backslash escapes, single quotes are
    // literal, and an unquoted backslash escapes the next character. The result is trimmed. Blank,
    // empty, invalid UTF-8, unclosed-quote, absent and merely prefix-matching keys all give
    // nullopt.
    const Case kCases[] = {
        {"double quotes", "PRETTY_HOSTNAME=\"Ada's Laptop\"\n", QStringLiteral("Ada's Laptop")},
        {"single quotes", "PRETTY_HOSTNAME='Studio \"B\"'\n", QStringLiteral("Studio \"B\"")},
        {"unquoted", "PRETTY_HOSTNAME=desk\n", QStringLiteral("desk")},
        {"escapes in double quotes", R"(PRETTY_HOSTNAME="a \"b\" \\ \$c")", QStringLiteral(R"(a "b" \ $c)")},
        {"backslash unquoted", R"(PRETTY_HOSTNAME=two\ words)", QStringLiteral("two words")},
        {"among other keys, no newline at end", "ICON_NAME=computer\nPRETTY_HOSTNAME=\"Box\"\nCHASSIS=laptop",
         QStringLiteral("Box")},
        {"trimmed", "PRETTY_HOSTNAME=\"  Box  \"\n", QStringLiteral("Box")},
        {"comment and blank lines", "# PRETTY_HOSTNAME=no\n\n  PRETTY_HOSTNAME=yes\n", QStringLiteral("yes")},
        {"last assignment wins", "PRETTY_HOSTNAME=a\nPRETTY_HOSTNAME=b\n", QStringLiteral("b")},
        {"utf-8", "PRETTY_HOSTNAME=\"J\xc3\xbcrgen's PC\"\n", QStringLiteral("J\u00fcrgen's PC")},
        {"blank", "PRETTY_HOSTNAME=\"   \"\n", std::nullopt},
        {"empty", "PRETTY_HOSTNAME=\n", std::nullopt},
        {"bad utf-8", "PRETTY_HOSTNAME=\"bad\xff\xfe\"\n", std::nullopt},
        {"unclosed quote", "PRETTY_HOSTNAME=\"open\n", std::nullopt},
        {"absent", "HOSTNAME=x\n", std::nullopt},
        {"other key with the same prefix", "PRETTY_HOSTNAME_X=no\n", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Host::prettyNameFromMachineInfo(c.contents), c.want);
    }
}

TEST(Host, FallsBackToTheHostNameAndRereadsOnlyWhenTheFileChanges)
{
    TempDir dir;
    const auto file = dir / "machine-info";
    int hostNameCalls = 0;
    Host host(file, [&] {
        ++hostNameCalls;
        return QStringLiteral("box-7");
    });

    EXPECT_EQ(host.displayName(), QStringLiteral("box-7")); // missing file
    writeFile(file, "PRETTY_HOSTNAME=\"Ada's Laptop\"\n");
    EXPECT_EQ(host.displayName(), QStringLiteral("Ada's Laptop"));

    // Same size, same time stamp: the cached value stands (proves the cache is used).
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // The new name has the same length as the old one, and the old time stamps are put back, so
    // only a reread could show the new name.
    writeFile(file, "PRETTY_HOSTNAME=\"Bob's Laptop\"\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(host.displayName(), QStringLiteral("Ada's Laptop"));

    // A new modification time: read again.
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 5, 0}};
    // Moving the modification time five seconds forward is enough to trigger a reread.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    EXPECT_EQ(host.displayName(), QStringLiteral("Bob's Laptop"));

    writeFile(file, "PRETTY_HOSTNAME=\n");
    EXPECT_EQ(host.displayName(), QStringLiteral("box-7"));
    std::filesystem::remove(file);
    EXPECT_EQ(host.displayName(), QStringLiteral("box-7"));
    // The three calls come from the missing file, the empty value and the removed file; names read
    // from the file never call the function.
    EXPECT_EQ(hostNameCalls, 3);
}

TEST(Host, SystemHostNameIsNotEmpty) { EXPECT_FALSE(Host::systemHostName().isEmpty()); }

} // namespace
} // namespace tovi::app

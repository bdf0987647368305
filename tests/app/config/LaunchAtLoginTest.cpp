/*
 * Checks that LaunchAtLogin writes, reads and removes a tovi.desktop autostart entry for a given
 * executable, and reports the result as a LoginItemStatus. enable writes the file and emits
 * statusChanged, refresh rereads it, and disable deletes it. Failures come back as optional error
 * text. Each test gets a fresh temporary folder. The executables are real files, because a missing
 * target reads as notFound.
 */
#include "core/config/LaunchAtLogin.hpp"

#include "support/TestEnvironment.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace tovi::app {
namespace {

using tovi::testing::TempDir;

class LaunchAtLoginTest : public ::testing::Test {
protected:
    // An executable standing in for the running `tovi`, at `relative` under the test folder.
    QString program(const std::string& relative)
    {
        // Creates the parent folders and writes a shell stub with mode 0755, so the entry's Exec
        // target exists and is runnable.
        const auto path = m_dir / relative;
        std::filesystem::create_directories(path.parent_path());
        tovi::testing::writeFile(path, "#!/bin/sh\n", 0755);
        return QString::fromStdString(path.string());
    }
    // The folder itself is not created here; enable must create it, as the first test shows.
    QString folder() const { return QString::fromStdString((m_dir / "config" / "autostart").string()); }
    std::string entryText() const { return tovi::testing::readFile(m_dir / "config" / "autostart" / "tovi.desktop"); }

    TempDir m_dir;
};

TEST_F(LaunchAtLoginTest, EnableWritesTheEntryAndReportsEnabled)
{
    const QString exe = program("bin/tovi");
    LaunchAtLogin login(folder(), exe);
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    // The spy is attached before enable so that the single emission is counted.
    QSignalSpy changed(&login, &LaunchAtLogin::statusChanged);
    EXPECT_EQ(login.enable(), std::nullopt);
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(entryText(), "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Tovi\n"
                           "Exec=\""
                               + exe.toStdString()
                               + "\"\n"
                                 "X-GNOME-Autostart-enabled=true\n");
}

TEST_F(LaunchAtLoginTest, ExecQuotesAndEscapesThePathAndReadsBack)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case kCases[] = {
        {"/opt/My Apps/tovi", "\"/opt/My Apps/tovi\""},
        {"/opt/a\"b/tovi", "\"/opt/a\\\\\"b/tovi\""},
        {"/opt/$HOME/`x`/tovi", "\"/opt/\\\\$HOME/\\\\`x\\\\`/tovi\""},
        {"/opt/back\\slash/tovi", "\"/opt/back\\\\\\\\slash/tovi\""},
        {"/opt/100%/tovi", "\"/opt/100%%/tovi\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        const QString exec = LaunchAtLogin::execArgument(QString::fromUtf8(c.path));
        EXPECT_EQ(exec.toStdString(), c.exec);
        // programOfExec must invert execArgument exactly, since status compares the entry's
        // program with the executable.
        EXPECT_EQ(LaunchAtLogin::programOfExec(exec).toStdString(), c.path);
    }
}

TEST_F(LaunchAtLoginTest, PathWithASpaceIsEnabledAndFound)
{
    LaunchAtLogin login(folder(), program("My Apps/tovi"));
    EXPECT_EQ(login.enable(), std::nullopt);
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
}

TEST_F(LaunchAtLoginTest, DisableDeletesAndAMissingEntryIsNotAnError)
{
    LaunchAtLogin login(folder(), program("bin/tovi"));
    ASSERT_EQ(login.enable(), std::nullopt);
    EXPECT_EQ(login.disable(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "config" / "autostart" / "tovi.desktop"));
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    // Disabling when no entry exists must also succeed.
    EXPECT_EQ(login.disable(), std::nullopt);
}

TEST_F(LaunchAtLoginTest, StatusFollowsTheFile)
{
    const QString exe = program("bin/tovi");
    LaunchAtLogin login(folder(), exe);
    ASSERT_EQ(login.enable(), std::nullopt);
    const auto entry = m_dir / "config" / "autostart" / "tovi.desktop";

    struct Case {
        const char* name;
        std::string text;
        LoginItemStatus want;
    };
    const std::string exec = "Exec=\"" + exe.toStdString() + "\"\n";
    // Hidden=true or X-GNOME-Autostart-enabled=false reads as notRegistered. A missing Exec, or
    // one naming a file that does not exist, reads as notFound.
    const Case kCases[] = {
        {"hidden", "[Desktop Entry]\nType=Application\n" + exec + "Hidden=true\n", LoginItemStatus::notRegistered},
        {"disabled", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"target gone", "[Desktop Entry]\nExec=\"/nonexistent/tovi\"\n", LoginItemStatus::notFound},
        {"no exec", "[Desktop Entry]\nType=Application\n", LoginItemStatus::notFound},
        {"enabled", "[Desktop Entry]\n" + exec, LoginItemStatus::enabled},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        tovi::testing::writeFile(entry, c.text);
        // The status reflects a changed file only after refresh.
        login.refresh();
        EXPECT_EQ(login.status(), c.want);
    }

    tovi::testing::writeFile(entry, "[Desktop Entry]\n" + exec);
    login.refresh();
    // The entry is unchanged, but its target is deleted, so the next refresh must report notFound.
    std::filesystem::remove(exe.toStdString());
    login.refresh();
    EXPECT_EQ(login.status(), LoginItemStatus::notFound);
}

TEST_F(LaunchAtLoginTest, UnwritableFolderReturnsTheSystemsErrorText)
{
    // A file where the autostart folder should be: nothing can be created in it.
    std::filesystem::create_directories(m_dir / "config");
    // A plain file where the autostart folder belongs makes folder creation fail; the status must
    // stay notRegistered.
    tovi::testing::writeFile(m_dir / "config" / "autostart", "not a folder");
    LaunchAtLogin login(folder(), program("bin/tovi"));
    const auto error = login.enable();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
}

TEST_F(LaunchAtLoginTest, ReadOnlyFolderReturnsPermissionDenied)
{
    // The superuser ignores permission bits, so enable would succeed and the test could not fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    std::filesystem::create_directories(folder().toStdString());
    std::filesystem::permissions(folder().toStdString(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    LaunchAtLogin login(folder(), program("bin/tovi"));
    const auto error = login.enable();
    // Permissions are restored before any ASSERT can return early, so TempDir can still delete the
    // folder.
    std::filesystem::permissions(folder().toStdString(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(error);
    // "ermission" matches both "Permission" and "permission".
    EXPECT_TRUE(error->contains(QStringLiteral("ermission"))) << error->toStdString();
}

} // namespace
} // namespace tovi::app

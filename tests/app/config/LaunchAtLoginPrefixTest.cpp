// The login item of an installed Tovi names the installed program; a run from a build folder (or
// any other copy) names the running program.
#include "core/config/LaunchAtLogin.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovi::app {
namespace {

using tovi::testing::TempDir;

class LaunchAtLoginPrefixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // <dir>/prefix/bin/tovi is the installed program; <dir>/usr is a link to the prefix, as
        // merged /usr or a prefix on another disk gives; <dir>/build holds a build's copy.
        for (const char* relative : {"prefix/bin/tovi", "build/ToviApp/tovi"}) {
            std::filesystem::create_directories((m_dir / relative).parent_path());
            tovi::testing::writeFile(m_dir / relative, "#!/bin/sh\n", 0755);
        }
        std::filesystem::create_directory_symlink(m_dir / "prefix", m_dir / "usr");
    }

    QString path(const std::string& relative) const { return QString::fromStdString((m_dir / relative).string()); }
    std::string entryText() const { return tovi::testing::readFile(m_dir / "autostart" / "tovi.desktop"); }

    TempDir m_dir;
};

TEST_F(LaunchAtLoginPrefixTest, NamesTheInstalledProgramOnlyWhenItIsTheRunningOne)
{
    struct Case {
        const char* name;
        std::string running;
        std::string installed;
        std::string want;
    };
    const Case kCases[] = {
        {"installed, same spelling", "usr/bin/tovi", "usr/bin/tovi", "usr/bin/tovi"},
        {"installed, reached through the link", "prefix/bin/tovi", "usr/bin/tovi", "usr/bin/tovi"},
        {"installed, untidy spelling", "prefix/bin/tovi", "usr//bin/./tovi", "usr/bin/tovi"},
        {"build folder", "build/ToviApp/tovi", "usr/bin/tovi", "build/ToviApp/tovi"},
        {"not installed", "build/ToviApp/tovi", "opt/bin/tovi", "build/ToviApp/tovi"},
        // An upgrade replaced the running file: the path still names the installed program.
        {"running file replaced", "opt/bin/tovi", "opt/bin/tovi", "opt/bin/tovi"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchAtLogin::loginExecutable(path(c.running), path(c.installed)), path(c.want));
    }
    EXPECT_EQ(LaunchAtLogin::loginExecutable(path("build/ToviApp/tovi"), QString()), path("build/ToviApp/tovi"));
}

TEST_F(LaunchAtLoginPrefixTest, AutostartEntryOfAnInstalledRunAndOfABuildFolderRun)
{
    struct Case {
        const char* name;
        std::string running;
        std::string named;
    };
    const Case kCases[] = {
        {"installed prefix", "prefix/bin/tovi", "usr/bin/tovi"},
        {"build folder", "build/ToviApp/tovi", "build/ToviApp/tovi"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LaunchAtLogin login(path("autostart"), LaunchAtLogin::loginExecutable(path(c.running), path("usr/bin/tovi")));
        ASSERT_EQ(login.enable(), std::nullopt);
        EXPECT_EQ(login.status(), LoginItemStatus::enabled);
        EXPECT_EQ(entryText(), "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Tovi\n"
                               "Exec=\""
                                   + (m_dir / c.named).string()
                                   + "\"\n"
                                     "X-GNOME-Autostart-enabled=true\n");
    }
}

} // namespace
} // namespace tovi::app

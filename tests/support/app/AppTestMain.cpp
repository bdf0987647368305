// The main of every application test program: a sandboxed HOME and XDG folders (from the shared
// test environment), a private 0700 XDG_RUNTIME_DIR, the offscreen platform unless one is set (areas
// labelled "display" take xcb when DISPLAY is set), a rendezvous base nobody listens on, animations
// off (as the application turns them off for TOVI_ANIMATIONS_OFF), then a QApplication around the
// GoogleTest run.
#include "core/config/AppEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "widgets/style/Animations.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

// LeakSanitizer: these system libraries keep process-lifetime caches that are never freed (font
// configuration, the D-Bus library's connection and type tables). Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    const std::filesystem::path sandbox = tovi::testing::sandboxRoot();
    const std::filesystem::path runtime = sandbox / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
#ifdef TOVI_APP_TEST_DISPLAY
    // Areas labelled "display" need a real X server (hot keys, xdotool): xcb when one is there.
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        ::setenv("QT_QPA_PLATFORM", "xcb", 0);
#endif
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Port 9 on loopback: closed, so a request that escapes a test fails at once.
    ::setenv("TOVI_RENDEZVOUS_BASE", "http://127.0.0.1:9", 0);
    ::setenv("TOVI_ANIMATIONS_OFF", "1", 0);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As the application's main does: the switch comes from the environment read at launch.
    tovi::app::Animations::setOff(tovi::app::AppEnvironment::fromProcess().animationsOff);
    return RUN_ALL_TESTS();
}

// The main of every application test program: a sandboxed HOME and XDG folders (from the shared
// test environment), a private 0700 XDG_RUNTIME_DIR, the offscreen platform unless one is set, a
// rendezvous base nobody listens on, then a QApplication around the GoogleTest run.
#include "support/TestEnvironment.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    const std::filesystem::path sandbox = tovi::testing::sandboxRoot();
    const std::filesystem::path runtime = sandbox / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Port 9 on loopback: closed, so a request that escapes a test fails at once.
    ::setenv("TOVI_RENDEZVOUS_BASE", "http://127.0.0.1:9", 0);
    ::setenv("TOVI_ANIMATIONS_OFF", "1", 0);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

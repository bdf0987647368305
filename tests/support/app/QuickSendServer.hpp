#pragma once
// The daemon's real server on loopback for tests that send notes from the application: one
// project "shop" under <dir>/roots, the fake tool, which records its start at <dir>/record.json
// (a run is known to be under way once that file exists).
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace tovi::app::testing {

// Starts the server; `env` receives the fake tool's settings and must outlive the server.
std::unique_ptr<tovi::testing::TestServer> startQuickSendServer(const std::filesystem::path& dir,
                                                                std::unique_ptr<tovi::testing::ScopedEnv>& env);

// Whether any archived run's prompt contains `marker`.
bool archivedPromptContains(const std::string& marker);

} // namespace tovi::app::testing

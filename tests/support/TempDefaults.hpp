#pragma once
// A settings file of its own in a temporary folder, for tests of what is kept in the settings.
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"

#include <nlohmann/json.hpp>

namespace tovi::testing {

struct TempDefaults {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    // What another process would read from the file.
    nlohmann::json onDisk() const { return nlohmann::json::parse(readFile(dir / "defaults.json")); }
};

} // namespace tovi::testing

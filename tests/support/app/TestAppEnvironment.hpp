#pragma once
// The environment values an application part of a test is handed in place of the process's: the
// sandbox's home folder (where HOME points) and /bin/sh as the login shell's variable.
#include "core/config/AppEnvironment.hpp"
#include "support/TestEnvironment.hpp"

namespace tovi::app::testing {

inline AppEnvironment testAppEnvironment()
{
    AppEnvironment environment;
    environment.homeFolder = tovi::testing::sandboxRoot() / "home";
    environment.shell = "/bin/sh";
    return environment;
}

} // namespace tovi::app::testing

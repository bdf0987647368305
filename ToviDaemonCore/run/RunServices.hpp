#pragma once
// What every run a server starts uses besides its stores: built once where the program is wired
// (tovi-daemon's main, the application; tests on a temporary folder) and outliving every server
// and every run they started.
#include "platform/DataFolders.hpp"
#include "run/Dispatcher.hpp"

#include <string>

namespace tovi {

class LoginShellPath;
class PushRelay;
class WorkerPool;

struct RunServices {
    DataFolders folders;                       // the uploads folder: attachment folders the tool may read
    WorkerPool& startFallback;                 // runs a run's start when the system gives no new thread
    LoginShellPath& loginShell;                // primed by each server; every run's tool gets its PATH entries
    PushRelay& push;                           // where each finished run's push goes
    Dispatcher::CompletionHook onComplete;     // each finished run, on its termination thread; empty: none
    std::string runSupervisor;                 // the program every run's tool starts under
    Subprocess::EnvironmentSource environment; // what each run's tool environment is built from
};

} // namespace tovi

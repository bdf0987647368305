#pragma once
// What a route handler reaches besides its request: the server's configuration, index, dispatcher,
// stores (whose run services carry the folder uploads go to) and the pool that takes its blocking
// work. Built by Server before it runs (tests build their own) and read by the handlers on the
// connections' loop threads; every reference must outlive the server and every run it started.
#include <filesystem>
#include <memory>

#include "config/Config.hpp"

namespace tovi {

class ArtifactStore;
class Dispatcher;
class GitWorktree;
class KeepAwakeBridge;
class LANPairCoordinator;
class NoteStore;
class ProjectIndex;
class RunJournalRegistry;
class SessionsCache;
class UserDefaults;
struct RunServices;
class WorkerPool;

// The stores a server serves and archives into, and what its runs use; each must outlive the
// server and every run it started. The programs pass the ones they built, tests their own.
struct ServerStores {
    RunJournalRegistry& journals; // what run requests create and resumes look up
    NoteStore& notes;
    ArtifactStore& artifacts;
    SessionsCache& sessions; // what the session listing learnt about each log
    UserDefaults& settings;  // the revoked phones that may start no run
    const RunServices& runs; // the data folders, the login-shell PATH, the push relay, the completion hook
    // Gives runs their git worktrees; shared with the runs, whose exit work may outlast the server.
    std::shared_ptr<GitWorktree> worktrees;
};

// The pools a server hands its work to: `requests` takes the routes' store, file and index work
// at the loops' priority; `maintenance` the store's start-up maintenance in the background class.
struct ServerPools {
    WorkerPool& requests;
    WorkerPool& maintenance;
};

struct RouteContext {
    Config config;
    ProjectIndex& index;
    Dispatcher& dispatcher;
    KeepAwakeBridge& keepAwake;
    ServerStores stores;
    WorkerPool& pool;                                 // the routes' blocking work goes here
    LANPairCoordinator* lanPairCoordinator = nullptr; // absent: the pairing routes answer 404
    double startedAt = 0;                             // milliseconds since 1970, read from nowMilliseconds()
    // Owns `dispatcher` when set: a run start still queued keeps it alive after the server is gone.
    std::shared_ptr<Dispatcher> dispatcherOwner;

    // The wall clock startedAt and the uptime are read on: milliseconds since 1970, to the microsecond.
    static double nowMilliseconds();
};

} // namespace tovi

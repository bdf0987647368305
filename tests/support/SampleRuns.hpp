#pragma once
// Runs the archive tests record: a run's texts are named after its id, in the project "app" at
// /home/dev/app.
#include "store/NoteRun.hpp"

#include <cstdint>
#include <string>

namespace tovi::testing {

inline NoteRun sampleRun(const std::string& id, SystemTime startedAt, std::int64_t durationMs)
{
    NoteRun run;
    run.id = id;
    run.prompt = "prompt " + id;
    run.response = "response " + id;
    run.project = "app";
    run.cwd = "/home/dev/app";
    run.startedAt = startedAt;
    run.durationMs = durationMs;
    return run;
}

} // namespace tovi::testing

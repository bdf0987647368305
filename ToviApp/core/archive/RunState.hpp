#pragma once
// The state of one run as the shared components show it. An archived run is done when its exit
// code is 0 and failed for any other code; only a run still streaming is running.
#include <cstdint>

namespace tovi::app {

enum class RunState { done, running, failed };

constexpr RunState runStateForExitCode(std::int32_t exitCode) { return exitCode == 0 ? RunState::done : RunState::failed; }

} // namespace tovi::app

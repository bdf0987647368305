#pragma once
// How long a test waits for something that should happen (a process starting, an answer, a log
// line, a call) before it gives up and fails. It only bounds a failure: a passing test returns as
// soon as the event comes. Generous, because the sanitizer build on a machine busy with other work
// can take many seconds to start a process. Never a way to show that something does NOT happen:
// that is shown by a ManualTimer that moves past the moment, or by a latch that holds the other side.
#include <chrono>

namespace tovi::testing {

inline constexpr std::chrono::milliseconds kPatience{std::chrono::seconds(60)};
inline constexpr int kPatienceMs = static_cast<int>(kPatience.count());

} // namespace tovi::testing

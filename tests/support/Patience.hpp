#pragma once
// How long a test waits for something that should happen (a process starting, an answer, a log
// line, a call) before it gives up and fails. It only bounds a failure: a passing test returns as
// soon as the event comes. Generous, because the sanitizer build on a machine busy with other work
// can take many seconds to start a process. Waits that prove something does NOT happen pass their
// own short time instead.
#include <chrono>

namespace tovi::testing {

inline constexpr std::chrono::milliseconds kPatience{std::chrono::seconds(60)};
inline constexpr int kPatienceMs = static_cast<int>(kPatience.count());

} // namespace tovi::testing

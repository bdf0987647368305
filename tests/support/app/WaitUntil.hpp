#pragma once
// Runs the calling thread's events until `done` holds or `timeoutMs` has passed (real time, for
// answers that come from another thread or process; never a stand-in for a timer: use FakeClock).
#include "support/Patience.hpp"
#include <functional>

namespace tovi::app::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs = tovi::testing::kPatienceMs);

} // namespace tovi::app::testing

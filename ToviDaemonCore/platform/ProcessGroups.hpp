#pragma once
// Ending a process group from outside it, when whatever managed the group is gone: its members are
// found by one pass over /proc each time (a zombie no longer counts) and signalled through the
// group. A member that moved to another group or session is not found. Blocks the calling thread.
#include <sys/types.h>

#include <chrono>

namespace tovi::processgroups {

// Whether a live process (a zombie does not count) belongs to process group `group`.
bool hasLiveMember(pid_t group);

// SIGTERM and SIGCONT to the group (a stopped member acts on SIGTERM only once it runs again),
// SIGKILL once `grace` has passed with members left, then up to `grace` more for the last to go.
// True once no live member is left.
bool end(pid_t group, std::chrono::milliseconds grace);

} // namespace tovi::processgroups

#pragma once
// The daemon's routes: every path it answers, its method, and whether it needs the token. The
// handlers live in the areas' files (HealthRoutes, RunRoutes, ArchiveRoutes, SessionRoutes,
// FileRoutes, PairingRoutes). Anything not in the table is answered 404 "not found".
#include "http/RouteTable.hpp"

namespace tovi {

// Built on first use; shared by every server of the process (it holds no state).
const RouteTable& serverRoutes();

} // namespace tovi

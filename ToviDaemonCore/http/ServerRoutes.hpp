#pragma once
// The daemon's routes: every path it answers, its method, whether it needs the token and how large
// a body it reads. The handlers live in files named after their routes (HealthRoute,
// KeepAwakeRoutes, IndexRoutes, ResolveRoute, RunRoutes, ArchiveRoutes, SessionRoutes, FileRoutes,
// PairingRoutes). Anything not in the table is answered 404 "not found".
#include "http/RouteTable.hpp"

namespace tovi {

// A new table each call; the server is given one and keeps it.
RouteTable serverRoutes();

} // namespace tovi

#include "http/ServerRoutes.hpp"

#include "http/ArchiveRoutes.hpp"
#include "http/FileRoutes.hpp"
#include "http/HTTPHandler.hpp"
#include "http/HealthRoutes.hpp"
#include "http/PairingRoutes.hpp"
#include "http/RunRoutes.hpp"
#include "http/SessionRoutes.hpp"

namespace tovi {

namespace {

using Captures = RouteTable::Captures;

RouteTable buildServerRoutes()
{
    RouteTable table;
    // Reached without a token: pairing is how a phone gets one.
    table.add(
        "POST", "/v1/lan-pair",
        [](HTTPHandler& http, const Captures&) { return handleLANPairStart(http, http.request().bodyText()); },
        RouteAccess::open);
    table.add(
        "GET", "/v1/lan-pair/{id}", [](HTTPHandler& http, const Captures& c) { return handleLANPairPoll(http, c[0]); },
        RouteAccess::open);

    table.add("GET", "/run/{run}/stream",
              [](HTTPHandler& http, const Captures& c) { return handleResume(http, c[0], http.request().query); });
    table.add("GET", "/run/{run}/artifacts",
              [](HTTPHandler& http, const Captures& c) { return handleArtifacts(http, c[0]); });
    table.add("GET", "/run/{run}/artifact/{artifact}",
              [](HTTPHandler& http, const Captures& c) { return handleArtifactBytes(http, c[0], c[1]); });
    table.add("GET", "/sessions",
              [](HTTPHandler& http, const Captures&) { return handleSessions(http, http.request().query); });
    table.add("GET", "/session/{id}", [](HTTPHandler& http, const Captures& c) { return handleSession(http, c[0]); });
    table.add("GET", "/note/{id}", [](HTTPHandler& http, const Captures& c) { return handleNoteRuns(http, c[0]); });

    table.add("POST", "/reindex", [](HTTPHandler& http, const Captures&) { return handleReindex(http); });
    table.add("POST", "/resolve",
              [](HTTPHandler& http, const Captures&) { return handleResolve(http, http.request().bodyText()); });
    table.add("POST", "/run",
              [](HTTPHandler& http, const Captures&) { return handleRun(http, http.request().bodyText()); });
    table.add("POST", "/upload",
              [](HTTPHandler& http, const Captures&) { return handleUpload(http, http.request().query); });
    table.add("POST", "/keep-awake",
              [](HTTPHandler& http, const Captures&) { return handleKeepAwakeSet(http, http.request().bodyText()); });

    table.add("GET", "/health", [](HTTPHandler& http, const Captures&) { return handleHealth(http); });
    table.add("GET", "/index", [](HTTPHandler& http, const Captures&) { return handleIndex(http); });
    table.add("GET", "/file", [](HTTPHandler& http, const Captures&) { return handleFile(http, http.request().query); });
    table.add("GET", "/keep-awake", [](HTTPHandler& http, const Captures&) { return handleKeepAwakeGet(http); });
    return table;
}

} // namespace

const RouteTable& serverRoutes()
{
    static const RouteTable table = buildServerRoutes();
    return table;
}

} // namespace tovi

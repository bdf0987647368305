/*
 * Builds the daemon's route table. Each entry binds a method and a path pattern to a lambda that
 * turns the common handler shape (context, request, captures) into one handler's own arguments:
 * the query, the body text, captured path segments or the whole request. The two pairing routes
 * pass RouteAccess::open and the upload route passes its own access and body settings. Every other
 * entry passes neither, so it takes whatever RouteTable::add uses by default.
 */
#include "http/ServerRoutes.hpp"

#include "http/ArchiveRoutes.hpp"
#include "http/FileRoutes.hpp"
#include "http/HealthRoute.hpp"
#include "http/IndexRoutes.hpp"
#include "http/KeepAwakeRoutes.hpp"
#include "http/PairingRoutes.hpp"
#include "http/ResolveRoute.hpp"
#include "http/RunRoutes.hpp"
#include "http/SessionRoutes.hpp"

namespace tovi {

// Each call builds a fresh table from captureless lambdas, so two calls give two independent
// tables.
RouteTable serverRoutes()
{
    using Captures = RouteTable::Captures;
    using Context = RouteContext;
    RouteTable table;
    // Reached without a token: pairing is how a phone gets one.
    table.add(
        "POST", "/v1/lan-pair",
        [](const Context& context, HTTPRequest& request, const Captures&) { return handleLANPairStart(context, request); },
        RouteAccess::open);
    table.add(
        "GET", "/v1/lan-pair/{id}",
        [](const Context& context, HTTPRequest& request, const Captures& c) {
            // c[0] is the value matched by {id} in the pattern.
            return handleLANPairPoll(context, request, c[0]);
        },
        RouteAccess::open);

    table.add("GET", "/run/{run}/stream", [](const Context& context, HTTPRequest& request, const Captures& c) {
        return handleResume(context, c[0], request.query);
    });
    table.add("GET", "/run/{run}/artifacts",
              [](const Context& context, HTTPRequest&, const Captures& c) { return handleArtifacts(context, c[0]); });
    // With two placeholders the captures follow the pattern's order: c[0] is passed as the run and
    // c[1] as the artifact.
    table.add("GET", "/run/{run}/artifact/{artifact}", [](const Context& context, HTTPRequest&, const Captures& c) {
        return handleArtifactBytes(context, c[0], c[1]);
    });
    table.add("GET", "/sessions", [](const Context& context, HTTPRequest& request, const Captures&) {
        return handleSessions(context, request.query);
    });
    table.add("GET", "/session/{id}",
              [](const Context& context, HTTPRequest&, const Captures& c) { return handleSession(context, c[0]); });
    table.add("GET", "/note/{id}",
              [](const Context& context, HTTPRequest&, const Captures& c) { return handleNoteRuns(context, c[0]); });

    table.add("POST", "/reindex",
              [](const Context& context, HTTPRequest&, const Captures&) { return handleReindex(context); });
    // The resolve, run and keep-awake POST handlers see the body only as text through bodyText().
    // Upload is handed the whole request instead.
    table.add("POST", "/resolve", [](const Context& context, HTTPRequest& request, const Captures&) {
        return handleResolve(context, request.bodyText());
    });
    table.add("POST", "/run", [](const Context& context, HTTPRequest& request, const Captures&) {
        return handleRun(context, request.bodyText());
    });
    // This is the only entry that states its access and body settings. It requires the token and
    // gives kMaxUploadBytes with the text "file too large" as its RouteBody, while the other POST
    // routes leave the body setting to the table's default.
    table.add(
        "POST", "/upload",
        [](const Context& context, HTTPRequest& request, const Captures&) { return handleUpload(context, request); },
        RouteAccess::token, RouteBody{kMaxUploadBytes, "file too large"});
    table.add("POST", "/keep-awake", [](const Context& context, HTTPRequest& request, const Captures&) {
        return handleKeepAwakeSet(context, request.bodyText());
    });

    table.add("GET", "/health",
              [](const Context& context, HTTPRequest&, const Captures&) { return handleHealth(context); });
    table.add("GET", "/index", [](const Context& context, HTTPRequest&, const Captures&) { return handleIndex(context); });
    table.add("GET", "/file", [](const Context& context, HTTPRequest& request, const Captures&) {
        return handleFile(context, request.query);
    });
    table.add("GET", "/keep-awake",
              [](const Context& context, HTTPRequest&, const Captures&) { return handleKeepAwakeGet(context); });
    return table;
}

} // namespace tovi

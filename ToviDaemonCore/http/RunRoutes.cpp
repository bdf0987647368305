#include "http/RunRoutes.hpp"

#include "http/HTTPHandler.hpp"
#include "index/ProjectIndex.hpp"
#include "index/RevokedPhones.hpp"
#include "platform/Uuid.hpp"
#include "http/ChannelSSESink.hpp"
#include "run/JournalSink.hpp"
#include "run/RunJournalRegistry.hpp"
#include "run/RunRequest.hpp"

namespace tovi {

// POST "/run". Refusals are answered here; everything after the stream head (the route choice,
// folders, git, the tool) happens on a thread of the start's own, so the loop only takes the index snapshot
// and opens the stream.
RouteAnswer handleRun(HTTPHandler& http, const std::string& body)
{
    auto parsed = RunRequest::parse(body);
    if (!parsed)
        return HTTPResponse::text(400, RunRequest::errorText(parsed.error()));
    RunRequest request = std::move(*parsed);
    if (!request.installId.empty() && RevokedPhones::isRevoked(request.installId, http.context().stores.settings))
        return HTTPResponse::text(403, R"({"error":"revoked"})");

    std::string runId = newUuidString();
    std::shared_ptr<ChannelSSESink> stream = http.beginEventStream();
    std::shared_ptr<RunJournal> journal = http.journals().create(runId, RunRequest::kJournalMaxBytes);
    journal->subscribe(0, stream); // empty and open: nothing to replay, cannot be refused

    launchRun(RunLaunch{std::move(request), std::move(runId), http.context().index.snapshot().projects,
                        std::make_shared<JournalSink>(journal), http.context().dispatcher, http.config().scanRoots,
                        ArchiveStores{http.context().stores.artifacts, http.context().stores.notes},
                        http.context().dispatcherOwner, http.context().stores.runs});
    return kAnswersLater;
}

RouteAnswer handleResume(HTTPHandler& http, const std::string& runId, const Query& query)
{
    std::shared_ptr<RunJournal> journal = runId.empty() ? nullptr : http.journals().lookup(runId);
    if (!journal)
        return HTTPResponse::notFound();
    std::int64_t from = 0;
    if (auto it = query.find("from"); it != query.end()) {
        if (auto parsed = parseStrictInteger(it->second))
            from = *parsed;
    }
    if (from < journal->lowestRetained() - 1)
        return HTTPResponse::text(410, "gone");
    auto sink = http.beginEventStream();
    sink->setReplaying(true);
    const auto subscribed = journal->subscribe(from, sink);
    sink->setReplaying(false);
    if (subscribed == RunJournal::SubscribeResult::gone)
        sink->finishStream();
    return kAnswersLater;
}

} // namespace tovi

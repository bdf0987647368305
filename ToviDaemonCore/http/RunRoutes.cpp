#include "http/RunRoutes.hpp"

#include "http/ChannelSSESink.hpp"
#include "http/RouteContext.hpp"
#include "index/ProjectIndex.hpp"
#include "pairing/RevokedPhones.hpp"
#include "platform/Uuid.hpp"
#include "run/JournalSink.hpp"
#include "run/RunJournalRegistry.hpp"
#include "run/RunRequest.hpp"

namespace tovi {

// POST "/run". Refusals are answered here; everything after the stream head (the route choice,
// folders, git, the tool) happens on a thread of the start's own, so the loop only takes the index
// snapshot and opens the stream.
RouteAnswer handleRun(const RouteContext& context, const std::string& body)
{
    auto parsed = RunRequest::parse(body);
    if (!parsed)
        return HTTPResponse::text(400, RunRequest::errorText(parsed.error()));
    if (!parsed->installId.empty() && RevokedPhones::isRevoked(parsed->installId, context.stores.settings))
        return HTTPResponse::text(403, R"({"error":"revoked"})");

    auto request = std::make_shared<RunRequest>(std::move(*parsed));
    return EventStream{[&context, request](const std::shared_ptr<ChannelSSESink>& stream) {
        std::string runId = newUuidString();
        std::shared_ptr<RunJournal> journal = context.stores.journals.create(runId, RunRequest::kJournalMaxBytes);
        journal->subscribe(0, stream); // empty and open: nothing to replay, cannot be refused
        launchRun(RunLaunch{std::move(*request), std::move(runId), context.index.snapshot().projects,
                            std::make_shared<JournalSink>(journal), context.dispatcher, context.config.scanRoots,
                            context.config.homeFolder, ArchiveStores{context.stores.artifacts, context.stores.notes},
                            context.dispatcherOwner, context.stores.worktrees, context.stores.runs});
    }};
}

RouteAnswer handleResume(const RouteContext& context, const std::string& runId, const Query& query)
{
    std::shared_ptr<RunJournal> journal = runId.empty() ? nullptr : context.stores.journals.lookup(runId);
    if (!journal)
        return HTTPResponse::notFound();
    std::int64_t from = 0;
    if (auto it = query.find("from"); it != query.end()) {
        if (auto parsed = parseStrictInteger(it->second))
            from = *parsed;
    }
    if (from < journal->lowestRetained() - 1)
        return HTTPResponse::text(410, "gone");
    return EventStream{[journal, from](const std::shared_ptr<ChannelSSESink>& sink) {
        sink->setReplaying(true);
        const auto subscribed = journal->subscribe(from, sink);
        sink->setReplaying(false);
        if (subscribed == RunJournal::SubscribeResult::gone)
            sink->finishStream();
    }};
}

} // namespace tovi

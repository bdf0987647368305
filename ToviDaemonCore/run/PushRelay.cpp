/*
 * Turns a relay base address into its send URL once, at construction. Each push body is then
 * posted asynchronously on the given worker pool, and the reply is ignored.
 */
#include "run/PushRelay.hpp"

#include "platform/HttpPost.hpp"
#include "platform/WorkerPool.hpp"

#include <chrono>

namespace tovi {
namespace {

constexpr std::string_view kSendPath = "/--/api/v2/push/send";

} // namespace

PushRelay::PushRelay(std::string_view base, WorkerPool& pool)
    : m_url(sendUrl(base))
    , m_pool(pool)
{
}

std::string PushRelay::sendUrl(std::string_view base)
{
    // Example: the base "a//" gives "a" plus the send path. A base made only of slashes becomes
    // empty, which means no relay.
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return base.empty() ? std::string() : std::string(base) + std::string(kSendPath);
}

void PushRelay::send(std::string body)
{
    if (m_url.empty())
        return;
    // The queued task owns copies of the URL and the body; the result of the post is discarded.
    m_pool.async([url = m_url, body = std::move(body)] {
        httppost::Request request;
        request.url = url;
        request.headers = {"Content-Type: application/json", "Accept: application/json"};
        request.body = body;
        request.timeout = std::chrono::seconds(60);
        (void)httppost::send(request);
    });
}

} // namespace tovi

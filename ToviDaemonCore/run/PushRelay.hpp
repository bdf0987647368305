#pragma once
// Where finished runs' pushes go: each send() queues one POST of a compact JSON body to
// <base>/--/api/v2/push/send on the pool it was given (a small one of its own in the programs, so
// a relay that hangs for its 60 s time-out holds up no other background work); the answer is not
// read. With an empty base no push leaves the machine. Thread-safe; built where the program is
// wired and outliving every run, as does its pool.
#include <string>
#include <string_view>

namespace tovi {

class WorkerPool;

class PushRelay {
public:
    // `base`: the relay's address without the send path (trailing slashes are dropped).
    PushRelay(std::string_view base, WorkerPool& pool);
    PushRelay(const PushRelay&) = delete;
    PushRelay& operator=(const PushRelay&) = delete;

    // The send URL; empty when there is no relay.
    const std::string& url() const { return m_url; }
    // Queues the POST of `body` and returns at once; nothing when there is no relay.
    void send(std::string body);

    // `base` without trailing slashes + "/--/api/v2/push/send"; empty for an empty base.
    static std::string sendUrl(std::string_view base);

private:
    const std::string m_url;
    WorkerPool& m_pool;
};

} // namespace tovi

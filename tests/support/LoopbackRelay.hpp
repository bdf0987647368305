#pragma once
// A push relay stand-in for tests: an HTTP/1.1 listener on an ephemeral 127.0.0.1 port that
// records each request (method, target, headers, body), answers 200 "{}" and closes. One
// accept thread; waitForRequests() blocks on a condition variable with a deadline.
#include "support/Patience.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovi::testing {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
};

class LoopbackRelay {
public:
    LoopbackRelay();
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // True when at least `count` requests arrived before the deadline.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = tovi::testing::kPatience);
    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void handle(int client);

    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<RecordedRequest> m_requests;
    bool m_stopping = false;
    std::thread m_thread; // last
};

} // namespace tovi::testing

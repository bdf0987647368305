#pragma once
// One plain HTTP GET whose only result is the status: no token, no body. The health monitor and
// the tunnel manager ask it whether a "/health" route answers (HttpStatusProbe on HttpClient).
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>

namespace tovi::app {

class StatusProbe {
public:
    virtual ~StatusProbe() = default;
    // `done` gets the answer's status, or 0 when no answer came (transport error, time-out). It runs
    // on `context`'s thread and is dropped when `context` is gone.
    virtual void get(const QUrl& url, std::chrono::milliseconds timeout, QObject* context,
                     std::function<void(int status)> done) = 0;
};

// A daemon's "/health" answers 401 without a token: either status means the server is reachable.
inline bool isHealthyStatus(int status) { return status == 200 || status == 401; }

} // namespace tovi::app

#pragma once
// A StatusProbe that records each request and answers from a script: a queued status, else the
// default; an answer of kNever holds the request until answerHeld() is called.
#include "core/ports/StatusProbe.hpp"

#include <QPointer>

#include <deque>
#include <vector>

namespace tovi::app::testing {

class ScriptedStatusProbe final : public StatusProbe {
public:
    static constexpr int kNever = -1;

    struct Request {
        QUrl url;
        std::chrono::milliseconds timeout;
    };

    void get(const QUrl& url, std::chrono::milliseconds timeout, QObject* context,
             std::function<void(int status)> done) override;

    void queue(int status) { m_script.push_back(status); }
    void setDefault(int status) { m_default = status; }
    // Answers the requests held by kNever with `status`.
    void answerHeld(int status);

    const std::vector<Request>& requests() const { return m_requests; }

private:
    std::deque<int> m_script;
    int m_default = 200;
    std::vector<Request> m_requests;
    std::vector<std::pair<QPointer<QObject>, std::function<void(int)>>> m_held;
};

} // namespace tovi::app::testing

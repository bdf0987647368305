#pragma once
// What a route handler gives back, on the connection's loop:
//   - an HTTPResponse: written at once;
//   - a DeferredAnswer: `work` runs on `pool` (store look-ups, file and git work, anything that may
//     block) and returns the answer, which is written on the connection's loop, or dropped when the
//     connection has gone by then;
//   - an EventStream: the stream head is written, then `start` subscribes the connection's sink
//     (to a journal), which writes the frames as they come and ends the stream.
// An empty answer (std::monostate) leaves the request unanswered: the session logs it and answers
// 500. An exception from the handler or the work answers 500 and closes the connection.
#include <functional>
#include <memory>
#include <variant>

#include "http/HTTPResponse.hpp"

namespace tovi {

class ChannelSSESink;
class WorkerPool;

struct DeferredAnswer {
    WorkerPool* pool;
    std::function<HTTPResponse()> work;
};

struct EventStream {
    std::function<void(const std::shared_ptr<ChannelSSESink>&)> start;
};

using RouteAnswer = std::variant<std::monostate, HTTPResponse, DeferredAnswer, EventStream>;

// The answer `work` returns, computed on `pool`.
inline RouteAnswer answerLater(WorkerPool& pool, std::function<HTTPResponse()> work)
{
    return DeferredAnswer{&pool, std::move(work)};
}

} // namespace tovi

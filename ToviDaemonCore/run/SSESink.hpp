#pragma once
// The receiving end of one run's events: the dispatcher, and every sink that decorates another,
// call writeSSE() for each event and finish() once when the run has ended. Threads: writeSSE()
// may be called from two threads at once (the tool's standard-output and error-output readers)
// and finish() from a third (the termination thread); every implementation must be safe under
// that. Sinks are shared by std::shared_ptr; a decorating sink holds its inner sink.
#include <optional>
#include <string>

namespace tovi {

class SSESink {
public:
    virtual ~SSESink() = default;

    // One event. An absent `event` is an unnamed event; `data` never holds a line feed.
    virtual void writeSSE(const std::optional<std::string>& event, const std::string& data) = 0;
    // The run has ended; nothing more is sent to this sink afterwards.
    virtual void finish() = 0;
};

} // namespace tovi

#pragma once
// The receiving end of one run's events: the dispatcher, and every sink that decorates another,
// call writeSSE() for each event and finish() once when the run has ended. Threads: writeSSE()
// may be called from two threads at once (the tool's standard-output and error-output readers)
// and finish() from a third (the termination thread); every implementation must be safe under
// that. Sinks are shared by std::shared_ptr; a decorating sink holds its inner sink.
#include <optional>
#include <string>

namespace tovi {

// A run that finished but could not be written to the note archive: the note it belongs to and why.
struct RunArchiveFailure {
    std::string noteTitle;
    std::string reason;
    bool operator==(const RunArchiveFailure&) const = default;
};

class SSESink {
public:
    virtual ~SSESink() = default;

    // One event. An absent `event` is an unnamed event; `data` never holds a line feed.
    virtual void writeSSE(const std::optional<std::string>& event, const std::string& data) = 0;
    // The run has ended; nothing more is sent to this sink afterwards.
    virtual void finish() = 0;
    // After "done" has passed: why the run could not be archived; nullopt when it was, or when
    // this chain archives nothing. Sinks that archive answer it; decorators need not forward it.
    virtual std::optional<RunArchiveFailure> archiveFailure() const { return std::nullopt; }
};

} // namespace tovi

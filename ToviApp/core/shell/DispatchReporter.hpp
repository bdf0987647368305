#pragma once
// Tells the user's phones that a run finished and records its telemetry. Called from the thread
// on which the dispatcher finished the run, possibly several at once: both calls are thread-safe,
// never wait for the GUI thread and report nothing back.
#include <QString>

#include <cstdint>
#include <optional>

namespace tovi::app {

class DispatchReporter {
public:
    virtual ~DispatchReporter() = default;
    virtual void notifyDispatchComplete(const std::optional<QString>& noteTitle, const QString& summary, int exitCode,
                                        const QString& host) = 0;
    virtual void record(std::int64_t durationMs, bool ok) = 0;
};

} // namespace tovi::app

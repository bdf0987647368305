#pragma once
// A run's bounded, replayable log of numbered event-stream frames with live subscribers. Frames
// are numbered 1, 2, 3, ...; the oldest are dropped once their summed cost passes maxBytes (the
// newest is always kept). Thread-safe: append/complete come from the run's output threads,
// subscribe from a connection's loop; the lock is never held across network writes.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "run/JournalFrame.hpp"
#include "run/JournalSubscriber.hpp"

namespace tovi {

class RunJournal {
public:
    enum class SubscribeResult { subscribed, gone };

    RunJournal(std::string runId, std::int64_t maxBytes);
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    const std::string& runId() const { return m_runId; }
    std::int64_t maxBytes() const { return m_maxBytes; }

    // Appends the next frame and hands it to the live subscribers; ignored once done.
    void append(std::optional<std::string> event, std::string data);
    // Marks the journal done, finishes every subscriber, then calls onComplete; once only.
    void complete();
    // `from` is the last frame the subscriber already has (0 for none). Replays the retained
    // frames after it and registers the subscriber (a done journal replays, then finishes it).
    // gone: frames it needs were dropped (every negative `from` included); nothing was sent.
    SubscribeResult subscribe(std::int64_t from, const std::shared_ptr<JournalSubscriber>& subscriber);

    // Set by the registry before the journal is shared.
    void setOnComplete(std::function<void(RunJournal&)> onComplete);

    std::int64_t lowestRetained() const;
    std::int64_t bytes() const;
    std::int64_t nextSeq() const;
    bool isDone() const;
    std::deque<JournalFrame> framesForTesting() const;

private:
    const std::string m_runId;
    const std::int64_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::deque<JournalFrame> m_frames;
    std::int64_t m_bytes = 0;
    std::int64_t m_nextSeq = 1;
    std::int64_t m_lowestRetained = 1;
    bool m_done = false;
    std::map<const JournalSubscriber*, std::shared_ptr<JournalSubscriber>> m_subscribers;
    std::function<void(RunJournal&)> m_onComplete;
};

} // namespace tovi

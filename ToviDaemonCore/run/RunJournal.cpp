/*
 * Keeps the journal's sequence numbering, byte-bounded trimming and fan-out under one mutex.
 * append() numbers and stores a frame, trims the oldest frames while over budget, then forwards
 * the new frame to each subscriber that is still active. subscribe() replays the retained frames
 * past the caller's position and registers it. complete() detaches all subscribers under the lock,
 * then finishes them and runs the callback outside it.
 */
#include "run/RunJournal.hpp"

#include <vector>

namespace tovi {

RunJournal::RunJournal(std::string runId, std::int64_t maxBytes)
    : m_runId(std::move(runId))
    , m_maxBytes(maxBytes)
{
}

void RunJournal::setOnComplete(std::function<void(RunJournal&)> onComplete)
{
    std::lock_guard lock(m_mutex);
    m_onComplete = std::move(onComplete);
}

void RunJournal::append(std::optional<std::string> event, std::string data)
{
    std::lock_guard lock(m_mutex);
    if (m_done)
        return;
    JournalFrame frame{m_nextSeq++, std::move(event), std::move(data)};
    m_bytes += frame.byteCost();
    m_frames.push_back(std::move(frame));
    // Trimming stops at one frame, so a single frame costing more than maxBytes is still kept and
    // m_bytes may exceed the limit. Each drop moves m_lowestRetained to the next seq.
    while (m_bytes > m_maxBytes && m_frames.size() >= 2) {
        m_bytes -= m_frames.front().byteCost();
        m_lowestRetained = m_frames.front().seq + 1;
        m_frames.pop_front();
    }
    const JournalFrame& newest = m_frames.back();
    // Subscribers only queue the write to their own loop, so holding the lock here is brief and
    // keeps every subscriber's frames in journal order.
    for (auto it = m_subscribers.begin(); it != m_subscribers.end();) {
        // Inactive subscribers are removed lazily, on the next append.
        if (it->second->isActive()) {
            it->second->writeFrame(newest.seq, newest.event, newest.data);
            ++it;
        } else {
            it = m_subscribers.erase(it);
        }
    }
}

void RunJournal::complete()
{
    std::vector<std::shared_ptr<JournalSubscriber>> finished;
    std::function<void(RunJournal&)> onComplete;
    {
        std::lock_guard lock(m_mutex);
        if (m_done)
            return;
        // Set under the lock, this makes later append() and complete() calls no-ops and stops
        // subscribe() from registering.
        m_done = true;
        for (auto& [key, subscriber] : m_subscribers)
            finished.push_back(std::move(subscriber));
        m_subscribers.clear();
        onComplete = m_onComplete;
    }
    // Finishing and the callback run after the lock is released, so they may call back into the
    // journal without deadlocking on its mutex.
    for (auto& subscriber : finished)
        subscriber->finishStream();
    if (onComplete)
        onComplete(*this);
}

RunJournal::SubscribeResult RunJournal::subscribe(std::int64_t from, const std::shared_ptr<JournalSubscriber>& subscriber)
{
    bool wasDone = false;
    {
        std::lock_guard lock(m_mutex);
        // Compared without forming from + 1, which would overflow for the largest value.
        if (from < m_lowestRetained - 1)
            return SubscribeResult::gone;
        wasDone = m_done;
        // Registration and replay happen under the same lock, so no append can slip between them:
        // the subscriber sees each frame once and in order.
        if (!m_done)
            m_subscribers[subscriber.get()] = subscriber;
        for (const JournalFrame& frame : m_frames) {
            if (frame.seq > from)
                subscriber->writeFrame(frame.seq, frame.event, frame.data);
        }
    }
    if (wasDone)
        subscriber->finishStream();
    return SubscribeResult::subscribed;
}

std::int64_t RunJournal::lowestRetained() const
{
    std::lock_guard lock(m_mutex);
    return m_lowestRetained;
}

std::int64_t RunJournal::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::int64_t RunJournal::nextSeq() const
{
    std::lock_guard lock(m_mutex);
    return m_nextSeq;
}

bool RunJournal::isDone() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

std::deque<JournalFrame> RunJournal::framesForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

} // namespace tovi

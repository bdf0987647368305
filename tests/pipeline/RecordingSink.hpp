/*
 * Collects every writeSSE call as an event and data pair and counts finish calls. Both are read
 * back through copying getters under one mutex, so writes from other threads can be checked.
 */
#pragma once
// A sink that records what reaches it, for checking what a decorating sink passes on.
#include "run/SSESink.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovi::testing {

struct RecordedEvent {
    std::optional<std::string> event;
    std::string data;
    bool operator==(const RecordedEvent&) const = default;
};

class RecordingSink final : public SSESink {
public:
    void writeSSE(const std::optional<std::string>& event, const std::string& data) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({event, data});
    }
    void finish() override
    {
        std::lock_guard lock(m_mutex);
        // Counted rather than flagged, so a test can tell one finish from several.
        ++m_finishCount;
    }
    std::vector<RecordedEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    int finishCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_finishCount;
    }

private:
    // Mutable so the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
    int m_finishCount = 0;
};

} // namespace tovi::testing

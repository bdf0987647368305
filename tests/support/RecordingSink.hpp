#pragma once
// A sink that records what reaches it, for the tests of runs and of decorating sinks: every event
// in order, how often finish() came and any write after it. Safe to use from any thread;
// waitFinished() blocks until the first finish().
#include "run/SSESink.hpp"
#include "support/Patience.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tovi::testing {

struct RecordedEvent {
    std::optional<std::string> event; // nullopt: an unnamed data line
    std::string data;
    bool operator==(const RecordedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedEvent& e)
{
    return out << (e.event ? *e.event : "(unnamed)") << ": " << e.data;
}

class RecordingSink final : public SSESink {
public:
    void writeSSE(const std::optional<std::string>& event, const std::string& data) override
    {
        std::lock_guard lock(m_mutex);
        if (m_finishCount > 0)
            ++m_lateWrites;
        m_events.push_back({event, data});
        m_changed.notify_all();
    }
    void finish() override
    {
        std::lock_guard lock(m_mutex);
        ++m_finishCount;
        m_changed.notify_all();
    }
    bool waitFinished(std::chrono::milliseconds timeout = kPatience)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_finishCount > 0; });
    }
    // Blocks until an event carrying exactly `data` has come: false when the sink finished without
    // one or the time is up.
    bool waitForData(const std::string& data, std::chrono::milliseconds timeout = kPatience)
    {
        std::unique_lock lock(m_mutex);
        auto seen = [&] {
            for (const RecordedEvent& e : m_events) {
                if (e.data == data)
                    return true;
            }
            return false;
        };
        m_changed.wait_for(lock, timeout, [&] { return seen() || m_finishCount > 0; });
        return seen();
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
    // Writes that came after a finish().
    int lateWrites() const
    {
        std::lock_guard lock(m_mutex);
        return m_lateWrites;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    int m_finishCount = 0;
    int m_lateWrites = 0;
};

} // namespace tovi::testing

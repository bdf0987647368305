#pragma once
// Helpers of the notes tests: a clock standing still at a set time, runs to record.
#include "core/base/Clock.hpp"
#include "store/NoteRun.hpp"
#include "support/SampleRuns.hpp"

#include <QDateTime>

#include <chrono>
#include <string>

namespace tovi::app::notestest {

// Wall time fixed until set; no timers fire (none of the notes code starts one).
class StillClock final : public Clock {
public:
    explicit StillClock(QDateTime now)
        : m_now(std::move(now))
    {
    }
    QDateTime now() const override { return m_now; }
    std::chrono::milliseconds monotonic() const override { return {}; }
    TimerId startTimer(std::chrono::milliseconds, QObject*, std::function<void()>) override { return ++m_next; }
    void cancelTimer(TimerId) override {}
    void set(QDateTime now) { m_now = std::move(now); }

private:
    QDateTime m_now;
    TimerId m_next = 0;
};

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

inline SystemTime epochSeconds(std::int64_t s) { return SystemTime{std::chrono::seconds(s)}; }

inline NoteRun makeRun(const std::string& id, SystemTime startedAt, std::int64_t durationMs = 1000)
{
    return tovi::testing::sampleRun(id, startedAt, durationMs);
}

} // namespace tovi::app::notestest

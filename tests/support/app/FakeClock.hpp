#pragma once
// A Clock that only moves when a test says so. advance() moves both readings forward and fires
// every timer that falls due on the way, in due-time order (ties in the order they were started),
// with now() reading each timer's due time while it runs; a timer started by a firing task fires
// in the same advance() when it falls due within it. Tasks run on the thread that calls advance().
// Thread-safe: timers may be started and cancelled from any thread.
#include "core/base/Clock.hpp"

#include <QPointer>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace tovi::app::testing {

class FakeClock final : public Clock {
public:
    // Starts at 2025-01-31T09:00:00Z, monotonic reading 1,000,000 ms.
    FakeClock();
    explicit FakeClock(QDateTime start);

    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override;
    TimerId startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override;
    void cancelTimer(TimerId id) override;

    // Moves time forward by `by`, firing the timers due on the way. Returns how many fired.
    int advance(std::chrono::milliseconds by);
    // Moves to the next pending timer's due time and fires what is due then; false when none is pending.
    bool advanceToNextTimer();
    // Changes the wall clock alone (the monotonic reading stays), as a user changing the time would.
    void setNow(const QDateTime& now);

    int pendingTimers() const;
    // Delay from now until the next pending timer, if any.
    std::optional<std::chrono::milliseconds> nextTimerIn() const;

private:
    struct Timer {
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void()> task;
    };
    using Key = std::tuple<std::chrono::milliseconds, TimerId>; // due time, start order

    mutable std::mutex m_mutex;
    QDateTime m_wall;
    std::chrono::milliseconds m_monotonic{1'000'000};
    std::map<Key, Timer> m_timers;
    TimerId m_nextId = 1;
};

} // namespace tovi::app::testing

#pragma once
// A Clock that moves only when a test says so: advance() runs every timer that falls due, in time
// order, each at its own instant (a timer started by a timer runs too when it falls in the window).
#include "core/Clock.hpp"

#include <QPointer>

#include <map>

namespace tovi::app::testing {

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));

    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override { return m_elapsed; }
    TimerId startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override;
    void cancelTimer(TimerId id) override;

    void advance(std::chrono::milliseconds by);
    // Timers still waiting (their context alive).
    std::size_t pendingTimers() const;
    // Delays of the waiting timers from now, soonest first.
    std::vector<std::chrono::milliseconds> pendingDelays() const;

private:
    struct Timer {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> task;
    };
    QDateTime m_start;
    std::chrono::milliseconds m_elapsed{0};
    TimerId m_next = 1;
    std::map<TimerId, Timer> m_timers;
};

} // namespace tovi::app::testing

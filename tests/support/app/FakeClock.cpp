/*
 * Keeps the wall and monotonic readings under one mutex, together with a map of pending timers
 * ordered by due time and then by start id. advance() pops the earliest timer that is due and
 * steps both readings to its due time. It then releases the lock while the task runs, so tasks may
 * start or cancel timers, and repeats until nothing is due within the target.
 */
#include "support/app/FakeClock.hpp"

namespace tovi::app::testing {

FakeClock::FakeClock()
    : FakeClock(QDateTime(QDate(2025, 1, 31), QTime(9, 0), Qt::UTC))
{
}

// The wall reading is kept in UTC whatever zone `start` is in.
FakeClock::FakeClock(QDateTime start)
    : m_wall(start.toUTC())
{
}

QDateTime FakeClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

std::chrono::milliseconds FakeClock::monotonic() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

Clock::TimerId FakeClock::startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    const TimerId id = m_nextId++;
    // A negative delay counts as zero: the timer is due at once and fires on the next advance(),
    // even advance(0).
    const auto due = m_monotonic + std::max(delay, std::chrono::milliseconds(0));
    // hadContext tells a timer started without a context apart from one whose context was
    // destroyed; only the latter is dropped when it comes due.
    m_timers.emplace(Key{due, id}, Timer{QPointer<QObject>(context), context != nullptr, std::move(task)});
    return id;
}

void FakeClock::cancelTimer(TimerId id)
{
    std::lock_guard lock(m_mutex);
    // The id is the second part of the key, so finding it takes a linear scan. An unknown or
    // already-fired id changes nothing.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (std::get<1>(it->first) == id) {
            m_timers.erase(it);
            return;
        }
    }
}

int FakeClock::advance(std::chrono::milliseconds by)
{
    int fired = 0;
    std::unique_lock lock(m_mutex);
    const auto target = m_monotonic + std::max(by, std::chrono::milliseconds(0));
    // The head of the map is read again on every pass, so a timer that a firing task starts and
    // that falls due before the target also fires.
    while (!m_timers.empty() && std::get<0>(m_timers.begin()->first) <= target) {
        auto node = m_timers.extract(m_timers.begin());
        const auto due = std::get<0>(node.key());
        // The wall clock moves by the same step as the monotonic reading. For example, from
        // 1,000,000 with timers due at 1,000,100 and 1,000,300, advance(200) runs the first timer
        // while monotonic() reads 1,000,100, leaves the second pending, and ends at 1,000,200.
        m_wall = m_wall.addMSecs((due - m_monotonic).count());
        m_monotonic = due;
        Timer timer = std::move(node.mapped());
        lock.unlock();
        // A timer whose context has gone is dropped, as a QTimer parented to it would be.
        if (!timer.hadContext || timer.context) {
            timer.task();
            ++fired;
        }
        lock.lock();
    }
    // The final step reaches the target even when no timer fired, moving the wall clock by the
    // same amount.
    m_wall = m_wall.addMSecs((target - m_monotonic).count());
    m_monotonic = target;
    return fired;
}

bool FakeClock::advanceToNextTimer()
{
    // Monotonic time only moves forward and due times are never set before it, so this delay is
    // never negative. A timer that is already due gives advance(0).
    const auto next = nextTimerIn();
    if (!next)
        return false;
    advance(*next);
    return true;
}

void FakeClock::setNow(const QDateTime& now)
{
    std::lock_guard lock(m_mutex);
    // Pending timers are keyed on monotonic time, so changing the wall clock moves no deadline.
    m_wall = now.toUTC();
}

int FakeClock::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_timers.size());
}

std::optional<std::chrono::milliseconds> FakeClock::nextTimerIn() const
{
    std::lock_guard lock(m_mutex);
    if (m_timers.empty())
        return std::nullopt;
    return std::get<0>(m_timers.begin()->first) - m_monotonic;
}

} // namespace tovi::app::testing

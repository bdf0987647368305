#pragma once
// Time as the application's services see it: wall time, a monotonic reading and cancellable
// one-shot timers. Services take a Clock& so tests can drive a 45 s watchdog in microseconds
// (tests/support/app/FakeClock).
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>

namespace tovi::app {

class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Wall-clock time, UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin; only differences mean something.
    virtual std::chrono::milliseconds monotonic() const = 0;

    // Runs `task` once, `delay` from now, on the thread of `context` (the GUI thread for every
    // service), unless cancelled first or `context` is destroyed first (null: the application
    // object). Returns a non-zero id.
    virtual TimerId startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) = 0;
    // Cancels a timer that has not fired yet; unknown, fired or zero ids are ignored.
    virtual void cancelTimer(TimerId id) = 0;
};

// The real clock: QDateTime::currentDateTimeUtc, a steady clock, QTimer::singleShot timers. Its
// instances share one timer table, which lives until exit (a timer may fire during shutdown).
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override;
    TimerId startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) override;
    void cancelTimer(TimerId id) override;
};

} // namespace tovi::app

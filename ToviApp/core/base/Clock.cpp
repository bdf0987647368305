#include "core/base/Clock.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

namespace tovi::app {

namespace {

struct TimerTable {
    std::mutex mutex;
    std::map<Clock::TimerId, QPointer<QTimer>> timers;
    std::atomic<Clock::TimerId> next{1};
};

TimerTable& table()
{
    static TimerTable* t = new TimerTable; // lives until exit: timers may fire during shutdown
    return *t;
}

} // namespace

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::chrono::milliseconds SystemClock::monotonic() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

Clock::TimerId SystemClock::startTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> task)
{
    auto& t = table();
    const TimerId id = t.next.fetch_add(1);
    if (!context)
        context = QCoreApplication::instance();
    // The timer lives in the context's thread and dies with the context.
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early: a 30 s probe would land before its 30 s boundary.
    timer->setTimerType(Qt::PreciseTimer);
    // QTimer takes an int of milliseconds: about 24 days at most.
    timer->setInterval(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, INT_MAX)));
    timer->moveToThread(context->thread());
    timer->setParent(context);
    QObject::connect(timer, &QTimer::timeout, context, [id, timer, task = std::move(task)] {
        {
            std::lock_guard lock(table().mutex);
            table().timers.erase(id);
        }
        timer->deleteLater();
        task();
    });
    {
        std::lock_guard lock(t.mutex);
        t.timers.emplace(id, timer);
    }
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::AutoConnection);
    return id;
}

void SystemClock::cancelTimer(TimerId id)
{
    QPointer<QTimer> timer;
    {
        std::lock_guard lock(table().mutex);
        auto it = table().timers.find(id);
        if (it == table().timers.end())
            return;
        timer = it->second;
        table().timers.erase(it);
    }
    if (timer)
        QMetaObject::invokeMethod(
            timer,
            [t = timer] {
                if (t) {
                    t->stop();
                    t->deleteLater();
                }
            },
            Qt::AutoConnection);
}

} // namespace tovi::app

#pragma once
// Gives the memory freed by large, short-lived work back to the system: glibc keeps the pages a
// worker's archive read or a section's widgets freed in its arenas, so one visit through every
// section would otherwise stay resident for the life of the process. schedule() (re)starts a
// quiet period on the clock; when a whole period passes without another call, `trim` runs once
// (malloc_trim by default). GUI thread; the clock outlives it.
#include "core/base/Clock.hpp"

#include <QObject>

#include <chrono>
#include <functional>

namespace tovi::app {

class HeapTrimmer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kQuietPeriod{2};

    explicit HeapTrimmer(Clock& clock, std::function<void()> trim = releaseFreedHeap, QObject* parent = nullptr);
    ~HeapTrimmer() override;

    void schedule();

    // Returns every arena's free pages to the system (malloc_trim).
    static void releaseFreedHeap();

private:
    Clock& m_clock;
    std::function<void()> m_trim;
    Clock::TimerId m_timer = 0;
};

} // namespace tovi::app

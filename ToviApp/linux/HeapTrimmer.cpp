/*
 * Debounces the trim through a single clock timer. Each schedule() replaces the pending timer, and
 * the destructor cancels whichever one is still pending.
 */
#include "linux/HeapTrimmer.hpp"

#include <malloc.h>

namespace tovi::app {

HeapTrimmer::HeapTrimmer(Clock& clock, std::function<void()> trim, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_trim(std::move(trim))
{
}

HeapTrimmer::~HeapTrimmer() { m_clock.cancelTimer(m_timer); }

void HeapTrimmer::schedule()
{
    m_clock.cancelTimer(m_timer);
    m_timer = m_clock.startTimer(kQuietPeriod, this, [this] {
        // Cleared before trimming so later cancels name no spent timer.
        m_timer = 0;
        m_trim();
    });
}

void HeapTrimmer::releaseFreedHeap() { ::malloc_trim(0); }

} // namespace tovi::app

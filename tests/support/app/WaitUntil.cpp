/*
 * Polls done between short rounds of event processing and checks it before the deadline, so a
 * condition that already holds returns true even with no time left.
 */
#include "support/app/WaitUntil.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace tovi::app::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace tovi::app::testing

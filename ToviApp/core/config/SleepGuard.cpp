/*
 * Keeps a suspend inhibitor in step with a stored keep-awake flag. setEnabled() stores the flag
 * and records the wanted state in m_wanted. It then either starts an asynchronous request through
 * ask() or releases an inhibitor it holds. The port's callback reaches apply(), which judges the
 * answer against m_wanted as it is when the answer arrives. m_asking keeps a second request from
 * starting while one is pending, and setHeld()/setUnavailable() emit only on a real change. The
 * bridge from makeKeepAwakeBridge() stores the flag on its caller's thread and queues setEnabled()
 * onto the application object's thread.
 */
#include "core/config/SleepGuard.hpp"

#include "core/ports/PowerInhibitPort.hpp"
#include "platform/Files.hpp"
#include "power/KeepAwakeBridge.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace tovi::app {

SleepGuard::SleepGuard(PowerInhibitPort& power, UserDefaults& defaults, LogSink log, QObject* parent)
    : QObject(parent)
    , m_power(power)
    , m_defaults(defaults)
    , m_log(std::move(log))
{
}

bool SleepGuard::isEnabledSetting() const { return KeepAwakeBridge::storedFlag(m_defaults); }

std::shared_ptr<KeepAwakeBridge> SleepGuard::makeKeepAwakeBridge()
{
    // A local reference lets both lambdas capture the settings store without capturing `this`, so
    // the store, not the guard, must outlive the bridge.
    UserDefaults& defaults = m_defaults;
    return std::make_shared<KeepAwakeBridge>([&defaults] { return KeepAwakeBridge::storedFlag(defaults); },
                                             [&defaults, self = QPointer<SleepGuard>(this)](bool on) {
                                                 // Runs on the caller's thread, so the new flag is
                                                 // stored before the queued setEnabled() runs;
                                                 // setEnabled() then stores it a second time.
                                                 KeepAwakeBridge::persistFlag(on, defaults);
                                                 // Queued on the application object, so setEnabled()
                                                 // runs on that object's thread; the QPointer turns
                                                 // the call into nothing if the guard was destroyed
                                                 // in between.
                                                 QMetaObject::invokeMethod(
                                                     QCoreApplication::instance(),
                                                     [self, on] {
                                                         if (self)
                                                             self->setEnabled(on);
                                                     },
                                                     Qt::QueuedConnection);
                                             },
                                             defaults);
}

void SleepGuard::setEnabled(bool on)
{
    KeepAwakeBridge::persistFlag(on, m_defaults);
    m_wanted = on;
    // While a request is pending no second one is sent; apply() reads m_wanted when the answer
    // lands, so the latest call still decides. For true, false, true before any answer: one
    // request is sent, and a granted inhibitor is kept.
    if (on && !m_held && !m_asking) {
        ask();
    } else if (!on && m_held) {
        // Switching off while only asking changes nothing here; apply() releases the late
        // inhibitor.
        m_power.release();
        setHeld(false);
    }
}

void SleepGuard::ask()
{
    m_asking = true;
    // The port may answer after this guard is gone; the QPointer makes that answer a no-op.
    QPointer<SleepGuard> self(this);
    m_power.inhibit(QStringLiteral("Tovi"), QString::fromUtf8(kReason), [self](bool held) {
        if (self)
            self->apply(held);
    });
}

void SleepGuard::apply(bool held)
{
    m_asking = false;
    // In this branch setHeld() is never called, so held() stays false and no heldChanged() is
    // emitted.
    if (held && !m_wanted) {
        // Switched off while the answer was on its way.
        m_power.release();
    } else if (held) {
        setUnavailable(false);
        setHeld(true);
        files::logLine("tovi-daemon: sleep assertion held (computer stays awake)", LineSink::Level::info);
    } else if (m_wanted) {
        // The warning is logged only on the change into unavailable, so repeated refusals log
        // once; a refusal after switching off changes nothing.
        if (!m_unavailable && m_log)
            m_log(LogLevel::warn, QStringLiteral("tovi.keepawake"),
                  QStringLiteral("no power manager gave a suspend inhibitor; this computer may still sleep"));
        setUnavailable(true);
    }
    // Emitted after every answer, including one that was released or ignored.
    Q_EMIT answered();
}

void SleepGuard::setHeld(bool held)
{
    // Repeating the current value emits nothing.
    if (m_held == held)
        return;
    m_held = held;
    Q_EMIT heldChanged();
}

void SleepGuard::setUnavailable(bool unavailable)
{
    if (m_unavailable == unavailable)
        return;
    m_unavailable = unavailable;
    Q_EMIT unavailableChanged();
}

} // namespace tovi::app

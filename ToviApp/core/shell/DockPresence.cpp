#include "core/shell/DockPresence.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace tovi::app {

DockPresence::DockPresence(ActivationPolicyPort& port, Clock& clock, std::function<bool()> anyQualifyingWindow,
                           QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_clock(clock)
    , m_anyQualifying(anyQualifyingWindow ? std::move(anyQualifyingWindow) : &DockPresence::anyTopLevelWindowQualifies)
{
}

DockPresence::~DockPresence()
{
    cancelPending();
    if (m_started && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool DockPresence::qualifies(const QWindow& window)
{
    if (!window.isVisible() || window.parent() != nullptr || window.title().isEmpty())
        return false;
    if (window.flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return false;
    switch (window.type()) {
    case Qt::Popup:
    case Qt::Tool:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
    case Qt::SubWindow:
    case Qt::ForeignWindow:
    case Qt::CoverWindow:
        return false;
    default:
        return true;
    }
}

bool DockPresence::anyTopLevelWindowQualifies()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](const QWindow* w) { return qualifies(*w); });
}

void DockPresence::start()
{
    if (m_started)
        return;
    m_started = true;
    m_port.setPolicy(ActivationPolicy::accessory);
    QCoreApplication::instance()->installEventFilter(this);
}

void DockPresence::setForceVisible(bool on)
{
    if (m_forceVisible == on)
        return;
    m_forceVisible = on;
    recompute();
}

void DockPresence::recompute()
{
    if (m_forceVisible) {
        cancelPending();
        if (m_port.policy() != ActivationPolicy::regular)
            m_port.setPolicy(ActivationPolicy::regular);
        return;
    }
    if (m_anyQualifying()) {
        cancelPending();
        if (m_port.policy() != ActivationPolicy::regular) {
            m_port.setPolicy(ActivationPolicy::regular);
            m_port.activate();
        }
        return;
    }
    cancelPending();
    m_pendingAccessory = m_clock.startTimer(kAccessoryDelay, this, [this] {
        m_pendingAccessory = 0;
        if (m_anyQualifying())
            return;
        if (m_port.policy() != ActivationPolicy::accessory)
            m_port.setPolicy(ActivationPolicy::accessory);
    });
}

void DockPresence::cancelPending()
{
    if (m_pendingAccessory != 0) {
        m_clock.cancelTimer(m_pendingAccessory);
        m_pendingAccessory = 0;
    }
}

bool DockPresence::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
        recompute();
        break;
    case QEvent::Hide:
    case QEvent::Close:
        // On the next turn, so the window going away no longer counts.
        QMetaObject::invokeMethod(this, &DockPresence::recompute, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

} // namespace tovi::app

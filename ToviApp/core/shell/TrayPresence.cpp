/*
 * Follows whether a tray host exists and, through OpenWindows, decides when closing a window
 * should tell the user that Tovi keeps running. m_present starts empty; hostPresent() fills it
 * from the port on first use, and hostAppeared sets it to true later. The notice first asks the
 * notifier for permission and falls back to an alert when no server answers.
 */
#include "core/shell/TrayPresence.hpp"

#include "core/ports/AlertPort.hpp"
#include "core/ports/DesktopNotifier.hpp"
#include "core/ports/TrayHostPort.hpp"

namespace tovi::app {

TrayPresence::TrayPresence(TrayHostPort& host, DesktopNotifier& notifier, AlertPort& alerts, LogSink log, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_notifier(notifier)
    , m_alerts(alerts)
    , m_log(std::move(log))
{
    connect(&m_host, &TrayHostPort::hostAppeared, this, [this] {
        // Comparing the optional with true lets both the unknown and the false state through. Only
        // a change to true emits changed(), so repeated appearances emit once.
        if (m_present == true)
            return;
        m_present = true;
        Q_EMIT changed();
    });
}

bool TrayPresence::hostPresent()
{
    // Only an empty optional queries the port; later calls return the cached or appeared value
    // without a round trip.
    if (!m_present)
        m_present = m_host.available();
    return *m_present;
}

void TrayPresence::windowShown(const QString& id) { m_windows.shown(id); }

void TrayPresence::windowHiddenByProgram(const QString& id) { m_windows.hiddenByProgram(id); }

void TrayPresence::windowClosedByUser(const QString& id)
{
    // OpenWindows receives the current host state and returns whether this close calls for the
    // notice.
    if (m_windows.closedByUser(id, hostPresent()))
        notifyOrAlert();
}

void TrayPresence::quitting() { m_windows.quitting(); }

void TrayPresence::notifyOrAlert()
{
    // The callback's bool tells whether a notification server answered; false takes the alert path
    // below.
    m_notifier.requestPermission(this, [this](bool answered) {
        const QString title = QString::fromUtf8(kNoticeTitle);
        const QString body = QString::fromUtf8(kNoticeBody);
        if (answered) {
            m_notifier.notify(title, body, {{QStringLiteral("x-tovi-kind"), QStringLiteral("tovi.still-running")}});
            return;
        }
        if (m_log)
            m_log(LogLevel::info, QStringLiteral("tovi.windows"),
                  QStringLiteral("no notification server answered; telling the user Tovi still runs in an alert"));
        // The alert has a single button, and the index passed back is ignored.
        m_alerts.show(AlertSpec{title, body, {QStringLiteral("OK")}}, [](int) {});
    });
}

} // namespace tovi::app

/*
 * Shows an alert while the settings store reports a read failure, and reads the file again on
 * request. The constructor takes the store's failure text once; empty means readable, and ask()
 * and tryAgain() then do nothing. ask() keeps to one open alert through m_open. Its button
 * callback clears m_open before acting, so a failed retry can open a fresh alert. tryAgain()
 * either clears the failure, closes the alert and emits readable(), or records the new reason and
 * raises or reopens the alert.
 */
#include "core/config/UnreadableSettingsNotice.hpp"

#include "platform/UserDefaults.hpp"

#include <QPointer>

namespace tovi::app {

UnreadableSettingsNotice::UnreadableSettingsNotice(UserDefaults& defaults, AlertPort& alerts, std::function<void()> quit,
                                                   QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_alerts(alerts)
    , m_quit(std::move(quit))
    , m_failure(QString::fromStdString(defaults.readFailure().value_or("")))
{
}

QString UnreadableSettingsNotice::failure() const { return m_failure; }

void UnreadableSettingsNotice::ask()
{
    if (m_failure.isEmpty() || m_open)
        return;
    m_open = true;
    QPointer<UnreadableSettingsNotice> self(this);
    // Button indexes follow alertFor()'s order: 0 is Try Again, 1 is Quit; any other index only
    // marks the alert as closed.
    m_alert = m_alerts.show(alertFor(m_failure), [self](int button) {
        if (!self)
            return;
        self->m_open = false;
        if (button == 0)
            self->tryAgain();
        else if (button == 1 && self->m_quit)
            self->m_quit();
    });
}

void UnreadableSettingsNotice::tryAgain()
{
    if (m_failure.isEmpty())
        return;
    const QString failure = QString::fromStdString(m_defaults.retryRead().value_or(""));
    if (failure.isEmpty()) {
        m_failure.clear();
        // Reached from the Try Again button, m_open is already false, so nothing is closed here.
        if (m_open && m_alert)
            m_alert->close();
        Q_EMIT readable();
        return;
    }
    if (failure != m_failure) {
        m_failure = failure;
        Q_EMIT failureChanged();
    }
    // From the button callback m_open is false, so ask() shows a new alert with this read's
    // reason; with the alert still open it is only raised.
    if (m_open && m_alert)
        m_alert->raise();
    else
        ask();
}

QString UnreadableSettingsNotice::message(const QString& failure)
{
    QString text = failure;
    // Only the first character is upper-cased: "cannot read x: Permission denied" starts the
    // message as "Cannot read x: Permission denied. Tovi left…".
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text
           + QStringLiteral(". Tovi left the file as it is, saves no setting and keeps its daemon off until it "
                            "can read it. Make it a readable file again, fixing its owner or permissions or moving away "
                            "what is in its place, then Try Again.");
}

AlertSpec UnreadableSettingsNotice::alertFor(const QString& failure)
{
    AlertSpec spec;
    spec.title = QStringLiteral("Tovi can\u2019t read its settings");
    spec.text = message(failure);
    spec.buttons = {kTryAgain, kQuit};
    spec.defaultButton = 0;
    spec.escapeButton = -1; // closing leaves the banner to try again from
    return spec;
}

} // namespace tovi::app

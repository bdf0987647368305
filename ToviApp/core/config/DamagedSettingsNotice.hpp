#pragma once
// Tells the user, once, that the settings file could not be read whole: which file was damaged
// and where the damaged copy was kept (every setting that could still be read was kept). The
// modeless alert waits until start-up has finished and the server listens, so it never sits on
// top of a start that has not happened yet. GUI thread.
#include "core/ports/AlertPort.hpp"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tovi::app {

class DamagedSettingsNotice : public QObject {
    Q_OBJECT
public:
    struct Damage {
        QString file; // the settings file
        QString copy; // where the damaged file was kept
    };

    DamagedSettingsNotice(std::optional<Damage> damage, AlertPort& alerts, QObject* parent = nullptr);

    // The server listens: shows the alert when there is damage to tell of, the first time only.
    void serverListening();

    static AlertSpec alertFor(const Damage& damage);

private:
    const std::optional<Damage> m_damage;
    AlertPort& m_alerts;
    bool m_shown = false;
    std::shared_ptr<AlertHandle> m_alert;
};

} // namespace tovi::app

#pragma once
// What the views read of the running services, read-only: the health verdict, the tunnel's state
// (running, starting, stopped, failed or not installed: local network only), the server's status,
// whether a phone is paired (true, false or not yet known), the paired phones' names (each may be
// absent), how many projects the server has indexed and whether a rendezvous service is
// configured at all. changed() is emitted on the GUI thread whenever any of them changes. The
// application plugs the services in (ServiceStatusSource); tests use a fake.
#include "core/reachability/HealthMonitor.hpp"
#include "core/reachability/TunnelState.hpp"
#include "core/server/ServerStatusReader.hpp"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tovi::app {

class StatusSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusSource() override = default;

    virtual HealthMonitor::OverallStatus healthStatus() const = 0;
    virtual TunnelState tunnelState() const = 0;
    virtual ServerStatus serverStatus() const = 0;
    virtual std::optional<bool> isPaired() const = 0;
    // One entry per paired phone, in the service's order: its name when it has one.
    virtual QList<std::optional<QString>> pairedPhoneNames() const = 0;
    virtual int indexedProjectCount() const = 0;
    // False in a build and environment that name no rendezvous service.
    virtual bool rendezvousConfigured() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace tovi::app

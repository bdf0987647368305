#pragma once
// What the Home section reads of the services around it, read-only: the health verdict, the
// tunnel's state, whether a phone is paired (true, false or not yet known), the paired phones'
// names (each may be absent), how many projects the server has indexed and whether a rendezvous
// service is configured at all. changed() is emitted
// on the GUI thread whenever any of them changes. The main window plugs the health monitor, the
// tunnel manager, the rendezvous client and the server supervisor in; tests use a fake.
#include "core/HealthMonitor.hpp"
#include "core/TunnelState.hpp"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tovi::app {

class HomeSources : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HomeSources() override = default;

    virtual HealthMonitor::OverallStatus healthStatus() const = 0;
    virtual TunnelState tunnelState() const = 0;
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

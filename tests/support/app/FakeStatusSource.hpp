/*
 * Holds a fixed, healthy-looking status in public fields that the overrides return unchanged. Each
 * follow() overload copies a service's current values at once and then reconnects the same reader
 * to that service's change signals, so the fake stays in step without the test calling set()
 * again.
 */
#pragma once
// StatusSource with values a test sets; every set() emits changed(). follow() makes the values a
// real service's from then on, each change signal of that service setting them as the
// application's source (ServiceStatusSource) does; the health verdict stays the test's.
#include "core/mainwindow/StatusSource.hpp"
#include "core/reachability/TunnelManager.hpp"
#include "core/rendezvous/Rendezvous.hpp"
#include "core/server/ServerSupervisor.hpp"

namespace tovi::app::testing {

class FakeStatusSource final : public StatusSource {
public:
    HealthMonitor::OverallStatus healthStatus() const override { return health; }
    TunnelState tunnelState() const override { return tunnel; }
    ServerStatus serverStatus() const override { return server; }
    std::optional<bool> isPaired() const override { return paired; }
    QList<std::optional<QString>> pairedPhoneNames() const override { return phones; }
    int indexedProjectCount() const override { return projects; }
    bool rendezvousConfigured() const override { return rendezvous; }

    // Runs the caller's edit first and emits changed() once afterwards, so several fields changed
    // in one call reach listeners as a single update.
    template<typename F>
    void set(F change)
    {
        change(*this);
        Q_EMIT changed();
    }

    void follow(TunnelManager& manager)
    {
        const auto read = [this, &manager] { set([&](FakeStatusSource& s) { s.tunnel = manager.state(); }); };
        // Read once now so the fake matches the manager before any signal arrives; otherwise the
        // default running tunnel would show until the first state change.
        read();
        connect(&manager, &TunnelManager::stateChanged, this, read);
    }

    void follow(ServerSupervisor& supervisor)
    {
        const auto read = [this, &supervisor] {
            set([&](FakeStatusSource& s) {
                s.server = supervisor.serverStatus();
                s.projects = supervisor.indexedProjectCount();
            });
        };
        // Either signal rereads both the status and the project count, so listeners always see the
        // two together.
        read();
        connect(&supervisor, &ServerSupervisor::statusChanged, this, read);
        connect(&supervisor, &ServerSupervisor::indexedProjectCountChanged, this, read);
    }

    void follow(Rendezvous& client)
    {
        const auto read = [this, &client] {
            set([&](FakeStatusSource& s) {
                s.paired = client.isPaired();
                s.phones.clear();
                for (const PairedPhone& phone : client.pairedPhones())
                    s.phones.append(phone.name);
                // This is reread only when the pairing or the phone list signals, since no signal
                // of its own is connected.
                s.rendezvous = client.serviceConfigured();
            });
        };
        read();
        connect(&client, &Rendezvous::isPairedChanged, this, read);
        connect(&client, &Rendezvous::pairedPhonesChanged, this, read);
    }

    HealthMonitor::OverallStatus health = HealthMonitor::OverallStatus::green();
    TunnelState tunnel = TunnelState::running(QStringLiteral("https://example.trycloudflare.com"));
    ServerStatus server{ServerState::running, {}};
    std::optional<bool> paired = true;
    QList<std::optional<QString>> phones = {QStringLiteral("Work phone")};
    int projects = 3;
    bool rendezvous = true;
};

} // namespace tovi::app::testing

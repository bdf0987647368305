#pragma once
// StatusSource with values a test sets; every set() emits changed().
#include "core/mainwindow/StatusSource.hpp"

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

    template<typename F>
    void set(F change)
    {
        change(*this);
        Q_EMIT changed();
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

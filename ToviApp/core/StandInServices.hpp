#pragma once
// Do-nothing services for the parts of the application whose own pieces are not wired in yet:
// registration ends at once, no tunnel, no advertisement, no hot key, no LAN approval, no phone
// notifications, no update check. The health stand-in follows the server alone (green while it
// runs, red when it failed, starting otherwise). GUI thread.
#include "core/AdvertiserService.hpp"
#include "core/DispatchReporter.hpp"
#include "core/HealthService.hpp"
#include "core/HotKeyService.hpp"
#include "core/LANApproverFactory.hpp"
#include "core/RendezvousService.hpp"
#include "core/TunnelService.hpp"
#include "core/UpdateCheck.hpp"

namespace tovi::app {

class ServerSupervisor;

class StandInRendezvous final : public RendezvousService {
public:
    void registerIfNeeded(const QString& host, std::function<void()> done) override;
    void pushURL(const QString&, const QString&) override {}
};

class StandInTunnel final : public TunnelService {
public:
    void start(int, std::function<void(const QString&)>) override {}
    void stop() override {}
};

class StandInAdvertiser final : public AdvertiserService {
public:
    void start(int, const QString&, const QString&, const QString&) override {}
    void stop() override {}
};

class StandInHotKey final : public HotKeyService {
public:
    void registerHotkey() override {}
};

class StandInApprovers final : public LANApproverFactory {
public:
    std::shared_ptr<LANPairApprover> makeApprover(AppConfig&, RendezvousService&, LANPairCoordinator&) override
    {
        return nullptr;
    }
};

class StandInReporter final : public DispatchReporter {
public:
    void notifyDispatchComplete(const std::optional<QString>&, const QString&, int, const QString&) override {}
    void record(std::int64_t, bool) override {}
};

class StandInUpdateCheck final : public UpdateCheck {
public:
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};

class ServerOnlyHealth final : public HealthService {
public:
    explicit ServerOnlyHealth(ServerSupervisor& supervisor, QObject* parent = nullptr);
    void start() override {}
    OverallHealth status() const override;

private:
    ServerSupervisor& m_supervisor;
};

} // namespace tovi::app

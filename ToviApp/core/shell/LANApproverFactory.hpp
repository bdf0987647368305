#pragma once
// Builds the user interface that answers LAN pairing requests. The start-up sequence keeps the
// approver it returns for the life of the process and attaches it to the coordinator (which holds
// it weakly). GUI thread.
#include <memory>

namespace tovi {
class LANPairApprover;
class LANPairCoordinator;
}

namespace tovi::app {

class AppConfig;
class RendezvousService;

class LANApproverFactory {
public:
    virtual ~LANApproverFactory() = default;
    virtual std::shared_ptr<LANPairApprover> makeApprover(AppConfig& config, RendezvousService& rendezvous,
                                                          std::shared_ptr<LANPairCoordinator> coordinator) = 0;
};

} // namespace tovi::app

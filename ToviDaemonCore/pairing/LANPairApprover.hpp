#pragma once
// The role that asks the user about a LAN pairing request (the application's alert fills it).
// The coordinator holds it weakly and calls it outside its lock on the thread that received the
// request; it must return at once and answer later through LANPairCoordinator::approve or
// reject, from any thread. Never answering lets the request expire. `peerAddress` is the address
// the request came from, for the user to see.
#include <string>

namespace tovi {

class LANPairApprover {
public:
    virtual ~LANPairApprover() = default;
    virtual void requestLANPairApproval(const std::string& id, const std::string& phoneName,
                                        const std::string& peerAddress) = 0;
};

} // namespace tovi

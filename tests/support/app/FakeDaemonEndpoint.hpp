#pragma once
// Where quick-send tests point the model: a port and token set by the test, or no server.
#include "core/server/DaemonEndpoint.hpp"

namespace tovi::app::testing {

class FakeDaemonEndpoint final : public DaemonEndpointSource {
public:
    std::optional<DaemonEndpoint> daemonEndpoint() const override { return endpoint; }
    std::optional<DaemonEndpoint> endpoint;
};

} // namespace tovi::app::testing

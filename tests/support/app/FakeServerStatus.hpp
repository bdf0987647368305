#pragma once
// A server whose state, pending start, bound port and tool path the test sets (stopped and unbound at first).
#include "core/server/ServerStatusReader.hpp"

namespace tovi::app::testing {

class FakeServerStatus final : public ServerStatusReader {
public:
    ServerStatus serverStatus() const override { return status; }
    bool bootPending() const override { return pending; }
    int runningPort() const override { return port; }
    QString runningClaudeBin() const override { return claudeBin; }
    ServerStatus status;
    bool pending = false;
    int port = 0;
    QString claudeBin; // empty: not started
};

} // namespace tovi::app::testing

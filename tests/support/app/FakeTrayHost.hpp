#pragma once
// A tray host that is there or not as the test says; appear() brings one, as a panel that starts
// after Tovi does.
#include "core/ports/TrayHostPort.hpp"

namespace tovi::app::testing {

class FakeTrayHost final : public TrayHostPort {
public:
    bool available() override { return present; }
    void appear()
    {
        present = true;
        Q_EMIT hostAppeared();
    }
    bool present = false;
};

} // namespace tovi::app::testing

#pragma once
// A hot key for quick-send tests: answers registrations with a chosen status and presses by hand.
#include "core/ports/HotKeyPort.hpp"

namespace tovi::app::testing {

class FakeHotKeyPort final : public HotKeyPort {
public:
    int registerHotKey(std::function<void()> pressed) override
    {
        ++registrations;
        if (status == 0)
            m_pressed = std::move(pressed);
        return status;
    }
    void unregisterHotKey() override
    {
        ++unregistrations;
        m_pressed = nullptr;
    }
    void press()
    {
        if (m_pressed)
            m_pressed();
    }
    bool isRegistered() const { return static_cast<bool>(m_pressed); }

    int status = 0;
    int registrations = 0;
    int unregistrations = 0;

private:
    std::function<void()> m_pressed;
};

} // namespace tovi::app::testing

#pragma once
// The Quick Send global hot key (Super+Alt+T). GUI thread.
namespace tovi::app {

class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    // Registers the hot key; a failure is handled (and logged) inside.
    virtual void registerHotkey() = 0;
};

} // namespace tovi::app

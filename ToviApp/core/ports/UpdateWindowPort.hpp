#pragma once
// The update window as the update driver uses it. Linux: a small floating Qt window built once
// by the update window's factory and kept (closing only hides it).
#include <functional>
#include <memory>

namespace tovi::app {

class UpdateViewModel;

class UpdateWindowPort {
public:
    virtual ~UpdateWindowPort() = default;
    // Activates Tovi, centres the window, shows it, makes it the key window in front.
    virtual void present() = 0;
    // Hides the window without closing (destroying) it.
    virtual void hide() = 0;
};

// Makes the window over the driver's model; the driver calls it once, on first need.
using UpdateWindowFactory = std::function<std::unique_ptr<UpdateWindowPort>(UpdateViewModel& model)>;

} // namespace tovi::app

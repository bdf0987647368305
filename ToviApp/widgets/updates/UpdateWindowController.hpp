#pragma once
// The update window the update driver shows: a top-level "Tovi Update" window with the normal
// title bar and a close button, kept above other windows, 460 wide and at least 320 high (as high
// as the phase needs), built once around the driver's model and never deleted on close (closing
// only hides it and runs no action). Owned by the driver, which the application object owns, so
// it never outlives the QApplication. GUI thread.
#include "core/ports/UpdateWindowPort.hpp"

#include <memory>

namespace tovi::app {

class DesktopPort;
class UpdateViewModel;
class UpdateWindowView;

class UpdateWindowController final : public UpdateWindowPort {
public:
    UpdateWindowController(UpdateViewModel& model, DesktopPort& desktop);
    ~UpdateWindowController() override;

    // Activates the window's application, centres the window on its screen, shows it, makes it
    // the active window and raises it.
    void present() override;
    void hide() override;

    UpdateWindowView* window() const { return m_window.get(); }

    // The factory the update driver calls; `desktop` opens release-note links and outlives it.
    static UpdateWindowFactory factory(DesktopPort& desktop);

private:
    void fitHeight();

    UpdateViewModel& m_model;
    std::unique_ptr<UpdateWindowView> m_window;
};

} // namespace tovi::app

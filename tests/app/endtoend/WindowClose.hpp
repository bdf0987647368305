#pragma once
// Asks an X window to close the way a window manager's close button does: a WM_DELETE_WINDOW
// message from the display named by DISPLAY. The test X server runs no window manager.

namespace tovi::app::testing {

// False when the display cannot be opened or the message cannot be sent.
bool askWindowToClose(unsigned long windowId);

} // namespace tovi::app::testing

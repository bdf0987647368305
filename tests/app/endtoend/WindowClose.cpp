/*
 * Asks an X window to close through its own short-lived display connection, returning whether the
 * message was sent.
 */
#include "app/endtoend/WindowClose.hpp"

#include <X11/Xlib.h>

namespace tovi::app::testing {

bool askWindowToClose(unsigned long windowId)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, X delivers the event to the client that created the window.
    const bool sent = XSendEvent(display, windowId, False, NoEventMask, &event) != 0;
    XCloseDisplay(display); // flushes the message
    return sent;
}

} // namespace tovi::app::testing

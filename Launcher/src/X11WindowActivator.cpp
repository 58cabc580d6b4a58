/*
 * Brings another process's window to the front by its X11 id. It opens its own display connection
 * and maps the window again if the window manager reports it minimised. Then it asks the window
 * manager to activate the window and also raises it directly. Errors are ignored during this work
 * so that a vanished window does not stop the process, and the earlier error handler is put back
 * afterwards.
 */
#include "X11WindowActivator.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>

namespace Kavro {

namespace {

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;  // a window that went away meanwhile is no reason to stop
}

// Reads the WM_STATE property that the window manager sets, whose first 32-bit item is the state;
// a missing atom or property counts as not minimised.
bool IsIconic(Display* display, Window window) {
    const Atom wm_state = XInternAtom(display, "WM_STATE", True);
    if (wm_state == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        iconic =
            format == 32 && count >= 1 && reinterpret_cast<const long*>(data)[0] == IconicState;
    }
    if (data) {
        XFree(data);
    }
    return iconic;
}

}  // namespace

void ActivateX11Window(u64 window_id) {
    // Without an id or a DISPLAY variable there is no window to reach.
    if (window_id == 0 || !std::getenv("DISPLAY")) {
        return;
    }
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        return;
    }
    auto* previous = XSetErrorHandler(IgnoreErrors);
    const Window window = static_cast<Window>(window_id);
    if (IsIconic(display.get(), window)) {
        XMapRaised(display.get(), window);
    }
    // A _NET_ACTIVE_WINDOW request sent to the root window, which window managers that follow EWMH
    // act on.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager-like tool acting for the user
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(display.get(), window);
    // XSync flushes the requests and waits for their errors, so they reach the ignoring handler
    // before the previous one is restored.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
}

}  // namespace Kavro

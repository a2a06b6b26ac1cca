/*
 * Asks the X server for the user's idle time over a connection of its own, opened by the
 * constructor and closed by the destructor.
 */
#include "dock/x_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace mandra {

XIdleClock::XIdleClock() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    int event_base = 0, error_base = 0;
    available_ = XScreenSaverQueryExtension(display_, &event_base, &error_base) != 0;
}

XIdleClock::~XIdleClock() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

uint32_t XIdleClock::IdleMs() {
    if (!available_) return 0;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) return 0;
    uint32_t idle = 0;
    if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info) != 0) {
        idle = static_cast<uint32_t>(info->idle);
    }
    XFree(info);
    return idle;
}

void XIdleClock::Reset() {
    // Tests display_, not available_: this reset is a core request and needs no extension.
    if (display_ == nullptr) return;
    XResetScreenSaver(display_);
    // Xlib buffers requests, so without the flush the reset could wait for a later call.
    XFlush(display_);
}

}  // namespace mandra

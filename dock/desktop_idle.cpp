/*
 * Asks the X server how long the user has been idle and whether a screen saver already serves the
 * desktop, over a connection held for the object's lifetime. Without a display, idle queries fail
 * and the saver check goes straight to looking for running programs. Setting a launcher window's
 * class uses a short-lived connection of its own.
 */
#include "dock/desktop_idle.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <unistd.h>

#include <string>

#include "platform/launcher_windows.h"
#include "platform/shell_links.h"
#include "store/desktop_folders.h"

namespace mandra {

namespace {
// Xlib's default handler ends the process on a protocol error; this one lets the failed request
// simply report failure.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }
}  // namespace

void SetLauncherClass(uint64_t window) {
    ::Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    XClassHint hint{};
    // XClassHint takes non-const char pointers, so the names are copied into writable strings that
    // outlive the call.
    std::string name = kDockProgramName, klass = kLauncherClass;
    hint.res_name = name.data();
    hint.res_class = klass.data();
    XSetClassHint(d, static_cast<Window>(window), &hint);
    // Closing also flushes the queued property request to the server.
    XCloseDisplay(d);
}

DesktopIdle::DesktopIdle() {
    display_ = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0;
    extension_ = display_ != nullptr && XScreenSaverQueryExtension(display_, &event_base, &error_base);
}

DesktopIdle::~DesktopIdle() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool DesktopIdle::idle_ms(uint64_t* ms) {
    // extension_ is true only if the display opened, so this check covers a null display_ as well.
    if (!extension_) return false;
    auto old = XSetErrorHandler(IgnoreErrors);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const bool ok = info != nullptr && XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info) != 0;
    if (ok) *ms = info->idle;
    if (info != nullptr) XFree(info);
    XSetErrorHandler(old);
    return ok;
}

bool DesktopIdle::saver_system_running() {
    if (display_ != nullptr) {
        // With True the atom is looked up but not created; None means no client has ever interned
        // it on this server.
        Atom version = XInternAtom(display_, "_SCREENSAVER_VERSION", True);
        if (version != None) {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            // A missing property also returns Success, so a non-null data pointer is required as
            // well.
            const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), version, 0, 64, False,
                                                  XA_STRING, &type, &format, &n, &after, &data) == Success &&
                               data != nullptr;
            if (data != nullptr) XFree(data);
            if (found) return true;
        }
    }
    for (const char* program : {"mate-screensaver", "xfce4-screensaver", "cinnamon-screensaver", "gnome-screensaver"}) {
        if (StartProgram({"pgrep", "-x", "-u", std::to_string(getuid()), program}, true) == 0) return true;
    }
    return false;
}

}  // namespace mandra

/*
 * Ends a pane preview by destroying the saver's window through a short-lived X connection, or by
 * SIGTERM when no such window is found. Only one of the two is used per request.
 */
#include "config/preview_close.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstring>

#include "host/x11_windows.h"

namespace mandra {

namespace {

bool HasSaverClass(::Display* d, Window w) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint) == 0) return false;
    const bool matches = hint.res_class != nullptr && std::strcmp(hint.res_class, kSaverWindowClass) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return matches;
}

// The saver's window among the pane's children; 0 when it has none (yet).
Window FindSaverChild(::Display* d, Window pane) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query, as for a pane that has gone, counts as no child and leads to the signal.
    if (XQueryTree(d, pane, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (HasSaverClass(d, children[i])) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

void RequestPreviewClose(pid_t pid, uint64_t pane) {
    InstallTolerantX11ErrorHandler();
    ::Display* d = pane != 0 ? XOpenDisplay(nullptr) : nullptr;
    Window saver = 0;
    if (d != nullptr) {
        saver = FindSaverChild(d, static_cast<Window>(pane));
        if (saver != 0) XDestroyWindow(d, saver);
        // Waits until the server has handled the destroy request before the connection closes.
        XSync(d, False);
        XCloseDisplay(d);
    }
    // Also reached when pane is 0 or the display cannot be opened, since saver then stays 0.
    if (saver == 0) kill(pid, SIGTERM);
}

}  // namespace mandra

/*
 * Finds the saver's window below a given parent, empties its input region and sends it synthetic
 * keys, all over one Xlib connection separate from Qt's. The calls share that connection and do
 * nothing, or return 0 or false, when it could not be opened.
 */
#include "config/preview_child_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <cstring>

#include "host/x11_windows.h"

namespace mandra {

namespace {

// One connection for the preview's calls, opened on first use.
::Display* Connection() {
    // The static runs its opener once, so a failed open is remembered as null and not tried again.
    static ::Display* display = [] {
        InstallTolerantX11ErrorHandler();
        return XOpenDisplay(nullptr);
    }();
    return display;
}

bool HasSaverClass(::Display* d, Window w) {
    XClassHint hint{};
    // A window without a class property gives 0 and counts as no match; otherwise both strings
    // belong to the caller and need XFree.
    if (XGetClassHint(d, w, &hint) == 0) return false;
    const bool matches = hint.res_class != nullptr && std::strcmp(hint.res_class, kSaverWindowClass) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return matches;
}

}  // namespace

uint64_t FindChildSaverWindow(uint64_t parent) {
    ::Display* d = Connection();
    if (d == nullptr || parent == 0) return 0;
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, static_cast<Window>(parent), &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (HasSaverClass(d, children[i])) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool DisableWindowInput(uint64_t window) {
    ::Display* d = Connection();
    int event_base = 0, error_base = 0;
    if (d == nullptr || window == 0 || !XShapeQueryExtension(d, &event_base, &error_base)) return false;
    // Setting the region from zero rectangles leaves it empty, while the window's visible shape is
    // untouched.
    XShapeCombineRectangles(d, static_cast<Window>(window), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // Requests wait in Xlib's buffer, and no event loop here would send them.
    XFlush(d);
    return true;
}

void SendKeyToWindow(uint64_t window, uint32_t keycode, uint32_t state, bool press) {
    ::Display* d = Connection();
    if (d == nullptr || window == 0 || keycode == 0) return;
    XKeyEvent e{};
    e.type = press ? KeyPress : KeyRelease;
    e.display = d;
    e.window = static_cast<Window>(window);
    e.root = DefaultRootWindow(d);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = keycode;
    e.state = state;
    // With propagation on, the event climbs to an ancestor if no client selected this key mask on
    // the window itself.
    XSendEvent(d, e.window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(d);
}

uint32_t EscapeKeycode() {
    ::Display* d = Connection();
    return d != nullptr ? XKeysymToKeycode(d, XK_Escape) : 0;
}

}  // namespace mandra

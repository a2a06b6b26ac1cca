/*
 * Small helper layer over Xlib for finding, measuring, labelling, raising, creating and destroying
 * windows by numeric id. Requests on an id that may be stale go through Checked, which compares a
 * process-wide error count before and after the request and so turns a server error into a plain
 * false. That works only once InstallTolerantX11ErrorHandler has run, since Xlib's default handler
 * would end the process first. X11Connection owns one display connection. Destruction is learned
 * in two steps: watch or create_preview_child selects the events, then window_destroyed collects
 * them from the queue.
 */
#include "host/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace mandra {

const char* const kSaverWindowTitle = "Screen Saver";
const char* const kSaverWindowClass = "WindowsScreenSaverClass";
const char* const kPreviewWindowTitle = "Preview";

namespace {

std::atomic<int> g_x11_errors{0};

// Xlib ignores the returned value; it is returning at all that lets the process continue after an
// error.
int NoteX11Error(Display*, XErrorEvent*) {
    g_x11_errors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Runs an X request and tells whether the server refused it.
template <typename F>
bool Checked(Display* d, F request) {
    // Requests are buffered and errors arrive later, so this first sync brings in errors of
    // earlier requests before the count is read. The second sync waits until the server has
    // handled the new request. Without either, an error could be charged to the wrong request or
    // missed.
    XSync(d, False);
    const int before = g_x11_errors.load();
    request();
    XSync(d, False);
    return g_x11_errors.load() == before;
}

// Both must match. The preview child carries the same class but the title "Preview", so the title
// test keeps it out of the single-instance search.
bool HasSaverClassAndTitle(Display* d, Window w) {
    XClassHint hint{};
    bool class_matches = false;
    if (XGetClassHint(d, w, &hint) != 0) {
        class_matches = hint.res_class != nullptr && std::strcmp(hint.res_class, kSaverWindowClass) == 0;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (!class_matches) return false;
    char* name = nullptr;
    bool title_matches = false;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        title_matches = std::strcmp(name, kSaverWindowTitle) == 0;
        XFree(name);
    }
    return title_matches;
}

// Top-level windows may sit inside a window manager's frame: look two levels down.
Window FindInTree(Display* d, Window w, int depth, Window except) {
    Window root_return = 0, parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished during the walk makes this return 0 and counts as having no match.
    if (XQueryTree(d, w, &root_return, &parent_return, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (children[i] != except && HasSaverClassAndTitle(d, children[i])) found = children[i];
    }
    // A whole level is tested before any descent. Called on the root with depth 2, the search
    // covers the root's children, their children and one level more, then stops.
    for (unsigned int i = 0; i < count && found == 0 && depth > 0; ++i) found = FindInTree(d, children[i], depth - 1, except);
    if (children) XFree(children);
    return found;
}

}  // namespace

void InstallTolerantX11ErrorHandler() { XSetErrorHandler(NoteX11Error); }

void SetSaverClass(Display* display, uint64_t window) {
    if (display == nullptr || window == 0) return;
    XClassHint hint{};
    char name[] = "mandra";
    // XClassHint wants writable strings, so the constant is copied; the + 1 takes its terminating
    // zero along.
    std::vector<char> cls(kSaverWindowClass, kSaverWindowClass + std::strlen(kSaverWindowClass) + 1);
    hint.res_name = name;
    hint.res_class = cls.data();
    XSetClassHint(display, static_cast<Window>(window), &hint);
}

// This writes the property directly, which a window manager reads when the window is mapped, so
// call it before mapping. Any states already in the property are replaced. Xlib takes format 32
// data as an array of longs, which is what Atom is.
void SetFullScreenState(Display* display, uint64_t window) {
    if (display == nullptr || window == 0) return;
    Atom states[2] = {XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False),
                      XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    XChangeProperty(display, static_cast<Window>(window), XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(states), 2);
}

// A failed open leaves display_ null; the window operations test for that and return 0 or false,
// or do nothing.
X11Connection::X11Connection() { display_ = XOpenDisplay(nullptr); }

X11Connection::~X11Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

uint64_t X11Connection::root() const { return display_ ? DefaultRootWindow(display_) : 0; }

bool X11Connection::window_screen_rect(uint64_t window, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    // This call also rejects a null display and a bad id, so the code below can use display_
    // directly. If the translation then fails, width and height have already been written but x
    // and y have not.
    if (!window_size(window, width, height)) return false;
    Window child = 0;
    int rx = 0, ry = 0;
    Bool ok = False;
    if (!Checked(display_, [&] {
            ok = XTranslateCoordinates(display_, static_cast<Window>(window), DefaultRootWindow(display_), 0, 0, &rx,
                                       &ry, &child);
        }) ||
        !ok) {
        return false;
    }
    *x = rx;
    *y = ry;
    return true;
}

bool X11Connection::window_size(uint64_t window, int32_t* width, int32_t* height) {
    // X ids fit in 32 bits; a larger number from outside would otherwise be cut down and might
    // name some other window.
    if (display_ == nullptr || window == 0 || window > UINT32_MAX) return false;
    XWindowAttributes attributes{};
    Status status = 0;
    if (!Checked(display_, [&] { status = XGetWindowAttributes(display_, static_cast<Window>(window), &attributes); })) {
        return false;
    }
    if (status == 0) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

uint64_t X11Connection::find_saver_window(uint64_t except) {
    if (display_ == nullptr) return 0;
    Window found = 0;
    // The result of Checked is ignored on purpose: a window vanishing in mid-search raises an
    // error, yet a match found elsewhere still counts.
    Checked(display_, [&] { found = FindInTree(display_, DefaultRootWindow(display_), 2, static_cast<Window>(except)); });
    return found;
}

void X11Connection::bring_to_front(uint64_t window) {
    if (display_ == nullptr || window == 0) return;
    Checked(display_, [&] {
        const Window w = static_cast<Window>(window);
        XMapRaised(display_, w);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager-like source: honoured without focus stealing rules
        e.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, the message reaches the window manager.
        // Without one, XMapRaised has already mapped and raised the window.
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    });
}

uint64_t X11Connection::create_preview_child(uint64_t parent, int32_t width, int32_t height) {
    if (display_ == nullptr) return 0;
    Window child = 0;
    const bool ok = Checked(display_, [&] {
        const Window p = static_cast<Window>(parent);
        // X refuses a window with a zero side, so sizes of 0 or less become 1.
        child = XCreateSimpleWindow(display_, p, 0, 0, static_cast<unsigned>(width > 0 ? width : 1),
                                    static_cast<unsigned>(height > 0 ? height : 1), 0, 0,
                                    BlackPixel(display_, DefaultScreen(display_)));
        XStoreName(display_, child, kPreviewWindowTitle);
        SetSaverClass(display_, child);  // the dialog finds its pane's saver by the class
        XSelectInput(display_, child, StructureNotifyMask);
        XMapWindow(display_, child);
    });
    if (!ok) {
        // Xlib hands out the id before the server answers, so child is non-zero even if creation
        // was refused. Destroying covers the case where only a later step failed, and an error for
        // a missing window is absorbed.
        if (child != 0) destroy_window(child);
        return 0;
    }
    return child;
}

void X11Connection::destroy_window(uint64_t window) {
    if (display_ == nullptr || window == 0) return;
    Checked(display_, [&] { XDestroyWindow(display_, static_cast<Window>(window)); });
}

void X11Connection::watch(uint64_t window) {
    if (display_ == nullptr || window == 0) return;
    // The mask replaces this connection's earlier selection for the window; the selections of
    // other clients stay as they are.
    Checked(display_, [&] { XSelectInput(display_, static_cast<Window>(window), StructureNotifyMask); });
}

// Empties the whole event queue without blocking, discarding events of other kinds and other
// windows. A destruction is therefore reported by one call only, and the caller must remember it.
bool X11Connection::window_destroyed(uint64_t window) {
    if (display_ == nullptr) return false;
    bool destroyed = false;
    while (XPending(display_) > 0) {
        XEvent e{};
        XNextEvent(display_, &e);
        if (e.type == DestroyNotify && e.xdestroywindow.window == static_cast<Window>(window)) destroyed = true;
    }
    return destroyed;
}

void X11Connection::flush() {
    if (display_ != nullptr) XFlush(display_);
}

}  // namespace mandra

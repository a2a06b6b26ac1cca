/*
 * Finds windows on the X display by exact title or by window class, then either asks them to close
 * and waits for them to go, or just counts them. Both public functions open their own display
 * connection, install an error handler that ignores errors, and run FindWindows once for each Kind
 * from Kinds(). CloseLauncherWindows sends its requests for all kinds before it waits for the
 * first, so the windows can shut down side by side.
 */
#include "platform/launcher_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace mandra {

const char* const kLauncherTitles[4] = {"Screen Saver Dock", "Screen Saver Dock V1.5", "Screen Saver Dock V2.5",
                                        "Mandra 2.5 / SS Dock"};
const char* const kLauncherClass = "SS Dock v3.0";

namespace {

constexpr uint32_t kPollMs = 100;

// Xlib's default handler ends the process on a protocol error. A window can vanish between being
// listed and being queried, so the error is swallowed and callers go by return values instead.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

// One of the two must be set: Matches looks at klass only when title is null, and then hands it to
// strcmp.
struct Kind {
    const char* title = nullptr;   // match the title, or
    const char* klass = nullptr;   // match the class
};

std::string WindowTitle(::Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length 1024 counts 32-bit units, so at most 4096 bytes are read. A missing property or
    // one of another type leaves title empty, and XFetchName then supplies the older WM_NAME.
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == utf8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

bool Matches(::Display* d, Window w, const Kind& kind) {
    if (kind.title != nullptr) return WindowTitle(d, w) == kind.title;
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint) == 0) return false;
    const bool same = hint.res_class != nullptr && std::strcmp(hint.res_class, kind.klass) == 0;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return same;
}

// Top-level windows: the root's children and, under a reparenting window manager, theirs.
std::vector<Window> FindWindows(::Display* d, const Kind& kind) {
    std::vector<Window> found;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n) == 0) return found;
    for (unsigned int i = 0; i < n; ++i) {
        if (Matches(d, children[i], kind)) {
            found.push_back(children[i]);
            // A matched child is not searched further, so a frame and the client inside it are not
            // both listed.
            continue;
        }
        Window r = 0, p = 0, *inner = nullptr;
        unsigned int m = 0;
        if (XQueryTree(d, children[i], &r, &p, &inner, &m) != 0) {
            for (unsigned int j = 0; j < m; ++j) {
                if (Matches(d, inner[j], kind)) found.push_back(inner[j]);
            }
            if (inner != nullptr) XFree(inner);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

void AskToClose(::Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
}

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (const char* t : kLauncherTitles) kinds.push_back(Kind{t, nullptr});
    kinds.push_back(Kind{nullptr, kLauncherClass});
    return kinds;
}

}  // namespace

int32_t CloseLauncherWindows(uint32_t patience_ms) {
    ::Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 0;
    auto old_handler = XSetErrorHandler(IgnoreErrors);
    int32_t asked = 0;
    const std::vector<Kind> kinds = Kinds();
    for (const Kind& kind : kinds) {
        for (Window w : FindWindows(d, kind)) {
            AskToClose(d, w);
            ++asked;
        }
    }
    XFlush(d);
    for (const Kind& kind : kinds) {
        // Only the sleeps count towards the patience, and each kind starts again from 0. With
        // patience_ms 250 the loop sleeps at waited 0, 100 and 200, so 300 ms in all; with 0 it
        // looks once and moves on.
        for (uint32_t waited = 0; !FindWindows(d, kind).empty() && waited < patience_ms; waited += kPollMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }
    // The handler is shared by the whole process, so the caller's one has to come back.
    XSetErrorHandler(old_handler);
    XCloseDisplay(d);
    return asked;
}

int32_t CountLauncherWindows() {
    ::Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 0;
    auto old_handler = XSetErrorHandler(IgnoreErrors);
    int32_t count = 0;
    for (const Kind& kind : Kinds()) count += static_cast<int32_t>(FindWindows(d, kind).size());
    XSetErrorHandler(old_handler);
    XCloseDisplay(d);
    return count;
}

}  // namespace mandra

// The few X11 operations the saver needs beside SDL: checking a window id that came from outside,
// the single-instance search, the preview child and the window class.
// Every call here survives ids of windows that do not exist (or vanish meanwhile).
#pragma once
#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace mandra {

extern const char* const kSaverWindowTitle;  // "Screen Saver"
extern const char* const kSaverWindowClass;  // "WindowsScreenSaverClass"
extern const char* const kPreviewWindowTitle;  // "Preview"

// Replaces Xlib's default error handler, which ends the process, by one that notes the error.
// Installed once before any X connection; SDL chains to it.
void InstallTolerantX11ErrorHandler();

// Sets res_class "WindowsScreenSaverClass" (res_name "mandra") on a window of that connection.
void SetSaverClass(Display* display, uint64_t window);

// Asks the window manager, through the window's initial state, for full screen above the rest.
void SetFullScreenState(Display* display, uint64_t window);

class X11Connection {
public:
    X11Connection();  // opens $DISPLAY; ok() tells whether that worked
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    uint64_t root() const;

    // The window's size when the id names an existing window.
    bool window_size(uint64_t window, int32_t* width, int32_t* height);
    // The window's place on the screen (relative to the root) and its size.
    bool window_screen_rect(uint64_t window, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    // A top-level window of the saver's class and title other than except, or 0.
    uint64_t find_saver_window(uint64_t except = 0);
    // Raises and activates the window (through the window manager when there is one).
    void bring_to_front(uint64_t window);
    // A child of parent covering its whole client area, titled "Preview", mapped; 0 on failure.
    // Destroy and structure events of the child are selected on this connection.
    uint64_t create_preview_child(uint64_t parent, int32_t width, int32_t height);
    void destroy_window(uint64_t window);
    // Selects the window's destroy events on this connection (for a window lent to the saver).
    void watch(uint64_t window);
    // Whether a DestroyNotify for the window (or its parent) arrived on this connection.
    bool window_destroyed(uint64_t window);
    void flush();

private:
    Display* display_ = nullptr;
};

}  // namespace mandra

// What the launcher asks of the X display: its window's class, the idle time, and whether a
// screen-saver system runs.
#pragma once
#include <cstdint>

typedef struct _XDisplay Display;

namespace mandra {

// Sets res_class "SS Dock v3.0" on the launcher's window.
void SetLauncherClass(uint64_t window);

class DesktopIdle {
public:
    DesktopIdle();  // opens $DISPLAY
    ~DesktopIdle();
    DesktopIdle(const DesktopIdle&) = delete;
    DesktopIdle& operator=(const DesktopIdle&) = delete;
    // The X screen-saver extension is there to ask.
    bool ok() const { return extension_; }
    // Milliseconds since the last input (programs that keep the desktop awake reset it).
    bool idle_ms(uint64_t* ms);
    // XScreenSaver announces itself on the root window; the desktops' savers run as processes.
    bool saver_system_running();

private:
    ::Display* display_ = nullptr;
    bool extension_ = false;
};

}  // namespace mandra

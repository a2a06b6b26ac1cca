// The task-bar launcher's windows, as setup and the uninstaller close them: every top-level window
// with one of the launcher's titles, or of its class, is asked to close, then awaited.
#pragma once
#include <cstdint>

namespace mandra {

// The four titles of earlier launchers, then the class of the current one.
extern const char* const kLauncherTitles[4];
extern const char* const kLauncherClass;  // "SS Dock v3.0"

// Posts a close request (WM_DELETE_WINDOW) to every launcher window, then waits, polling every
// 100 ms, until none of each kind remains, one kind after the other; a kind still there after
// patience_ms is given up. Nothing happens without an X display. Returns the windows asked.
int32_t CloseLauncherWindows(uint32_t patience_ms = 10000);
// The number of launcher windows now open (0 without an X display).
int32_t CountLauncherWindows();

}  // namespace mandra

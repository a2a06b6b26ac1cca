// The close request to a pane preview: kept apart from the Qt code (Xlib's macros clash with it).
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace mandra {
// The saver ends its preview when its window in the pane goes: that window (of the saver's
// class) is destroyed; before it has one, a termination request ends it the same way.
void RequestPreviewClose(pid_t pid, uint64_t pane);
}  // namespace mandra

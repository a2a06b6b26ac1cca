// The render thread's per-frame calls into the window's overlay and captures: the overlay
// updates with what the run knows (display name, track texts, frame rate, options), and the
// screen-shot and wallpaper requests served with the picture as shown.
#pragma once
#include "host/engine_seam.h"

namespace mandra {

struct RunEngine;

// Sets e's update_overlay, screen_shot, wallpaper and wait_until_idle hooks from start.
void InstallFrameHooks(RunEngine& e, const DisplayStart& start);

}  // namespace mandra

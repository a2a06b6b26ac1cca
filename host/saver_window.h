// The saver window on SDL2: full screen over the whole virtual screen, or inside a window another
// program lends (the /P preview, -root, -window-id). Creation, input, presentation and
// destruction; the display itself is drawn by the engine behind the seam.
#pragma once
#include <string>
#include <vector>

#include "host/engine_seam.h"
#include "host/startup.h"

namespace mandra {

// Runs the window until the saver ends; the result is the process's exit status.
// arguments: the whole argument vector, the program's path first.
int RunSaverWindow(const StartRequest& request, const std::vector<std::string>& arguments, SaverEngine& engine,
                   SaverSettings& settings);

}  // namespace mandra

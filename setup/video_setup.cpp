// Step 17's "Default to 256 color display mode": the host's AutoConfigure with SDL's video started
// for the call.
#include <SDL.h>

#include <cstdlib>

#include "host/video_modes_sdl.h"
#include "setup/install.h"

namespace mandra {

bool AutoConfigureVideoModes() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;  // no X display to ask
    const bool started_here = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (started_here && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const int32_t configured = AutoConfigure();
    if (started_here) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return configured > 0;
}

}  // namespace mandra

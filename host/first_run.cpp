#include "host/first_run.h"

#include "core/context.h"
#include "core/frame_surface.h"
#include "run/run_loop.h"
#include "modules/registry.h"

namespace mandra {

namespace {
// The default displays hold one module each; its allocation only needs some surface.
constexpr int32_t kSetUpWidth = 64;
constexpr int32_t kSetUpHeight = 48;
}  // namespace

bool SetUpFirstRunForCommand() {
    EngineContext ctx;
    InstallBuiltinModules(ctx);
    FrameSurface surface(kSetUpWidth, kSetUpHeight);
    RunEngine engine;
    engine.ctx = &ctx;
    engine.surface = &surface;
    SetUpFirstRun(engine);
    return !engine.default_displays_failed;
}

}  // namespace mandra

// The Sphere and Flow modules at 1920 x 1080: default controls, and every control at the upper
// end of its limits (Sphere: 128 wedges in 20 x 20 tiles with reflections, 250-pixel sprites;
// Flow: 198 tilted 20-sided polygons with 50-pixel pens in 20 x 20 tiles).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/tiling.h"
#include "modules/registry.h"

using namespace mandra;

namespace {

void DrawModule(benchmark::State& state, int32_t type, bool heaviest) {
    setenv("MANDRA_HOME", "/tmp", 0);
    setenv("MANDRA_SHM", ("/mandra-bench-" + std::to_string(getpid())).c_str(), 0);
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    InstallBuiltinModules(ctx);
    auto surface = std::make_unique<FrameSurface>(1920, 1080);
    ModuleLists lists{};
    Module* m = AppendModule(ctx, ModuleEnvironment{1920, 1080, surface.get(), nullptr}, lists, type);
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = m->controls[slot];
        if (!c.defined || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
        if (heaviest) {
            c.value = c.limit_hi;
            c.source = kSourceSet;
        }
    }
    m->controls[kSlotDuration].value = 1000;
    m->controls[kSlotDuration].source = kSourceSet;
    ctx.random.seed(1);
    m->ops.allocate(m);
    m->ops.initialize(m);
    for (auto _ : state) {
        clock.advance(16);
        benchmark::DoNotOptimize(m->ops.draw(m));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    m->ops.free(m);
    FreeAllModules(lists);
}

}  // namespace

BENCHMARK_CAPTURE(DrawModule, sphere_default_1080p, kTypeSphere, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, sphere_heaviest_1080p, kTypeSphere, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DrawModule, flow_default_1080p, kTypeFlow, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, flow_heaviest_1080p, kTypeFlow, true)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Bezier module at 1920 x 1080: default controls, and the heaviest its limits allow (20 curves,
// symmetry 32, 20 x 20 tiles, width 200). Each case runs once drawing and once with no surface,
// which does all of the module's own work but none of the raster's; the difference is the
// raster's share.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/tiling.h"
#include "modules/bezier.h"
#include "modules/registry.h"

using namespace mandra;

namespace {

struct Heaviness {
    int32_t beziers, symmetry, tiling, width;
};
constexpr Heaviness kDefault{1, 10, 1, 12};
constexpr Heaviness kHeaviest{20, 32, 20, 200};

void DrawBezier(benchmark::State& state, Heaviness h, bool with_surface) {
    setenv("MANDRA_HOME", "/tmp", 0);
    setenv("MANDRA_SHM", ("/mandra-bench-" + std::to_string(getpid())).c_str(), 0);
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    InstallBuiltinModules(ctx);
    auto surface = std::make_unique<FrameSurface>(1920, 1080);
    ModuleLists lists{};
    Module* m = AppendModule(ctx, ModuleEnvironment{1920, 1080, surface.get(), nullptr}, lists, kTypeBezier);
    m->controls[kBezierSlotBeziers].value = h.beziers;
    m->controls[kSlotSymmetry].value = h.symmetry;
    m->controls[kSlotXTiling].value = h.tiling;
    m->controls[kSlotYTiling].value = h.tiling;
    m->controls[kBezierSlotWidth].value = h.width;
    m->controls[kSlotDuration].value = 1000;
    if (!with_surface) m->surface = nullptr;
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

BENCHMARK_CAPTURE(DrawBezier, default_1080p, kDefault, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawBezier, default_1080p_no_raster, kDefault, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawBezier, heaviest_1080p, kHeaviest, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(DrawBezier, heaviest_1080p_no_raster, kHeaviest, false)->Unit(benchmark::kMillisecond);

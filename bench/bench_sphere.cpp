// The Sphere and Flow modules at 1920 x 1080: default controls, and every control at the upper
// end of its limits (Sphere: 128 wedges in 20 x 20 tiles with reflections, 250-pixel sprites;
// Flow: 198 tilted 20-sided polygons with 50-pixel pens in 20 x 20 tiles).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "module_bench.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/tiling.h"
#include "modules/registry.h"

using namespace mandra;

namespace {

void DrawModule(benchmark::State& state, int32_t type, bool heaviest) {
    module_bench::BenchModule b(type);
    for (int slot = 0; slot < kControlSlots; ++slot) {
        const Control& c = b.m->controls[slot];
        if (!heaviest || !c.defined || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
        b.Set({{slot, c.limit_hi}}, true);
    }
    b.Set({{kSlotDuration, 1000}}, true);
    b.Start();
    module_bench::RunDrawLoop(state, b);
}

}  // namespace

BENCHMARK_CAPTURE(DrawModule, sphere_default_1080p, kTypeSphere, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, sphere_heaviest_1080p, kTypeSphere, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DrawModule, flow_default_1080p, kTypeFlow, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, flow_heaviest_1080p, kTypeFlow, true)->Unit(benchmark::kMillisecond)->Iterations(3);

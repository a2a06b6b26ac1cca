// The Bezier module at 1920 x 1080: default controls, and the heaviest its limits allow (20 curves,
// symmetry 32, 20 x 20 tiles, width 200). Each case runs once drawing and once with no surface,
// which does all of the module's own work but none of the raster's; the difference is the
// raster's share.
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
    module_bench::BenchModule b(kTypeBezier);
    b.Set({{kBezierSlotBeziers, h.beziers}, {kSlotSymmetry, h.symmetry}, {kSlotXTiling, h.tiling}, {kSlotYTiling, h.tiling},
           {kBezierSlotWidth, h.width}, {kSlotDuration, 1000}},
          false);
    if (!with_surface) b.m->surface = nullptr;
    b.Start();
    module_bench::RunDrawLoop(state, b);
}

}  // namespace

BENCHMARK_CAPTURE(DrawBezier, default_1080p, kDefault, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawBezier, default_1080p_no_raster, kDefault, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawBezier, heaviest_1080p, kHeaviest, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(DrawBezier, heaviest_1080p_no_raster, kHeaviest, false)->Unit(benchmark::kMillisecond);

// Whip, Wander, Line and Polygon at 1920 x 1080: frames per second with the default controls, and
// the time of a frame at the heaviest settings their limits allow (every control at the end of its
// limits that makes more work; where a module keeps a trail, "Trail Length" 1, so the eraser
// redraws every frame from the second on).
//
// Whip's heaviest frame (10 whips x 32 copies x 400 tiles x 101 samples, each stamp a hundred
// filled shapes of radius 200) runs for hours, so it is measured for one whip in one copy and one
// tile; the whole frame does 128000 times as many samples, each with fewer stamps (a tiled
// segment is 20 times shorter).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module_bench.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/tiling.h"
#include "modules/line.h"
#include "modules/polygon.h"
#include "modules/registry.h"
#include "modules/shape_pen.h"
#include "modules/wander.h"
#include "modules/whip.h"

using namespace mandra;

namespace {

using module_bench::Settings;

// The shape controls at their heaviest: three nested levels of ten-sided filled shapes, each level
// its own size.
Settings HeaviestShapes(int32_t diameter) {
    return {{kSlotShapeType, 16}, {kSlotSides, 10},  {kSlotSides2, 10},         {kSlotSides3, 10},
            {kSlotDiameter, diameter}, {kSlotDiameter2, diameter}, {kSlotDiameter3, diameter}};
}

using module_bench::Join;

const Settings kTiledAndTurned = {{kSlotXTiling, 20}, {kSlotYTiling, 20}};

Settings WhipHeaviestOneWhip() {
    return Join({{kWhipSlotWhips, 1}, {kWhipSlotTrailLength, 1}, {kSlotSymmetry, 1}, {kWhipSlotAngularity, 100},
                 {kWhipSlotDensity, 1}},
                HeaviestShapes(200));
}
Settings WanderHeaviest() {
    return Join(Join({{kWanderSlotXSpeed, 60}, {kWanderSlotYSpeed, 60}, {kSlotSymmetry, 128}}, kTiledAndTurned),
                HeaviestShapes(320));
}
Settings LineHeaviest() {
    return Join({{kLineSlotDeltaX1, 50}, {kLineSlotDeltaY1, 50}, {kLineSlotDeltaX2, 50}, {kLineSlotDeltaY2, 50},
                 {kLineSlotX1, 0}, {kLineSlotY1, 0}, {kLineSlotX2, 100}, {kLineSlotY2, 100}, {kSlotSymmetry, 20},
                 {kLineSlotTrailLength, 1}, {kLineSlotColors, 400}, {kLineSlotType, 1}},
                kTiledAndTurned);
}
Settings PolygonHeaviest() {
    return Join({{kPolygonSlotVertices, 20}, {kPolygonSlotSpeed, 100}, {kPolygonSlotOutline, 1}, {kSlotSymmetry, 50}},
                kTiledAndTurned);
}

// The shapes nested three deep with wide dots innermost (type 15, one side): each dot is a round
// pen stroke as wide as the innermost diameter.
Settings WanderHeaviestWideDots() {
    return Join(WanderHeaviest(), {{kSlotShapeType, 15}, {kSlotSides3, 1}});
}

void DrawModuleAt(benchmark::State& state, int32_t type, Settings settings, int32_t width, int32_t height) {
    module_bench::BenchModule b(type, width, height);
    b.Set(settings, false);
    if (b.m->controls[kSlotDuration].defined) b.m->controls[kSlotDuration].value = 1000;
    b.Start();
    module_bench::RunDrawLoop(state, b);
}

void DrawModule(benchmark::State& state, int32_t type, Settings settings) {
    module_bench::BenchModule b(type);
    b.Set(settings, false);
    // No restart inside a measurement.
    if (b.m->controls[kSlotDuration].defined) b.m->controls[kSlotDuration].value = 1000;
    b.Start();
    module_bench::RunDrawLoop(state, b);
}

}  // namespace

BENCHMARK_CAPTURE(DrawModule, whip_default_1080p, kTypeWhip, Settings{})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, wander_default_1080p, kTypeWander, Settings{})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, line_default_1080p, kTypeLine, Settings{})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, polygon_default_1080p, kTypePolygon, Settings{})->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(DrawModule, whip_heaviest_one_whip_one_copy_one_tile_1080p, kTypeWhip, WhipHeaviestOneWhip())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(DrawModule, wander_heaviest_1080p, kTypeWander, WanderHeaviest())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(DrawModule, line_heaviest_1080p, kTypeLine, LineHeaviest())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(DrawModule, polygon_heaviest_1080p, kTypePolygon, PolygonHeaviest())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// A frame of wide dots on a small surface: most dots cover the whole frame (seconds a frame
// before later dots that change no pixel were left out).
BENCHMARK_CAPTURE(DrawModuleAt, wander_heaviest_wide_dots_64x48, kTypeWander, WanderHeaviestWideDots(), 64, 48)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

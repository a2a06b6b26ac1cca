// Cyclic, Vortex and Squiggle at 1920 x 1080: with their default controls, and with the heaviest
// settings their limits allow (every count at its top, the shortest trail so the eraser works
// every frame, clipping on). The frame rate is the "fps" counter. A heaviest frame of Cyclic
// (99 objects x 32 copies x 4 reflections x 400 tiles of nested filled 320-pixel shapes) takes
// minutes (about 99 times the one-object case measured here, whose cost is all in the stamps).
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
#include "modules/cyclic.h"
#include "modules/registry.h"
#include "modules/shape_pen.h"
#include "modules/squiggle.h"
#include "modules/vortex.h"

using namespace mandra;

namespace {

using module_bench::Settings;

const Settings kDefaults{};
// A default Vortex paints for a few hundred frames and then waits 20 s for its restart; with
// Duration 0 it starts again at once, so every frame measured paints.
const Settings kVortexPainting{{kSlotDuration, 0}};

const Settings kCyclicHeaviest{
    {kCyclicSlotObjects, 99},  {kCyclicSlotSpasticity, 50}, {kCyclicSlotTrailLength, 1}, {kCyclicSlotReflect, 15},
    {kSlotSymmetry, 32},       {kSlotXTiling, 20},          {kSlotYTiling, 20},          {kSlotClipTiles, 1},
    {kSlotShapeType, 16},      {kSlotDiameter, 320},        {kSlotDiameter2, 320},       {kSlotDiameter3, 320},
    {kSlotSides, 10},          {kSlotSides2, 10},           {kSlotSides3, 10},
};
// The heaviest with one object: a heaviest frame costs about 99 times this one.
Settings OneObject(Settings s) {
    s.emplace_back(kCyclicSlotObjects, 1);
    return s;
}
const Settings kCyclicHeaviestOneObject = OneObject(kCyclicHeaviest);
const Settings kVortexHeaviest{
    {kVortexSlotVertices, 500}, {kVortexSlotCollapseRate, 1}, {kVortexSlotFluxAmplitude, 400},
    {kSlotXTiling, 20},         {kSlotYTiling, 20},           {kSlotClipTiles, 1},
    {kVortexSlotSides, 20},     {kSlotDuration, 1000},
};
const Settings kSquiggleHeaviest{
    {kSquiggleSlotPoints, 400}, {kSlotSymmetry, 20},    {kSlotXTiling, 20},
    {kSlotYTiling, 20},         {kSquiggleSlotWidth, 50}, {kSquiggleSlotTrailLength, 1},
};

void DrawFrames(benchmark::State& state, int32_t type, const Settings& settings) {
    module_bench::BenchModule b(type);
    b.Set(settings, false);
    // Fixed formulas, so every run measures the same orbits.
    if (type == kTypeCyclic) b.m->controls[kCyclicSlotTypeI].source = b.m->controls[kCyclicSlotTypeII].source = kSourceSet;
    b.Start();
    module_bench::RunDrawLoop(state, b);
}

}  // namespace

BENCHMARK_CAPTURE(DrawFrames, cyclic_default_1080p, kTypeCyclic, kDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawFrames, vortex_default_1080p, kTypeVortex, kDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawFrames, vortex_default_painting_1080p, kTypeVortex, kVortexPainting)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawFrames, squiggle_default_1080p, kTypeSquiggle, kDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawFrames, vortex_heaviest_1080p, kTypeVortex, kVortexHeaviest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawFrames, squiggle_heaviest_1080p, kTypeSquiggle, kSquiggleHeaviest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(DrawFrames, cyclic_heaviest_1080p_one_object, kTypeCyclic, kCyclicHeaviestOneObject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

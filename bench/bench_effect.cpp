// The Effect and Wipe modules at 1920 x 1080: default controls (most frames only check the time)
// and the heaviest settings their limits allow, applied on every frame (Duration 0).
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
#include "modules/effect.h"
#include "modules/registry.h"
#include "modules/wipe.h"

using namespace mandra;

namespace {

using module_bench::Settings;

void Draw(benchmark::State& state, int32_t type, const Settings& settings) {
    module_bench::BenchModule b(type);
    // A fixed time makes whatever depends on the time of day the same in every run.
    b.ctx.time_of_day = [] { return TimeOfDay{10, 8}; };
    // The controls are set before Start, so no frame is drawn with other values.
    b.Set(settings, true).Start();
    module_bench::RunDrawLoop(state, b);
    std::atomic<int32_t> stopped{0};
    // Set only after the loop, so the measured frames do not see it. free is called here, while
    // the local flag still exists.
    b.ctx.running = &stopped;  // no last wipe
    b.m->ops.free(b.m);
}

// No settings: the module keeps its own default controls.
const Settings kEffectDefault = {};
// Combines several kinds of effect in one frame, while the two sets below switch on one kind each.
const Settings kEffectHeaviest = {
    {kEffectSlotRectangle, 2}, {kEffectSlotEllipse, 2}, {kEffectSlotRedraw, 13}, {kEffectSlotBlocks, 1},
    {kEffectSlotTimeOfDay, 1}, {kEffectSlotChecker, 1}, {kEffectSlotXStrength, 10}, {kEffectSlotYStrength, 10},
    {kSlotDuration, 0}};
// The most blocks at the largest size.
const Settings kEffectBiggestBlocks = {
    {kEffectSlotBlocks, 1}, {kEffectSlotXStrength, 500}, {kEffectSlotYStrength, 500}, {kSlotDuration, 0}};
// Only the time is switched on here, so its share can be told from the heaviest case.
const Settings kEffectClock = {{kEffectSlotTimeOfDay, 1}, {kSlotDuration, 0}};

const Settings kWipeDefault = {};
// Sleeps advance the virtual clock only: these measure the painting of one whole wipe.
const Settings kWipeFinestSweep = {{kWipeSlotType, kWipeSweepRight}, {kWipeSlotXStep, 1}, {kWipeSlotSpeed, 1},
                                   {kSlotXTiling, 1}, {kSlotYTiling, 1}, {kSlotDuration, 0}};
// A tiling of 20 x 20 cuts the picture into 400 tiles of 96 x 54 pixels.
const Settings kWipeHeaviest = {{kWipeSlotType, kWipeBlocks}, {kWipeSlotXStep, 1}, {kWipeSlotYStep, 1},
                                {kWipeSlotSpeed, 1}, {kSlotXTiling, 20}, {kSlotYTiling, 20}, {kSlotDuration, 0}};
// Differs from kWipeHeaviest in its type alone, so the two times compare the patterns.
const Settings kWipeDiagonalTiled = {{kWipeSlotType, kWipeDiagonal}, {kWipeSlotXStep, 1}, {kWipeSlotYStep, 1},
                                     {kWipeSlotSpeed, 1}, {kSlotXTiling, 20}, {kSlotYTiling, 20}, {kSlotDuration, 0}};

}  // namespace

// Microseconds suit the default cases, whose frames are mostly cheap; the cases with Duration 0
// are shown in milliseconds.
BENCHMARK_CAPTURE(Draw, effect_default_1080p, kTypeEffect, kEffectDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Draw, effect_heaviest_1080p, kTypeEffect, kEffectHeaviest)->Unit(benchmark::kMillisecond);
// A fixed count keeps the library from repeating a slow case until its minimum time is reached, at
// the price of a mean over just 3 passes.
BENCHMARK_CAPTURE(Draw, effect_biggest_blocks_1080p, kTypeEffect, kEffectBiggestBlocks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Draw, effect_clock_1080p, kTypeEffect, kEffectClock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Draw, wipe_default_1080p, kTypeWipe, kWipeDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Draw, wipe_finest_sweep_1080p, kTypeWipe, kWipeFinestSweep)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Draw, wipe_diagonal_20x20_1080p, kTypeWipe, kWipeDiagonalTiled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Draw, wipe_heaviest_1080p, kTypeWipe, kWipeHeaviest)->Unit(benchmark::kMillisecond)->Iterations(2);

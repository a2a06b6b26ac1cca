// Frames per second of the texture modules (Pattern, Plasma, Ray, Stain, Wave) at 1920 x 1080 on
// one core: default controls and the heaviest settings their limits allow. Time is virtual (4 ms
// per frame); when a finished texture is being held, the clock jumps past the hold so every
// counted frame draws.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "module_bench.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/pattern.h"
#include "modules/plasma.h"
#include "modules/ray.h"
#include "modules/registry.h"
#include "modules/stain.h"
#include "modules/tiling.h"
#include "modules/wave.h"

using namespace mandra;

namespace {

using module_bench::Settings;

// A texture is drawn over several frames and then held for its "Duration": a held frame moves the
// clock on to the next texture, so only frames that draw count.
void RunModule(benchmark::State& state, int type, const Settings& settings) {
    module_bench::BenchModule b(type);
    b.Set(settings, true).Start(42);
    int64_t drawn = 0;
    for (auto _ : state) {
        if (b.m->ops.draw(b.m) == kNotDrawn) {
            b.clock.advance(1000 * 1000);
        } else {
            ++drawn;
        }
        b.clock.advance(4);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kIsRate);
}

// The heaviest pixels: thirty waves summed per pixel, both warps, no folding (every edge pixel
// computed), noise on every edge. The heaviest copies: the same on 20 x 20 tiles.
const Settings kPatternHeavy = {{kPatternSlotWaves, 30},   {kPatternSlotType, 7},     {kPatternSlotTurbulence, 60},
                                {kPatternSlotParametric, 1}, {kPatternSlotTurbulenceType, 4}, {kPatternSlotWaveType, 6},
                                {kPatternSlotFolding, 0},  {kPatternSlotDiffuse, 64}, {kPatternSlotDensity, 100},
                                {kSlotDuration, 0}, {kPatternSlotBanding, 1000}};
Settings WithTiles(Settings s, int x_slot, int y_slot, int32_t tiles) {
    s.push_back({x_slot, tiles});
    s.push_back({y_slot, tiles});
    return s;
}
const Settings kRayHeavy = {{kRaySlotFolding, 0},     {kRaySlotType, 1},      {kRaySlotDensity, 500}, {kRaySlotShiftRate, 500},
                            {kRaySlotAmplitude, 200}, {kRaySlotFrequency, 200}, {kRaySlotDiffuse, 64}, {kSlotDuration, 0}};
const Settings kPlasmaHeavy = {{kPlasmaSlotRoughness, 100}, {kPlasmaSlotUpdateInterval, 1}, {kPlasmaSlotEffect, 20},
                               {kSlotDuration, 1}};

void BM_PatternDefault(benchmark::State& s) { RunModule(s, kTypePattern, {}); }
void BM_PatternHeaviestPixels(benchmark::State& s) { RunModule(s, kTypePattern, kPatternHeavy); }
void BM_PatternHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypePattern, WithTiles(kPatternHeavy, kSlotXTiling, kSlotYTiling, 20));
}
void BM_RayDefault(benchmark::State& s) { RunModule(s, kTypeRay, {}); }
void BM_RayHeaviestPixels(benchmark::State& s) { RunModule(s, kTypeRay, kRayHeavy); }
void BM_RayHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypeRay, WithTiles(kRayHeavy, kSlotXTiling, kSlotYTiling, 20));
}
void BM_PlasmaDefault(benchmark::State& s) { RunModule(s, kTypePlasma, {}); }
void BM_PlasmaHeaviestOneTile(benchmark::State& s) { RunModule(s, kTypePlasma, kPlasmaHeavy); }
void BM_PlasmaHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypePlasma, WithTiles(kPlasmaHeavy, kSlotXTiling, kSlotYTiling, 16));
}

// Stain: four nodes, the type that takes function 1 for its band and then function 0 (a square
// root per node) at a mirrored point, both warps, every edge computed and noised. Wave: nested
// pixel functions of the value noise (27 lattice reads a sample) on both checkerboard types,
// both warps and the polar cells, every edge computed.
const Settings kStainHeavy = {{kStainSlotNodes, 4},         {kStainSlotType, 8},         {kStainSlotTurbulence, 60},
                              {kStainSlotTurbulenceType, 4}, {kStainSlotParametric, 1},   {kStainSlotFolding, 0},
                              {kStainSlotDiffuse, 64},      {kSlotDuration, 1}};
const Settings kWaveHeavy = {{kWaveSlotTypeI, 8},          {kWaveSlotTypeII, 8},         {kWaveSlotTextureType, 1},
                             {kWaveSlotTurbulence, 60},     {kWaveSlotTurbulenceType, 4}, {kWaveSlotParametric, 1},
                             {kWaveSlotPolarPixel, 1},      {kSlotSymmetry, 0},       {kWaveSlotDiffuse, 64},
                             {kWaveSlotXDensity, 0},        {kWaveSlotYDensity, 0},       {kSlotDuration, 0}};

void BM_StainDefault(benchmark::State& s) { RunModule(s, kTypeStain, {}); }
void BM_StainHeaviestPixels(benchmark::State& s) { RunModule(s, kTypeStain, kStainHeavy); }
void BM_StainHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypeStain, WithTiles(kStainHeavy, kSlotXTiling, kSlotYTiling, 20));
}
void BM_WaveDefault(benchmark::State& s) { RunModule(s, kTypeWave, {}); }
void BM_WaveHeaviestPixels(benchmark::State& s) { RunModule(s, kTypeWave, kWaveHeavy); }
void BM_WaveHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypeWave, WithTiles(kWaveHeavy, kSlotXTiling, kSlotYTiling, 20));
}

}  // namespace

BENCHMARK(BM_StainDefault)->MinTime(1.0);
BENCHMARK(BM_StainHeaviestPixels)->MinTime(1.0);
BENCHMARK(BM_StainHeaviestTiles)->MinTime(1.0);
BENCHMARK(BM_WaveDefault)->MinTime(1.0);
BENCHMARK(BM_WaveHeaviestPixels)->MinTime(1.0);
BENCHMARK(BM_WaveHeaviestTiles)->MinTime(1.0);
BENCHMARK(BM_PatternDefault)->MinTime(1.0);
BENCHMARK(BM_PatternHeaviestPixels)->MinTime(1.0);
BENCHMARK(BM_PatternHeaviestTiles)->MinTime(1.0);
BENCHMARK(BM_RayDefault)->MinTime(1.0);
BENCHMARK(BM_RayHeaviestPixels)->MinTime(1.0);
BENCHMARK(BM_RayHeaviestTiles)->MinTime(1.0);
BENCHMARK(BM_PlasmaDefault)->MinTime(1.0);
BENCHMARK(BM_PlasmaHeaviestOneTile)->MinTime(1.0);
BENCHMARK(BM_PlasmaHeaviestTiles)->MinTime(1.0);

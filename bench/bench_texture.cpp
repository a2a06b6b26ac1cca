// Frames per second of the texture modules (Pattern, Plasma, Ray, Stain, Wave) at 1920 x 1080 on
// one core: default controls and the heaviest settings their limits allow. Time is virtual (4 ms
// per frame); when a finished texture is being held, the clock jumps past the hold so every
// counted frame draws.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/pattern.h"
#include "modules/plasma.h"
#include "modules/ray.h"
#include "modules/registry.h"
#include "modules/stain.h"
#include "modules/wave.h"

using namespace mandra;

namespace {

using Settings = std::vector<std::pair<int, int32_t>>;

void RunModule(benchmark::State& state, int type, const Settings& settings) {
    VirtualClock clock(1000);
    EngineContext ctx(&clock);
    ctx.random.seed(42);
    InstallBuiltinModules(ctx);
    FrameSurface surface(1920, 1080);
    ModuleLists lists{};
    Module* m = AppendModule(ctx, ModuleEnvironment{1920, 1080, &surface, nullptr}, lists, type);
    for (const auto& [slot, value] : settings) {
        m->controls[slot].value = value;
        m->controls[slot].source = kSourceSet;
    }
    m->ops.allocate(m);
    m->ops.initialize(m);
    int64_t drawn = 0;
    for (auto _ : state) {
        if (m->ops.draw(m) == kNotDrawn) {
            clock.advance(1000 * 1000);
        } else {
            ++drawn;
        }
        clock.advance(4);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kIsRate);
    m->ops.free(m);
    FreeAllModules(lists);
}

// The heaviest pixels: thirty waves summed per pixel, both warps, no folding (every edge pixel
// computed), noise on every edge. The heaviest copies: the same on 20 x 20 tiles.
const Settings kPatternHeavy = {{kPatternWaves, 30},   {kPatternType, 7},     {kPatternTurbulence, 60},
                                {kPatternParametric, 1}, {kPatternTurbulenceType, 4}, {kPatternWaveType, 6},
                                {kPatternFolding, 0},  {kPatternDiffuse, 64}, {kPatternDensity, 100},
                                {kPatternDuration, 0}, {kPatternBanding, 1000}};
Settings WithTiles(Settings s, int xSlot, int ySlot, int32_t tiles) {
    s.push_back({xSlot, tiles});
    s.push_back({ySlot, tiles});
    return s;
}
const Settings kRayHeavy = {{kRayFolding, 0},     {kRayType, 1},      {kRayDensity, 500}, {kRayShiftRate, 500},
                            {kRayAmplitude, 200}, {kRayFrequency, 200}, {kRayDiffuse, 64}, {kRayDuration, 0}};
const Settings kPlasmaHeavy = {{kPlasmaRoughness, 100}, {kPlasmaUpdateInterval, 1}, {kPlasmaEffect, 20},
                               {kPlasmaDuration, 1}};

void BM_PatternDefault(benchmark::State& s) { RunModule(s, kTypePattern, {}); }
void BM_PatternHeaviestPixels(benchmark::State& s) { RunModule(s, kTypePattern, kPatternHeavy); }
void BM_PatternHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypePattern, WithTiles(kPatternHeavy, kPatternXTiling, kPatternYTiling, 20));
}
void BM_RayDefault(benchmark::State& s) { RunModule(s, kTypeRay, {}); }
void BM_RayHeaviestPixels(benchmark::State& s) { RunModule(s, kTypeRay, kRayHeavy); }
void BM_RayHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypeRay, WithTiles(kRayHeavy, kRayXTiling, kRayYTiling, 20));
}
void BM_PlasmaDefault(benchmark::State& s) { RunModule(s, kTypePlasma, {}); }
void BM_PlasmaHeaviestOneTile(benchmark::State& s) { RunModule(s, kTypePlasma, kPlasmaHeavy); }
void BM_PlasmaHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypePlasma, WithTiles(kPlasmaHeavy, kPlasmaXTiling, kPlasmaYTiling, 16));
}

// Stain: four nodes, the type that takes function 1 for its band and then function 0 (a square
// root per node) at a mirrored point, both warps, every edge computed and noised. Wave: nested
// pixel functions of the value noise (27 lattice reads a sample) on both checkerboard types,
// both warps and the polar cells, every edge computed.
const Settings kStainHeavy = {{kStainNodes, 4},         {kStainType, 8},         {kStainTurbulence, 60},
                              {kStainTurbulenceType, 4}, {kStainParametric, 1},   {kStainFolding, 0},
                              {kStainDiffuse, 64},      {kStainDuration, 1}};
const Settings kWaveHeavy = {{kWaveTypeI, 8},          {kWaveTypeII, 8},         {kWaveTextureType, 1},
                             {kWaveTurbulence, 60},     {kWaveTurbulenceType, 4}, {kWaveParametric, 1},
                             {kWavePolarPixel, 1},      {kWaveSymmetry, 0},       {kWaveDiffuse, 64},
                             {kWaveXDensity, 0},        {kWaveYDensity, 0},       {kWaveDuration, 0}};

void BM_StainDefault(benchmark::State& s) { RunModule(s, kTypeStain, {}); }
void BM_StainHeaviestPixels(benchmark::State& s) { RunModule(s, kTypeStain, kStainHeavy); }
void BM_StainHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypeStain, WithTiles(kStainHeavy, kStainXTiling, kStainYTiling, 20));
}
void BM_WaveDefault(benchmark::State& s) { RunModule(s, kTypeWave, {}); }
void BM_WaveHeaviestPixels(benchmark::State& s) { RunModule(s, kTypeWave, kWaveHeavy); }
void BM_WaveHeaviestTiles(benchmark::State& s) {
    RunModule(s, kTypeWave, WithTiles(kWaveHeavy, kWaveXTiling, kWaveYTiling, 20));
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

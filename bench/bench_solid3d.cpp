// The Cube and Star modules at 1920 x 1080 with their default controls, and at the heaviest
// settings their limits allow. Each case also runs with no surface, which does all of the
// module's own work but none of the raster's; the difference is the raster's share.
//
// The heaviest settings are far beyond any frame rate (every count, copy and tile at its top),
// so they run a frame or two. Star's heaviest frame (99 stars x 128 copies x 400 tiles, each
// streak a stamp of 100 filled 320-pixel shapes) would take hours; it runs without the raster,
// and with the raster for one copy in one tile, whose time x 51200 is the whole frame's.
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
#include "modules/cube.h"
#include "modules/registry.h"
#include "modules/shape_pen.h"
#include "modules/star.h"

using namespace mandra;

namespace {

using module_bench::Settings;

void DrawModule(benchmark::State& state, int32_t type, Settings settings, bool with_surface) {
    module_bench::BenchModule b(type);
    b.Set(settings, true);
    if (!with_surface) b.m->surface = nullptr;
    b.Start();
    module_bench::RunDrawLoop(state, b);
}

const Settings kCubeDefault = {{kSlotDuration, 1000}};
// Trail Length 1: every frame also erases the one before, which doubles the work.
const Settings kCubeHeaviest = {{kCubeSlotXCubes, 20},    {kCubeSlotYCubes, 20},       {kCubeSlotZCubes, 20},
                                {kCubeSlotCubeSize, 100}, {kCubeSlotBlockSize, 100},   {kSlotSymmetry, 20},
                                {kSlotXTiling, 20},       {kSlotYTiling, 20},          {kCubeSlotWidth, 50},
                                {kCubeSlotTrailLength, 1}, {kSlotDuration, 1000}};
const Settings kCubeHeaviestOneTile = {{kCubeSlotXCubes, 20},    {kCubeSlotYCubes, 20},     {kCubeSlotZCubes, 20},
                                       {kCubeSlotCubeSize, 100}, {kCubeSlotBlockSize, 100}, {kSlotSymmetry, 20},
                                       {kCubeSlotWidth, 50},     {kCubeSlotTrailLength, 1}, {kSlotDuration, 1000}};

const Settings kStarDefault = {};
// Type 15: filled shapes with black outlines, three levels of their own controls.
const Settings kStarHeaviestShape = {{kStarSlotStars, 99}, {kStarSlotSpeed, 60},   {kSlotShapeType, 15},
                                     {kSlotDiameter, 320}, {kSlotSides, 10},       {kSlotDiameter2, 320},
                                     {kSlotSides2, 10},    {kSlotDiameter3, 320},  {kSlotSides3, 10}};
const Settings kStarHeaviest = {{kStarSlotStars, 99}, {kStarSlotSpeed, 60},  {kSlotShapeType, 15},
                                {kSlotDiameter, 320}, {kSlotSides, 10},      {kSlotDiameter2, 320},
                                {kSlotSides2, 10},    {kSlotDiameter3, 320}, {kSlotSides3, 10},
                                {kSlotSymmetry, 128}, {kSlotXTiling, 20},    {kSlotYTiling, 20}};
const Settings kStarHeaviestDots = {{kStarSlotStars, 99}, {kStarSlotSpeed, 60}, {kSlotSymmetry, 128},
                                    {kSlotXTiling, 20},   {kSlotYTiling, 20}};

}  // namespace

BENCHMARK_CAPTURE(DrawModule, cube_default_1080p, kTypeCube, kCubeDefault, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, cube_default_1080p_no_raster, kTypeCube, kCubeDefault, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, cube_heaviest_one_tile_1080p, kTypeCube, kCubeHeaviestOneTile, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(DrawModule, cube_heaviest_1080p_no_raster, kTypeCube, kCubeHeaviest, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// Two frames: the second also erases the first.
BENCHMARK_CAPTURE(DrawModule, cube_heaviest_1080p, kTypeCube, kCubeHeaviest, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_CAPTURE(DrawModule, star_default_1080p, kTypeStar, kStarDefault, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, star_default_1080p_no_raster, kTypeStar, kStarDefault, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawModule, star_heaviest_dots_1080p, kTypeStar, kStarHeaviestDots, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(DrawModule, star_heaviest_shape_one_copy_1080p, kTypeStar, kStarHeaviestShape, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(DrawModule, star_heaviest_1080p_no_raster, kTypeStar, kStarHeaviest, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

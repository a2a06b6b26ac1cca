// The Cube module: a rotating block of X x Y x Z wire-frame cubes, each cube also turning about
// its own centre, seen in perspective, in copies turned about the view axis and in tiles, leaving
// a trail that an eraser redraws in black "Trail Length" frames later.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/parameter_ring.h"
#include "modules/projector.h"

namespace mandra {

extern const ModuleOps kCubeOps;

// Control slots.
constexpr int kCubeSlotXCubes = 0;
constexpr int kCubeSlotYCubes = 1;
constexpr int kCubeSlotZCubes = 2;
constexpr int kCubeSlotCubeXRotate = 3;
constexpr int kCubeSlotCubeYRotate = 4;
constexpr int kCubeSlotCubeZRotate = 5;
constexpr int kCubeSlotCubeSize = 6;
constexpr int kCubeSlotWidth = 17;
constexpr int kCubeSlotTrailLength = 18;
constexpr int kCubeSlotBlockXRotate = 20;
constexpr int kCubeSlotBlockYRotate = 21;
constexpr int kCubeSlotBlockZRotate = 22;
constexpr int kCubeSlotBlockSize = 23;

constexpr int32_t kCubeMaxCount = 20;   // cubes along one axis of the block
constexpr int32_t kCubeMaxSymmetry = 20;
constexpr int32_t kCubeRingSize = 300;
// Up to this many drawn tiles the block is drawn into each tile; beyond, once per mirror variant
// into a tile-sized mask that is stamped into the tiles (the same picture, far faster).
constexpr int32_t kCubeDirectTileLimit = 8;
// A spin-rate control value times this is radians per frame; a size control times the other is
// the size as a fraction of half the frame width.
constexpr float kCubeRateFactor = 0.00033333333f;
constexpr float kCubeSizeFactor = 0.025f;

// What one frame draws with; every frame's record goes into the ring for its eraser.
struct CubeRecord {
    int32_t symmetry, sweep, x_tiling, y_tiling, tile_type;
    int32_t x_cubes, y_cubes, z_cubes;
    float cube_angle[3];   // about x, y, z
    float block_angle[3];  // about x, y, z
    float cube_size, block_size;
};

// The projected corners of one cube of one copy; a rejected corner (behind the eye) has no
// place on the screen.
struct CubeProjection {
    Point corner[8];
    uint8_t rejected;  // bit i: corner i
};

// The eight corners of the cube of half-extents (a, b, c), in the order its edges are drawn:
// the polyline 0..7, then 0-3, 7-4, 6-1, 7-0 and 5-2.
void CubeCorners(double a, double b, double c, Vec3 (&out)[8]);

// A read-only view of a running Cube, for tests and tools.
struct CubeView {
    int32_t pen_width;
    int32_t colour;
    Tick end_time;
    float cube_rate[3];
    Projector projector;
    CubeRecord record;
    RingView<CubeRecord> ring;
    std::vector<CubeProjection> scratch;  // the cubes of the last copy drawn
};
bool InspectCube(const Module* m, CubeView& out);
// For tests: the number of drawn tiles above which tiles are stamped from a mask instead of drawn
// one by one (kCubeDirectTileLimit from initialize on).
void SetCubeDirectTileLimitForTests(Module* m, int32_t limit);

}  // namespace mandra

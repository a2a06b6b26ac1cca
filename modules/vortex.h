// The Vortex module: a ring of vertices that spins back and forth, ripples and collapses towards
// a centre, filling the band between each vertex's old and new position with strips whose colours
// creep round the ring. It keeps painting while any vertex is outside the centre and starts a new
// ring "Duration" seconds after the last one has gone.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"

namespace mandra {

extern const ModuleOps kVortexOps;

// Control slots. Vortex uses 14 and 15 for "Sides" and "Checker" and has no Symmetry or Sweep.
constexpr int kVortexSlotVertices = 0;
constexpr int kVortexSlotSpasticity = 1;
constexpr int kVortexSlotAmplitude = 2;
constexpr int kVortexSlotReverses = 3;
constexpr int kVortexSlotType = 4;
constexpr int kVortexSlotCollapseRate = 5;
constexpr int kVortexSlotRadiusFlux = 6;
constexpr int kVortexSlotFluxAmplitude = 7;
constexpr int kVortexSlotSides = 14;
constexpr int kVortexSlotChecker = 15;
constexpr int kVortexSlotXCenter = 17;
constexpr int kVortexSlotYCenter = 18;

constexpr int32_t kVortexMinVertices = 2;
constexpr int32_t kVortexMaxVertices = 500;
constexpr int32_t kVortexMaxSides = 20;
constexpr int32_t kVortexNeverReverse = 100;  // a "Reverses" of 100 (or more) keeps one direction

struct VortexVertex {
    int32_t x, y, prev_x, prev_y;
    int32_t colour;  // colour number, 0..235
    float angle;
};

// The colour number of vertex i of n: i, except odd i by "Type": 1 n - i, 2 i + 20, 3 i * i,
// 4 i / 2, 5 2 * i; reduced mod 236.
int32_t VortexColourNumber(int32_t type, int32_t i, int32_t n);

// A read-only view of a running Vortex, for tests and tools.
struct VortexView {
    int32_t n;
    int32_t sides;
    int32_t strip_counter;
    bool reversed;
    int32_t colour_offset;
    bool alive;
    Tick end_time;
    float radius, collapse;
    int32_t cx, cy;
    std::vector<VortexVertex> vertices;
};
bool InspectVortex(const Module* m, VortexView& out);

}  // namespace mandra

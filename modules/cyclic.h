// The Cyclic module: objects running on trigonometric orbits (one of eight formulas for x, one of
// eight for y), each dragging a line of ShapePen stamps behind it, in rotated copies, in tiles and
// optionally mirrored inside each tile, leaving a trail that an eraser replays in black
// "Trail Length" x 3 frames later. The Random module runs one with default controls when its
// pool is empty.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/parameter_ring.h"
#include "modules/shape_pen.h"

namespace mandra {

extern const ModuleOps kCyclicOps;

// Control slots (the shape controls are those of modules/shape_pen.h).
constexpr int kCyclicSlotObjects = 0;
constexpr int kCyclicSlotSpasticity = 1;
constexpr int kCyclicSlotTrailLength = 2;
constexpr int kCyclicSlotTypeI = 3;
constexpr int kCyclicSlotTypeII = 4;
constexpr int kCyclicSlotUseMouse = 5;
constexpr int kCyclicSlotReflect = 6;
constexpr int kCyclicSlotRadiusScale = 16;

constexpr int32_t kCyclicMaxObjects = 99;
constexpr int kCyclicObjectSlots = 101;
constexpr int32_t kCyclicRingSize = 300;
constexpr int32_t kCyclicOrbitFormulas = 8;
// The pen's first size while "Diameter" 0 makes the shapes pulse.
constexpr int32_t kCyclicPulseStartSize = 80;

// The parameters a frame draws with; every frame's go into the ring for its eraser.
struct CyclicRecord {
    ShapePen pen;
    float r0, r1, r2;  // orbit angle rates
    int32_t symmetry, reflect, sweep, x_tiling, y_tiling, tile_type;
    float radius;  // orbit radius R
};

struct CyclicObject {
    int32_t x, y, prev_x, prev_y;
    float phi;  // the object's orbit parameter
};

// The orbit angles g0..g3 (g3 = sin g2) and the objects that run with them.
struct CyclicObjectList {
    float g0, g1, g2, g3;
    CyclicObject objects[kCyclicObjectSlots];
};

// Orbit formula k (1..8; others count as 1) with the list's header angles: the factor a_k and the
// frequency b_k of x = cx + trunc(R a sin(phi b)) (Type I) and y = cy + trunc(R a cos(phi b)) (Type II).
struct OrbitTerm {
    float factor, frequency;
};
OrbitTerm CyclicOrbitTerm(int32_t formula, const CyclicObjectList& list);

// spast for a "Spasticity" value: |s * 15| + 1 below 1, else 51 - s.
float CyclicSpast(int32_t spasticity);

// A read-only view of a running Cyclic, for tests and tools.
struct CyclicView {
    int32_t n;
    int32_t cx, cy;
    int32_t type_i, type_ii;
    int32_t colour, colour_step;
    CyclicObjectList drawn, eraser;
    RingView<CyclicRecord> ring;
    CyclicRecord record;
    Tick end_time;
    float spast;
    bool pulse;
    float pulse_rate;
};
bool InspectCyclic(const Module* m, CyclicView& out);

}  // namespace mandra

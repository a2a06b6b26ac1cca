// The Bezier module: bouncing points joined into cubic Bezier curves, drawn with a wide pen whose
// colour bounces through the animated indices, in rotated copies and tiles, leaving a trail that
// an eraser replays in black "Trail Length" x 3 frames later.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/parameter_ring.h"

namespace mandra {

extern const ModuleOps kBezierOps;

// Control slots.
constexpr int kBezierSlotBeziers = 0;
constexpr int kBezierSlotTrailLength = 2;
constexpr int kBezierSlotWidth = 3;
constexpr int kBezierSlotSpeed = 4;
constexpr int kBezierSlotXCenter = 5;
constexpr int kBezierSlotYCenter = 6;

constexpr int32_t kBezierMaxCurves = 20;
constexpr int kBezierPointSlots = 210;
constexpr int32_t kBezierRingSize = 300;

// The parameters a frame draws with; every frame's go into the ring for its eraser.
struct BezierParameters {
    int32_t symmetry, sweep, x_tiling, y_tiling, width, speed, tile_type, x_center, y_center;
};

// A read-only view of a running Bezier, for tests and tools.
struct BezierView {
    int32_t curve_count;
    int32_t point_count;
    BounceLimits limits;
    int32_t colour, colour_step;
    Point points[kBezierPointSlots], velocities[kBezierPointSlots];
    Point erase_points[kBezierPointSlots], erase_velocities[kBezierPointSlots];
    Tick end_time;
    BezierParameters parameters;
    RingView<BezierParameters> ring;
};
bool InspectBezier(const Module* m, BezierView& out);

}  // namespace mandra

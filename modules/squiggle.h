// The Squiggle module: a fixed 3-D Lissajous curve tumbling in space, seen through the Projector
// and drawn as a wide open polyline, in rotated copies and tiles, leaving a trail that an eraser
// replays in black "Trail Length" x 3 frames later. Every "Duration" seconds it takes a new curve.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/parameter_ring.h"
#include "modules/projector.h"

namespace mandra {

extern const ModuleOps kSquiggleOps;

// Control slots.
constexpr int kSquiggleSlotPoints = 0;
constexpr int kSquiggleSlotLatheX = 1;
constexpr int kSquiggleSlotLatheY = 2;
constexpr int kSquiggleSlotLatheZ = 3;
constexpr int kSquiggleSlotRadius = 4;
constexpr int kSquiggleSlotRotateX = 5;
constexpr int kSquiggleSlotRotateY = 6;
constexpr int kSquiggleSlotRotateZ = 7;
constexpr int kSquiggleSlotWidth = 17;
constexpr int kSquiggleSlotTrailLength = 18;

constexpr int32_t kSquiggleMinPoints = 2;
constexpr int32_t kSquiggleMaxPoints = 400;
constexpr int32_t kSquiggleRingSize = 300;
// A "Rotate" value times this is the tumble in radians per frame.
constexpr float kSquiggleRotateToRate = 0.00033333333f;
constexpr double kSquiggleEyeZ = -3000.0;
constexpr double kSquiggleFocal = 3000.0;

// The parameters a frame draws with; every frame's go into the ring for its eraser.
struct SquiggleRecord {
    int32_t symmetry, sweep, x_tiling, y_tiling, tile_type;
    float angle_x, angle_y, angle_z;
};

// A read-only view of a running Squiggle, for tests and tools.
struct SquiggleView {
    int32_t n;
    Point centre;
    int32_t colour, colour_step;
    Tick end_time;
    SquiggleRecord record;
    RingView<SquiggleRecord> ring;
    float rate_x;
    Vec3 curve[kSquiggleMaxPoints];
    Projector projector;
};
bool InspectSquiggle(const Module* m, SquiggleView& out);

}  // namespace mandra

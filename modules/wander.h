// The Wander module: one bouncing point dragging a line of ShapePen stamps behind it, in rotated
// copies and tiles. It keeps no trail and never restarts by itself.
#pragma once
#include <cstdint>

#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/shape_pen.h"

namespace mandra {

extern const ModuleOps kWanderOps;

// Control slots (the shape controls are those of modules/shape_pen.h).
constexpr int kWanderSlotXSpeed = 1;
constexpr int kWanderSlotYSpeed = 2;
constexpr int32_t kWanderMaxSpeed = 60;

// A read-only view of a running Wander, for tests and tools.
struct WanderView {
    Point previous, current;
    Point velocity;
    int32_t colour;
    int32_t symmetry, sweep;
    float sizes[kShapeLevels];
    ShapePen pen;
};
bool InspectWander(const Module* m, WanderView& out);

}  // namespace mandra

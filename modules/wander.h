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

struct WanderState {
    Point previous, current;
    Point velocity;  // ("X Speed", "Y Speed") with the signs of the bounces
    int32_t colour;
    int32_t x_tiling, y_tiling, tile_type;
    int32_t width, height, half_width, half_height;
    int32_t symmetry, sweep;
    float sizes[kShapeLevels];
    float rates[kShapeLevels];
    int32_t sides[kShapeLevels];
    ShapePen pen;
};

}  // namespace mandra

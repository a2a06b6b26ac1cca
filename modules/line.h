// The Line module: a moving segment that paints the band it sweeps each frame, flat or as strips
// of neighbouring colours, in rotated copies and tiles, leaving a trail that an eraser replays in
// black "Trail Length" x 3 frames later.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/parameter_ring.h"

namespace mandra {

extern const ModuleOps kLineOps;

// Control slots.
constexpr int kLineSlotDeltaX1 = 0;
constexpr int kLineSlotDeltaY1 = 1;
constexpr int kLineSlotDeltaX2 = 2;
constexpr int kLineSlotDeltaY2 = 3;
constexpr int kLineSlotX1 = 4;
constexpr int kLineSlotY1 = 5;
constexpr int kLineSlotX2 = 6;
constexpr int kLineSlotY2 = 7;
constexpr int kLineSlotTrailLength = 18;
constexpr int kLineSlotColors = 20;
constexpr int kLineSlotType = 21;
constexpr int kLineSlotRate = 22;

constexpr int32_t kLineRingSize = 300;
constexpr int32_t kLineMargin = 40;      // the ends bounce this far beyond each edge
constexpr int32_t kLineMaxColors = 400;  // strips per band
constexpr int32_t kLineMaxRate = 100;    // colour step per frame
constexpr int32_t kLineMaxDelta = 50;    // pixels per frame on each axis

struct LineRecord {
    int32_t symmetry, sweep, x_tiling, y_tiling, tile_type;
    int32_t spare;  // always 0
};

// A read-only view of a running Line, for tests and tools.
struct LineView {
    BounceLimits limits;
    int32_t colour;
    Point points[4], velocities[4];  // P0-P1 the segment now, P3-P2 its ends one step before
    Tick end_time;
    RingView<LineRecord> ring;
};
bool InspectLine(const Module* m, LineView& out);

}  // namespace mandra

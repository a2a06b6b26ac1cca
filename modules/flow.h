// The Flow module: a chain of outlined polygons strung along a Lissajous path, turning and
// swelling along the chain, optionally tilted in 3-D, with a trail of whole chains. The history
// keeps whole chains as parameter records, so erasing is a redraw in black.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/projector.h"

namespace mandra {

extern const ModuleOps kFlowOps;

// Control slots.
constexpr int kFlowSlotSides = 0;
constexpr int kFlowSlotThickness = 1;
constexpr int kFlowSlotXRate = 2;
constexpr int kFlowSlotYRate = 3;
constexpr int kFlowSlotRotateRate = 4;
constexpr int kFlowSlotDepth = 5;
constexpr int kFlowSlotXSpan = 6;
constexpr int kFlowSlotYSpan = 7;
constexpr int kFlowSlotFlux = 14;
constexpr int kFlowSlotTrailLength = 15;
constexpr int kFlowSlotXRotation = 16;
constexpr int kFlowSlotYRotation = 17;
constexpr int kFlowSlotZRotation = 18;
constexpr int kFlowSlotSpacing = 19;

constexpr int32_t kFlowMaxSides = 20;
constexpr int32_t kFlowMaxDepth = 198;
constexpr int32_t kFlowMaxTrail = 30;
constexpr int32_t kFlowHistory = kFlowMaxTrail + 1;
// A tilted vertex projected beyond this many pixels from the origin drops its polygon.
constexpr int32_t kFlowWildLimit = 8192;

// One chain.
struct FlowRecord {
    int32_t x_tiling, y_tiling, thickness, tile_type, sides, depth;
    float x_phase, y_phase, x_rate, y_rate;
    float turn_phase, turn_rate;
    float flux;  // "Flux" + 3
    float x_amplitude, y_amplitude;
    float tilt_x, tilt_y, tilt_z;
    int32_t depth_step;
};

// The vertices of polygon i of record q as Flow module m draws it (at most kFlowMaxSides); false
// without state or when a tilted polygon is
// dropped. deepest is the larger Depth of the chains drawn together (it centres the tilt's z).
bool FlowPolygon(Module* m, const FlowRecord& q, int32_t i, int32_t deepest, Point* out, int32_t& count);

// A read-only view of a running Flow, for tests and tools.
struct FlowView {
    FlowRecord history[kFlowHistory];  // 0 the current chain, k the chain drawn k frames ago
    int32_t colour, colour_step;
    Tick end_time;
    bool tilt;
    float size;
};
bool InspectFlow(const Module* m, FlowView& out);

}  // namespace mandra

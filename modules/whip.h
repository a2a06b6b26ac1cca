// The Whip module: bouncing points joined into cubic Bezier "whips", each drawn as a chain of
// ShapePen stamps whose size pulses along the curve, in rotated copies and tiles, leaving a trail
// that an eraser replays in black "Trail Length" frames later.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/parameter_ring.h"
#include "modules/shape_pen.h"

namespace mandra {

extern const ModuleOps kWhipOps;

// Control slots (the shape controls are those of modules/shape_pen.h).
constexpr int kWhipSlotWhips = 0;
constexpr int kWhipSlotTrailLength = 2;
constexpr int kWhipSlotSpeed = 4;
constexpr int kWhipSlotAngularity = 16;
constexpr int kWhipSlotDensity = 17;
constexpr int kWhipSlotFrequency = 18;
constexpr int kWhipSlotOffset = 19;

constexpr int32_t kWhipMaxWhips = 20;
constexpr int32_t kWhipMaxAngularity = 100;
constexpr int kWhipPointSlots = 210;
constexpr int32_t kWhipRingSize = 100;  // "Trail Length" 100 keeps everything
constexpr int32_t kWhipMargin = 70;     // points bounce this far beyond each edge
// A "Frequency" value times this is the pulse phase between shape levels; an "Offset" value times
// kWhipOffsetToStep the pulse phase added per segment (and per whip drawn).
constexpr float kWhipFrequencyToPulse = 0.033333335f;
constexpr float kWhipOffsetToStep = 0.0033333334f;
constexpr float kWhipPulseStart = -10000.0f;

// The parameters a frame draws with; every frame's go into the ring for its eraser.
struct WhipRecord {
    ShapePen pen;
    int32_t symmetry, sweep, x_tiling, y_tiling, speed, tile_type;
    float pulse_frequency;
    float pulse_step;
    float pulse_phase;
};

// A read-only view of a running Whip, for tests and tools.
struct WhipView {
    int32_t point_count;
    BounceLimits limits;
    Point centre;
    int32_t colour, colour_step;
    Point points[kWhipPointSlots], erase_points[kWhipPointSlots];
    Tick end_time;
    WhipRecord record;
    RingView<WhipRecord> ring;
    float phase_sum[kShapeLevels];
};
bool InspectWhip(const Module* m, WhipView& out);

}  // namespace mandra

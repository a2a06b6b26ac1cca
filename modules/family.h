// What the geometric modules (Bezier, Whip, Wander, Line, Polygon, Cyclic, Vortex, Squiggle, Cube,
// Star, Sphere, Flow, Effect, Wipe) share beyond the tile rules of modules/tiling.h, the ShapePen
// (modules/shape_pen.h), the Projector (modules/projector.h) and the ParameterRing
// (modules/parameter_ring.h).
//
// The conventions every geometric module follows:
//
//  1. Controls definition: one table of ControlDef rows, defined with DefineControls. The common
//     controls sit in the slots of modules/tiling.h (8 "Duration" .. 15 "Sweep", 30 "Draw Start",
//     31 "Draw Stop"); shape controls in 20..29 (modules/shape_pen.h). Sense is 10 for all.
//  2. Initialize: SettleControls (core/control.h) first, then copy the values the module needs
//     into its state; they are read once there unless they are live.
//  3. Live controls: in draw, each control of the module's own list is evaluated again when its
//     source changes per frame (LiveInt for whole-number parameters, clamped to the range; LiveReal
//     for real-valued ones such as sizes and rates, before any scaling). The others keep their
//     initialization value until the next initialize.
//     "Strength" (slot 9) is applied by the run loop, never by a module.
//  4. Gate: every draw begins with DrawGateOpen(ctx, module) (modules/tiling.h) and returns
//     kNotDrawn (42) at once when it is closed.
//  5. Colour cycling: one colour index per module, moved by one every drawn frame: bouncing
//     (CycleBouncing: 1, 2, ..., 235, 234, ..., 0, 1, ...) or wrapping (CycleWrapping: ..., 235, 0, ...).
//     Pens are selected for the frame's colour and released after it.
//  6. Duration restart: endTime = DurationEnd(now, "Duration") at initialize; after a draw, once
//     DurationPassed(now, endTime), the module erases its trail and initializes itself again
//     (which also draws new "Random" control values).
//  7. Trail by erasure: see modules/parameter_ring.h; flushing stops when the run loop stops.
//  8. Tile placement: points scaled by the tiling and placed in every drawn tile with the tile's
//     mirroring (ScaleToTile / PlaceInTile / ForEachDrawnTile of modules/tiling.h); with "Clip Tiles"
//     on, drawing in a tile is clipped to it (ClipToTile) and ResetClip follows the tile.
//  9. Symmetry: copy k of a figure is turned by k * SymmetryStep(symmetry, sweep) about the centre
//     (SymmetryCentre from "X Center"/"Y Center", else FrameCentre), point by point (SymmetricCopies).
// 10. State: the <Type>State struct (and what only it needs) lives in the module's .cpp; the
//     header holds the control slots, k<Type>Ops and the constants callers need, and, where tests
//     or tools look, a read-only copy: struct <Type>View plus bool Inspect<Type>(const Module*,
//     <Type>View&), false without state (a ring shows itself as a RingView). A case no control
//     reaches gets a narrowly named ...ForTests hook instead of a writable state. Every module
//     type, texture ones too, follows this one.
//
// modules/bezier.cpp follows all ten and is the worked example.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/control.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/tiling.h"

namespace mandra {

struct EngineContext;

// ---- Controls --------------------------------------------------------------------------------

// One row of a module type's control table. The default range is the limits unless given.
struct ControlDef {
    int32_t slot;
    const char* name;
    int32_t limit_lo, limit_hi;
    int32_t value;
    int32_t animatable;
    int32_t store_number;  // -1: not stored by number
    int32_t source = kSourceSet;
    int32_t range_lo = INT32_MIN;  // INT32_MIN: the limit
    int32_t range_hi = INT32_MIN;
};
constexpr int32_t kBuiltinSense = 10;

// Defines every row with DefineControl (sense 10).
void DefineControls(Module& m, const ControlDef* rows, int count);
template <int N>
void DefineControls(Module& m, const ControlDef (&rows)[N]) {
    DefineControls(m, rows, N);
}

// The context a module belongs to (set by CreateModule); the current one for a record that
// carries none.
EngineContext& ContextOf(const Module& m);

// Live re-evaluation: when the control's source changes per frame, evaluates it into value and
// returns true; otherwise leaves value alone. LiveInt uses EvaluateInt (whole, clamped into the
// range), LiveReal Evaluate with the range as stored (a reversed range inverts).
bool LiveInt(EngineContext& ctx, Control& c, int32_t& value);
bool LiveReal(EngineContext& ctx, Control& c, float& value);

// ---- Colour cycling --------------------------------------------------------------------------

constexpr int32_t kTopColour = kAnimatedIndexCount - 1;  // 235

// colour += step; at 235 or 0 (or beyond) the colour is held there and the step reverses.
inline void CycleBouncing(int32_t& colour, int32_t& step) {
    colour += step;
    if (colour >= kTopColour) {
        colour = kTopColour;
        step = -step;
    } else if (colour <= 0) {
        colour = 0;
        step = -step;
    }
}
// colour += 1; above 235 it starts again at 0.
inline void CycleWrapping(int32_t& colour) {
    colour += 1;
    if (colour > kTopColour || colour < 0) colour = 0;
}

// ---- Bouncing point sets (Bezier, Whip) ------------------------------------------------------

// A point moves by direction * speed per frame on each axis while it stays in [min, max); when a
// step would leave, the point stays and that direction reverses.
struct BounceLimits {
    int32_t min_x, max_x, min_y, max_y;
};
// Start positions and directions for count points in a frame of width x height, four random numbers
// per point: x = 5 + rand() mod (|W - 10| + 1), y likewise with H, x direction -1 when rand() is odd
// else +1, then the y direction.
void ScatterPoints(EngineContext& ctx, Point* points, Point* directions, int count, int32_t width, int32_t height);
void MovePoints(Point* points, Point* directions, int count, int32_t speed, const BounceLimits& limits);

// ---- Symmetry --------------------------------------------------------------------------------

// The rotated copies of a point set: copy k is turned by k * step about the centre. Copy 0 is the
// set as it is. With one copy nothing is rotated, so the centre does not matter. A module with a
// step of its own (Star: 6.2832 / Symmetry) sets step after construction.
//     SymmetricCopies copies(symmetry, sweep, centre);
//     for (int k = 0; k < copies.count; ++k) { copies.Rotate(k, in, out, n); draw(out); }
struct SymmetricCopies {
    int32_t count;
    float step;
    Point centre;

    SymmetricCopies(int32_t symmetry, int32_t sweep, Point centre);
    // The angle of copy k in single precision, as the modules compute it.
    float Angle(int32_t k) const { return static_cast<float>(k) * step; }
    void Rotate(int32_t k, const Point* in, Point* out, int n) const;
};
// The largest Symmetry any module accepts; larger values (a damaged display) count as this.
constexpr int32_t kMaxSymmetry = 128;

}  // namespace mandra

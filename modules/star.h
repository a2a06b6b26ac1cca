// The Star module: a star field flying towards the viewer; every star draws a ShapePen streak
// from its last to its new screen position, in copies spread over a full turn and in tiles.
// With "Stars" 0 the field is a tunnel of 20 stars on a circle round the view axis. It keeps no
// trail and never restarts by itself; a star that passes the viewer is replaced by a new one.
#pragma once
#include <cstdint>

#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"
#include "modules/projector.h"
#include "modules/shape_pen.h"

namespace mandra {

extern const ModuleOps kStarOps;

// Control slots (the shape controls are those of modules/shape_pen.h).
constexpr int kStarSlotStars = 0;
constexpr int kStarSlotSpeed = 2;
constexpr int kStarSlotXRevolve = 3;
constexpr int kStarSlotYRevolve = 4;
constexpr int kStarSlotZRevolve = 5;

// The limits of "Speed"; a damaged range cannot drive the flight beyond them.
constexpr int32_t kStarSpeedLo = 1;
constexpr int32_t kStarSpeedHi = 60;
constexpr int32_t kStarMaxStars = 100;
constexpr int32_t kStarTunnelStars = 20;
constexpr double kStarTunnelRadius = 90.0;
// A "Revolve" control value times this is the field's turn per frame in radians.
constexpr float kStarRevolveFactor = 0.0004f;

struct Star {
    Vec3 position;
    Point last;  // screen position of the frame before
};

// A read-only view of a running Star, for tests and tools.
struct StarView {
    Star stars[kStarMaxStars];
    int32_t count;
    bool tunnel;
    int32_t colour;
    ShapePen pen;
    Projector projector;
};
bool InspectStar(const Module* m, StarView& out);
// For tests: puts star i (of those initialize made) at position, last seen on the screen at last.
void PlaceStarForTests(Module* m, int32_t i, const Vec3& position, Point last);

}  // namespace mandra

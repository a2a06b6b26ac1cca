// ShapePen set-up and shape geometry; the drawing calls are in shape_pen_draw.cpp.
#include "modules/shape_pen.h"

#include <algorithm>
#include <cmath>

#include "core/context.h"

namespace mandra {

namespace {
// Casting a float that int32_t cannot hold is undefined in C++, so NaN becomes 0 and the rest stop
// at the ends. As a float, 2147483647.0f rounds up to 2^31, so >= catches the first value that no
// longer fits.
int32_t TruncSaturate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
int32_t AddSaturate(int32_t a, int32_t b) {
    const int64_t s = static_cast<int64_t>(a) + b;
    return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s));
}
}  // namespace

void ShapePenInit(EngineContext& ctx, ShapePen& pen, FrameSurface* surface, const int32_t (&sides)[kShapeLevels],
                  int32_t type, int32_t spacing, const int32_t (&size)[kShapeLevels],
                  const float (&rate)[kShapeLevels]) {
    // Both proportions are drawn even when type is 9 or more and they go unused, so the generator
    // advances equally for every type.
    const int32_t u1 = ctx.rand();
    const int32_t u2 = ctx.rand();
    const int32_t t = ((type % 9) + 9) % 9;  // a negative type from a damaged file still picks a design
    // Type 14 gives t = 5, hence fill 2 and depth 1.
    pen.fill = static_cast<uint8_t>(t % 3);
    pen.depth = static_cast<uint8_t>(t / 3);
    for (int k = 0; k < kShapeLevels; ++k) {
        pen.sides[k] = static_cast<uint8_t>(std::clamp(sides[k], 1, kMaxShapeSides));
        pen.size[k] = static_cast<float>(size[k]);
        pen.phase[k] = static_cast<float>(ctx.rand()) * 3.051851e-5f;
        pen.rate[k] = rate[k];
    }
    if (type < 9) {
        const float s = 1.0f / (static_cast<float>(u1) * 3.051851e-5f * 4.0f + 1.5f);
        const float r = static_cast<float>(u2) * 3.051851e-5f + 0.5f;
        // The second pass builds on the size written by the first: with u1 = 0, s is 1 / 1.5, so a
        // size of 90 gives 61, then about 41.7.
        for (int k = 0; k < 2; ++k) {
            pen.sides[k + 1] = pen.sides[k];
            pen.size[k + 1] = pen.size[k] * s + 1.0f;
            pen.rate[k + 1] = r * rate[k];
        }
    }
    // A line has no inside, and fill 0 would make ShapePenSelect draw it in black; fill 2 gives it
    // a pen in the colour.
    if (pen.sides[pen.depth] == 2) pen.fill = 2;
    pen.spacing = spacing;
    pen.counter = 0;
    pen.surface = surface;
    pen.running = ctx.running;
}

// Divides by sides[level], which ShapePenInit keeps at 1 or more. At phase 0, vertex 0 lies at (0,
// size).
Point ShapePenOffset(const ShapePen& pen, int level, int i) {
    const int n = pen.sides[level];
    const float a = static_cast<float>(i) * 6.2831855f / static_cast<float>(n) + pen.phase[level];
    return Point{TruncSaturate(std::sin(a) * pen.size[level]), TruncSaturate(std::cos(a) * pen.size[level])};
}

int ShapePenOffsets(const ShapePen& pen, int level, Point* out) {
    const int n = pen.sides[level];
    for (int i = 0; i < n; ++i) out[i] = ShapePenOffset(pen, level, i);
    return n;
}

Point ShapePenPlace(int32_t x, int32_t y, Point offset) {
    return Point{AddSaturate(x, offset.x), AddSaturate(y, offset.y)};
}

int ShapePenVertices(const ShapePen& pen, int level, int32_t x, int32_t y, Point* out) {
    const int n = ShapePenOffsets(pen, level, out);
    for (int i = 0; i < n; ++i) out[i] = ShapePenPlace(x, y, out[i]);
    return n;
}

}  // namespace mandra

/*
 * Defines a module's controls from a table, re-evaluates live ones, scatters and bounces point
 * sets, and turns the copies of a symmetric figure. The free functions keep no state: callers own
 * the arrays that ScatterPoints fills and MovePoints advances one step per call.
 */
#include "modules/family.h"

#include <cstdlib>

#include "core/context.h"

namespace mandra {

void DefineControls(Module& m, const ControlDef* rows, int count) {
    for (int i = 0; i < count; ++i) {
        const ControlDef& d = rows[i];
        // INT32_MIN marks a bound the row left out. Each bound is resolved separately, so a row
        // may narrow just one end.
        const int32_t lo = d.range_lo == INT32_MIN ? d.limit_lo : d.range_lo;
        const int32_t hi = d.range_hi == INT32_MIN ? d.limit_hi : d.range_hi;
        DefineControl(m, d.slot, d.store_number, d.name, d.limit_lo, d.limit_hi, lo, hi, d.value, d.source,
                      kBuiltinSense, d.animatable);
    }
}

EngineContext& ContextOf(const Module& m) { return m.context != nullptr ? *m.context : *CurrentContext(); }

bool LiveInt(EngineContext& ctx, Control& c, int32_t& value) {
    if (!ChangesPerFrame(ctx, c.source)) return false;
    value = EvaluateInt(ctx, c.source, c.phase, static_cast<float>(c.sense), c.range_lo, c.range_hi);
    return true;
}

bool LiveReal(EngineContext& ctx, Control& c, float& value) {
    if (!ChangesPerFrame(ctx, c.source)) return false;
    value = Evaluate(ctx, c.source, c.phase, static_cast<float>(c.sense), static_cast<float>(c.range_lo),
                     static_cast<float>(c.range_hi));
    return true;
}

void ScatterPoints(EngineContext& ctx, Point* points, Point* directions, int count, int32_t width, int32_t height) {
    // The + 1 keeps the divisor at least 1, and 64 bits keep width - 10 from overflowing. A width
    // of 640 gives 631, so x lies between 5 and 635.
    const int64_t span_x = std::llabs(static_cast<int64_t>(width) - 10) + 1;
    const int64_t span_y = std::llabs(static_cast<int64_t>(height) - 10) + 1;
    for (int i = 0; i < count; ++i) {
        points[i].x = static_cast<int32_t>(5 + ctx.rand() % span_x);
        points[i].y = static_cast<int32_t>(5 + ctx.rand() % span_y);
        directions[i].x = (ctx.rand() % 2 == 1) ? -1 : 1;
        directions[i].y = (ctx.rand() % 2 == 1) ? -1 : 1;
    }
}

namespace {
void MoveAxis(int32_t& pos, int32_t& dir, int32_t speed, int32_t lo, int32_t hi) {
    // At 98 with direction 3, speed 1 and hi 100, the step to 101 is refused: pos stays 98 and dir
    // becomes -3.
    const int64_t next = static_cast<int64_t>(pos) + static_cast<int64_t>(dir) * speed;
    if (next < hi && next >= lo) {
        pos = static_cast<int32_t>(next);
    } else {
        dir = -dir;
    }
}
}  // namespace

void MovePoints(Point* points, Point* directions, int count, int32_t speed, const BounceLimits& l) {
    for (int i = 0; i < count; ++i) {
        MoveAxis(points[i].x, directions[i].x, speed, l.min_x, l.max_x);
        MoveAxis(points[i].y, directions[i].y, speed, l.min_y, l.max_y);
    }
}

// step is computed from the clamped count, so count must stay declared before step.
SymmetricCopies::SymmetricCopies(int32_t symmetry, int32_t sweep, Point c)
    : count(symmetry < 1 ? 1 : (symmetry > kMaxSymmetry ? kMaxSymmetry : symmetry)),
      step(SymmetryStep(count, sweep)),
      centre(c) {}

void SymmetricCopies::Rotate(int32_t k, const Point* in, Point* out, int n) const {
    // Only a lone copy skips the rotation; copy 0 of several goes through RotateAbout with angle
    // 0.
    if (k == 0 && count == 1) {
        for (int i = 0; i < n; ++i) out[i] = in[i];
        return;
    }
    const Rotation rot = Rotation::Of(static_cast<double>(Angle(k)));
    for (int i = 0; i < n; ++i) out[i] = RotateAbout(in[i], centre, rot);
}

}  // namespace mandra

#include "modules/tiling.h"

#include <cmath>

#include "core/context.h"
#include "core/control.h"
#include "core/module.h"

namespace mandra {

namespace {
// The gate phase only matters modulo 1 (the wave index is trunc(phase * 2048) & 2047). Taking
// whole 1024s off is exact in float and keeps the step from vanishing in a long run, where the
// phase would otherwise grow until adding 0.0075 no longer changes it and the gate froze.
constexpr float kGatePhaseWrap = 1024.0f;
constexpr float kGatePhaseStart = 50.0f;

void KeepGatePhaseUsable(float& phase) {
    if (!std::isfinite(phase)) {
        phase = kGatePhaseStart;  // a damaged shared block can feed an infinite or undefined level
    } else if (phase >= kGatePhaseWrap || phase <= -kGatePhaseWrap) {
        phase = std::fmod(phase, kGatePhaseWrap);
    }
}
}  // namespace

bool DrawGateOpen(EngineContext& ctx, int32_t start, int32_t stop) {
    float level;
    if (ctx.frame->sound_arriving.load() != 0) {
        level = Evaluate(ctx, kSourceVolume, ctx.gate_phase, 10.0f, 0.0f, 100.0f);
    } else {
        level = Evaluate(ctx, kSourceOscillate, ctx.gate_phase, 3.0f, 0.0f, 100.0f);
    }
    KeepGatePhaseUsable(ctx.gate_phase);
    // The level lies in [0, 100] unless the shared block is damaged.
    const int32_t v = level >= 0.0f ? (level <= 100.0f ? static_cast<int32_t>(level) : 100) : 0;
    if (stop >= start) return start <= v && v <= stop;
    return !(stop < v && v < start);
}

bool DrawGateOpen(EngineContext& ctx, const Module& m) {
    return DrawGateOpen(ctx, m.controls[kSlotDrawStart].value, m.controls[kSlotDrawStop].value);
}

bool TileDrawn(int32_t c, int32_t r, int32_t tile_type) {
    const bool odd = ((c + r) & 1) != 0;
    if (tile_type == 1) return odd;
    if (tile_type == 2) return !odd;
    return true;
}

bool MirrorColumns(int32_t tile_type) { return tile_type != 3 && tile_type != 4; }
bool MirrorRows(int32_t tile_type) { return tile_type != 3 && tile_type != 5; }

TileGrid MakeTileGrid(int32_t frame_width, int32_t frame_height, int32_t x_tiling, int32_t y_tiling,
                      int32_t tile_type) {
    TileGrid g;
    g.columns = x_tiling < 1 ? 1 : (x_tiling > kMaxTiling ? kMaxTiling : x_tiling);
    g.rows = y_tiling < 1 ? 1 : (y_tiling > kMaxTiling ? kMaxTiling : y_tiling);
    g.tile_width = frame_width / g.columns;
    g.tile_height = frame_height / g.rows;
    g.tile_type = tile_type;
    return g;
}

int32_t ReplicationSourceX(int32_t columns, int32_t tile_width, int32_t tile_type) {
    return (tile_type == 1 && columns > 1) ? tile_width : 0;
}

Rotation Rotation::Of(double angle) {
    const long double a = angle;
    return Rotation{std::cos(a), std::sin(a)};
}

namespace {
int32_t TruncSaturate(long double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0L) return INT32_MAX;
    if (v <= -2147483648.0L) return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

Point RotatePoint(Point p, const Rotation& rot) {
    const long double x = static_cast<float>(p.x);
    const long double y = static_cast<float>(p.y);
    return Point{TruncSaturate(x * rot.cos_a + y * rot.sin_a), TruncSaturate(y * rot.cos_a - x * rot.sin_a)};
}

Point RotatePoint(Point p, double angle) { return RotatePoint(p, Rotation::Of(angle)); }

float SymmetryStep(int32_t symmetry, int32_t sweep) {
    const float s = static_cast<float>(symmetry < 1 ? 1 : symmetry);
    return static_cast<float>(sweep) * 0.0027777778f * 6.283f / s;
}

Tick DurationEnd(Tick now, int32_t duration_seconds) {
    constexpr int64_t kLongestSpan = INT32_MAX;  // the farthest TickAfter can still order
    int64_t span = static_cast<int64_t>(duration_seconds < 0 ? 0 : duration_seconds) * 1000;
    if (span > kLongestSpan) span = kLongestSpan;
    return now + static_cast<Tick>(span);
}

}  // namespace mandra

/*
 * Picks random warp parameters and uses them to move texture coordinates. ChooseTurbulence settles
 * type and divisor, ChooseWarpShape the folding coefficients and centre, and the two warps then
 * rewrite x and y in place. Float results pass through TruncToInt and table indices are masked or
 * wrapped, so even a NaN ends up as a usable index.
 */
#include "modules/texture_maths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/context.h"

namespace mandra {

namespace {

constexpr float kSineScale = 3.051944e-5f;

// A lookup that cannot leave its table: indices outside wrap around.
inline int32_t At(const int32_t* table, int32_t count, int32_t i) {
    if (table == nullptr || count <= 0) return 0;
    // The unsigned comparison catches negative indices too; with 640 entries, -1 takes the slow
    // path and reads entry 639.
    if (static_cast<uint32_t>(i) < static_cast<uint32_t>(count)) return table[i];
    return table[PositiveMod(i, count)];
}

inline int32_t Sine(int32_t i) { return SineTable()[static_cast<uint32_t>(i) & 2047u]; }

// abs that stays non-negative for INT32_MIN, so the result can be reduced safely.
inline int64_t WideAbs(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// TruncToInt yields INT32_MIN for NaN or an oversized product; its absolute value is capped at
// INT32_MAX, so the result is never negative.
inline int32_t ScaleAbs(int32_t v, float k) {
    return static_cast<int32_t>(std::min<int64_t>(WideAbs(TruncToInt(v * k)), INT32_MAX));
}

inline int64_t SquaredDistance(int32_t dx, int32_t dy) {
    return static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
}

}  // namespace

void MakeRandomTable(EngineContext& ctx, WaveTable& table) {
    // The discarded draw still advances the generator; without it a given seed would produce other
    // tables.
    ctx.rand();
    MakeTriangleTable(table, UnitRandom(ctx.rand()) * 60.0f + 35.0f);
    for (int32_t& e : table) {
        // The pull can overshoot zero: an entry of 5000 with a pull of 12000 becomes -7000.
        const int32_t pull = ctx.rand() % 19659;
        e = e > 0 ? e - pull : e + pull;
    }
    SmoothWaveTable(table, 30);
}

TurbulenceChoice ChooseTurbulence(EngineContext& ctx, float T0, int32_t type) {
    TurbulenceChoice c;
    c.turbulent = T0 > 0.009f;
    // T0 is redrawn here, as a value of 1 would make the divisor 0.
    if (T0 > 0.99f) {
        c.turbulent = ctx.rand() % 3 == 0;
        T0 = UnitRandom(ctx.rand());
    }
    // A negative type is drawn at random as well. T0 0.5 with type 1 gives a divisor of 15000.
    c.type = type > 4 || type < 0 ? ctx.rand() % 5 : type;
    static constexpr float kTurbulenceScale[5] = {1100000.125f, 30000.0f, 50000.0f, 1100000.0f, 30000.0f};
    c.divisor = (1.0f - T0) * kTurbulenceScale[c.type];
    return c;
}

void ChooseWarpShape(EngineContext& ctx, WarpParams& p) {
    p.a = UnitRandom(ctx.rand()) * 1.9999f - 0.99f;
    p.b = UnitRandom(ctx.rand()) * 1.9999f - 0.99f;
    p.cx = PositiveMod(ctx.rand(), p.x_max);
    p.cy = PositiveMod(ctx.rand(), p.y_max);
}

void UseSineTables(WarpParams& p) {
    // Only borrows the shared table's storage; WarpParams owns nothing.
    p.columns = SineTable().data();
    p.column_count = static_cast<int32_t>(SineTable().size());
    p.rows = p.columns;
    p.row_count = p.column_count;
}

void ParametricWarp(const WarpParams& p, int32_t& x, int32_t& y) {
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(p.cx));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(p.cy));
    // The squared distance is a 32-bit quantity and wraps like one.
    const int32_t d2 = static_cast<int32_t>(static_cast<uint32_t>(SquaredDistance(dx, dy)));
    // A wrapped, negative d2 makes r NaN. The test below then picks 0.0001, and PositiveMod still
    // brings both results into range.
    const double r = std::sqrt(static_cast<double>(d2));
    const double q = r > 0.0001 ? r : 0.0001;
    const float c = static_cast<float>(dx / q);
    const float s = static_cast<float>(dy / q);
    const float t = std::fabs(p.b * s + p.a * c);
    // The factor is about 1/3.14. With a = 1, b = 0, dx = 700, dy = 0 and a 640 by 480 area, t is
    // 1, x becomes 203 and y 700 mod 480 = 220.
    x = p.x_max > 0 ? PositiveMod(TruncToInt(t * 0.3184713f * static_cast<float>(p.x_max)), p.x_max) : 0;
    y = p.y_max > 0 ? PositiveMod(TruncToInt(r), p.y_max) : 0;
}

void TurbulenceWarp(const WarpParams& p, int32_t& x, int32_t& y, int32_t type) {
    const float T = p.turbulence;
    // T is the length of one pass through the 2048 entries: v = T / 4 reads entry 512.
    auto sine_of = [&](float v) { return static_cast<float>(Sine(TruncToInt(v / T * 2048.0f))) * kSineScale; };
    auto table_sum = [&](int32_t xi, int32_t yi) {
        return static_cast<float>(static_cast<int64_t>(At(p.rows, p.row_count, yi)) + At(p.columns, p.column_count, xi));
    };
    switch (type) {
        case 0: {
            const int32_t dx = x - (p.x_max >> 1), dy = y - (p.y_max >> 1);
            const float k = sine_of(static_cast<float>(SquaredDistance(dx, dy)));
            y = ScaleAbs(y, k);
            x = ScaleAbs(x, k);
            break;
        }
        case 1:
        case 4: {
            x &= 2047;
            y &= 2047;
            float k = sine_of(table_sum(x, y));
            y = ScaleAbs(y, k);
            x = ScaleAbs(x, k);
            // The second round looks up the coordinates already scaled by the first.
            if (type == 4) {
                k = sine_of(table_sum(x, y));
                y = ScaleAbs(y, k);
                x = ScaleAbs(x, k);
            }
            break;
        }
        case 2: {
            x &= 2047;
            y &= 2047;
            // Two separate sines are added, so k can reach twice the size of a single one.
            const float k = sine_of(static_cast<float>(At(p.columns, p.column_count, x))) +
                            sine_of(static_cast<float>(At(p.rows, p.row_count, y)));
            y = ScaleAbs(y, k);
            x = ScaleAbs(x, k);
            break;
        }
        case 3: {
            const int32_t dx = x - (p.x_max >> 1), dy = y - (p.y_max >> 1);
            // This factor is not bounded like a sine, hence the reduction below.
            const float k = static_cast<float>(SquaredDistance(dx, dy)) / T;
            y = ScaleAbs(y, k);
            x = ScaleAbs(x, k);
            x = PositiveMod(x, p.x_max);
            y = PositiveMod(y, p.y_max);
            break;
        }
        default:
            break;
    }
}

}  // namespace mandra

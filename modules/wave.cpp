/*
 * Paints a picture ring by ring, starting with the frame's border, where each pixel comes from one
 * of two pixel functions chosen by a checkerboard. Those functions warp the position and turn it
 * into a colour index, either directly or by sampling a lattice noise or a sum of cosines. Setup
 * reads the controls and draws the random choices for one picture; drawing then advances the rings
 * until RingFill reports the end, starts the pause and calls Setup again for the next picture. The
 * noise tables belong to the engine context and are shared, so a Setup in one module changes what
 * the others sample.
 */
#include "modules/wave.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/context.h"
#include "core/frame_surface.h"
#include "modules/tiling.h"
#include "modules/family.h"
#include "modules/texture_maths.h"

namespace mandra {

// Declared ahead because the function type takes a WaveState and WaveState stores pointers of that
// type.
struct WaveState;
using WaveFn = int32_t (*)(WaveState&, int32_t, int32_t);

// The divisors default to non-zero values, so no division by zero can come from a state that Setup
// has not filled yet.
struct WaveState {
    TextureHold hold;
    int32_t pause_ms = 0;
    EdgeImages edges;
    int32_t banding = 1;
    int32_t diffuse = 0;
    int32_t divisor = 1;
    int32_t type_i = 0, type_ii = 0, texture_type = 0;
    // Twice the "Symmetry" control, so even and at most 40; 0 selects mirrored edges instead of
    // folded ones.
    int32_t folding = 0;
    int32_t x_noise = 8, y_noise = 8;  // divisors of the noise texture
    int32_t x_wave = 1, y_wave = 1;    // divisors of the wave texture
    int32_t x_tiles = 1, y_tiles = 1, tile_type = 0;
    // Both are written while a pixel is computed, which is why the pixel functions take a
    // non-const state.
    int32_t last = 0, row_key = 0;
    int32_t x_pel = 1, y_pel = 1;
    int32_t turbulence_type = 0;
    int32_t x_max = 0, y_max = 0;
    int32_t parametric = 0, turbulent = 0, polar_pixel = 0;
    float kx = 0.05f, ky = 0.05f;
    // Progress of the current picture: it is passed to RingFill on each drawn frame and set back
    // to the full frame by Setup.
    RingBounds ring{};
    WarpParams warp1{};  // the warp of the pixel functions
    WarpParams warp2{};  // the warp of "Polar Pixel"
    WaveFn fn_i = nullptr, fn_ii = nullptr;
    // Shared with the engine context, so the tables outlive this module if another holder remains.
    std::shared_ptr<WaveNoise> noise;
    // Not owned; Setup stores it so that the edge painter can reach the context.
    EngineContext* ctx = nullptr;
};

// ---- noise tables ----

void FillWaveNoise(EngineContext& ctx, WaveNoise& noise, int32_t choice) {
    const float k = kWaveNoiseScale;
    // The number of random draws depends on the choice, so whatever is drawn afterwards depends on
    // it too.
    auto u = [&ctx] { return UnitRandom(ctx.rand()); };
    for (int32_t i = 0; i < kNoiseLatticeSize; ++i) {
        const float fi = static_cast<float>(i);
        float v;
        switch (choice) {
            // Index 512 gives sin(pi / 2) = 1 and index 2048 completes the period.
            case 0: v = std::sin(fi * 0.0030679591f) * k; break;
            case 1: {
                const float s = std::sin(fi * 0.0030679591f);
                v = s * s * k;
                break;
            }
            // A straight ramp: index 1024 gives half of k.
            case 2: v = fi * 0.00048828125f * k; break;
            // Even and odd entries alternate between high and low: with u() at 0.5 they are 1.1 k
            // and 0.1 k.
            case 3: v = (i & 1) == 0 ? (u() * 0.2f + 1.0f) * k : u() * 0.2f * k; break;
            // A sawtooth of 20 steps: index 19 gives 0.95 k and index 20 falls back to 0.
            case 4: v = static_cast<float>(i % 20) * 0.05f * k; break;
            // Every choice outside 0..4 lands here, so 9 of the 14 values Setup can pass give a
            // random table.
            default: v = (u() + 0.2f) * k; break;
        }
        noise.lattice[i] = v;
    }
    for (int32_t i = 0; i < kWaveVectorCount; ++i) {
        const float fi = static_cast<float>(i);
        WaveVector& w = noise.vectors[i];
        switch (choice) {
            case 0: w.a = w.b = w.c = std::sin((fi + 10.0f) / 50.0f); break;
            case 1: {
                const float s = std::sin((fi + 10.0f) / 50.0f);
                w.a = w.b = w.c = s * s;
                break;
            }
            // The three factors stand in the ratio 1 : 2 : 4. Vector 0 is all zero, so its three
            // cosines are each 1 and it adds a constant 3 to the sum in CosineWaves.
            case 2:
                w.a = 0.157f * fi;
                w.b = 0.314f * fi;
                w.c = 0.628f * fi;
                break;
            case 3: w.a = w.b = w.c = (i & 1) == 0 ? 0.03f * fi : -0.03f * fi; break;
            // The growth restarts with every eighth vector: i = 7 gives 0.49, i = 8 gives 0 and i
            // = 9 gives 0.09.
            case 4: w.a = w.b = w.c = 0.01f * fi * static_cast<float>(i & 7); break;
            default:
                w.a = u() * 0.1f;
                w.b = u() * 0.1f;
                w.c = u() * 0.1f;
                break;
        }
    }
}

namespace {

// The three lattice hashes and B-spline weights of one axis.
struct NoiseAxis {
    int32_t hash[3];
    double weight[3];
};

// The weights are those of a quadratic B-spline and sum to 1 for every f: 0.5, 0.5, 0 at f = 0 and
// 0.125, 0.75, 0.125 at f = 0.5. As f nears 1 they approach 0, 0.5, 0.5, which is the next cell's
// start shifted by one, so the noise has no seam between cells.
NoiseAxis AxisOf(double v, double prime) {
    NoiseAxis a{};
    // Negative positions mirror the positive ones. NaN and infinity become 0, because converting
    // them to an integer below would be undefined.
    v = std::isfinite(v) ? std::fabs(v) : 0.0;
    const double i = std::trunc(v);
    const double f = v - i;
    for (int k = 0; k < 3; ++k) {
        // The hash depends on the lattice point i + k alone, so adjoining cells agree on the
        // points they share. For point 1 and prime 173, 0.6180339 * 173 is about 106.9, giving
        // 106; the result stays below the prime.
        const double w = (i + k) * 0.6180339;
        a.hash[k] = static_cast<int32_t>((w - std::trunc(w)) * prime);
    }
    a.weight[0] = 0.5 - f + f * f / 2.0;
    a.weight[1] = f + 0.5 - f * f;
    a.weight[2] = f * f / 2.0;
    return a;
}

}  // namespace

// Blends the 27 lattice points around the position. Since each axis's weights are non-negative and
// sum to 1, the result lies between the smallest and largest entries used, apart from rounding.
double ValueNoise3(const WaveNoise& noise, double x, double y, double z) {
    const NoiseAxis ax = AxisOf(x, 173.0), ay = AxisOf(y, 263.0), az = AxisOf(z, 337.0);
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) {
        for (int l = 0; l < 3; ++l) {
            for (int m = 0; m < 3; ++m) {
                // The mask wraps the index correctly only while kNoiseLatticeSize is a power of
                // two.
                const int32_t at = (ax.hash[j] + ay.hash[l] + az.hash[m]) & (kNoiseLatticeSize - 1);
                sum += ax.weight[j] * ay.weight[l] * az.weight[m] * noise.lattice[at];
            }
        }
    }
    return sum;
}

// Averages the absolute sum of three cosines over the first few vectors, so the result lies in
// 0..3. With z = 0, as Sample passes it, the third cosine is the constant 1.
float CosineWaves(const WaveNoise& noise, float x, float y, float z) {
    // The clamp keeps the index inside the table and the final division away from zero.
    const int32_t n = std::clamp(noise.waves, 1, kWaveVectorCount);
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const WaveVector& v = noise.vectors[i];
        sum += std::fabs(std::cos(v.b * y) + std::cos(v.c * z) + std::cos(v.a * x));
    }
    return sum / static_cast<float>(n);
}

namespace {

// Reads the texture at a position without any warp; the pixel functions warp first and then call
// this.
int32_t Sample(const WaveState& s, int32_t x, int32_t y) {
    int32_t v;
    if (s.texture_type == 1) {
        // The divisor is the width of one lattice cell in pixels: at 408, x = 100 lies 0.245 into
        // the first cell.
        const double n = ValueNoise3(*s.noise, static_cast<double>(x) / s.x_noise, static_cast<double>(y) / s.y_noise, 0.0);
        v = TruncToInt(n * 5.7e9 * 236.0);
    } else {
        const float w = CosineWaves(*s.noise, static_cast<float>(x) / static_cast<float>(s.x_wave),
                                    static_cast<float>(y) / static_cast<float>(s.y_wave), 0.0f);
        v = TruncToInt(w * 236.0f);
    }
    // The mask makes a negative value non-negative before the remainder, so the result is a valid
    // index. Larger values wrap into repeated bands: a wave value of 1.5 gives 354, which the mask
    // turns into 98.
    return (v & 255) % kAnimatedIndexCount;
}

// ---- pixel functions ----

struct Px {
    WaveState& s;
    // Changes the caller's coordinates in place, so any mirrored point computed afterwards starts
    // from the warped position.
    void warp(int32_t& x, int32_t& y) const { ApplyWarp(s.warp1, s.parametric, s.turbulent, s.turbulence_type, x, y); }
    int32_t S(int32_t x, int32_t y) const { return Sample(s, x, y); }
    // The last column, not the width, so X() - x maps column 0 to the last one and back.
    int32_t X() const { return s.x_max; }
    int32_t Y() const { return s.y_max; }
    // Cuts the colour range into bands that repeat after four: with a banding of 63, 50 lies in
    // band 0, 200 in band 3.
    int32_t band(int32_t v) const { return (v / s.banding) & 3; }
    // Band mirroring: the sample at a mirrored point, chosen by the band of v.
    int32_t mirror(int32_t v, int32_t x, int32_t y) const {
        switch (band(v)) {
            case 1: return S(WrapSub(X(), x), WrapSub(Y(), y));
            case 2: return S(x, WrapSub(Y(), y));
            case 3: return S(WrapSub(X(), x), y);
            default: return v;
        }
    }
};

int32_t Fn0(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return p.S(x, y);
}
int32_t Fn1(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return p.S(WrapSub(p.X(), x), WrapSub(p.Y(), y));
}
int32_t Fn2(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return p.S(WrapSub(p.X(), x), y);
}
// Unlike its neighbours this one does not warp, so calling it directly ignores warp1.
int32_t Fn3(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    return p.S(x, WrapSub(p.Y(), y));
}
// The first sample picks the band, and the band decides whether that sample is kept or replaced by
// one from a mirrored point.
int32_t Fn4(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return p.mirror(p.S(x, y), x, y);
}
int32_t Fn5(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    // The row key must be computed before the warp, as it uses the original y while the column key
    // below uses the warped x.
    s.row_key = PositiveMod(TruncToInt(static_cast<float>(y) * s.ky), kAnimatedIndexCount);
    p.warp(x, y);
    const int32_t a = p.S(x, y) & 31;
    const int32_t key = PositiveMod(TruncToInt(static_cast<float>(x) * s.kx), kAnimatedIndexCount);
    // With keys 12 and 10 and a divisor of 2, 12 ^ 10 = 6 gives 3, to which the texture adds
    // 0..31.
    return PositiveMod((key ^ s.row_key) / s.divisor + a, kAnimatedIndexCount);
}
// The first sample is used as a diagonal offset for the second: a value of 40 reads the point 40
// further right and down. The wrapping helpers are there because warped coordinates may be large.
int32_t Fn6(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    const int32_t v = p.S(x, y);
    return p.S(WrapAdd(x, v), WrapAdd(y, v));
}
int32_t Fn7(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    // The band comes from the texture at four times the scale, while the mirrored samples are
    // taken at normal scale.
    return p.mirror(p.S(WrapMul(4, x), WrapMul(4, y)), x, y);
}
int32_t Fn8(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    const int32_t v = p.S(x, y);
    // The coordinates are already warped here, and Fn4 and Fn5 warp them once more while Fn3 does
    // not. None of the three calls back into Fn8, so the nesting ends there.
    switch (p.band(v)) {
        case 1: return Fn3(s, WrapSub(p.X(), x), WrapSub(p.Y(), y));
        case 2: return Fn4(s, x, WrapSub(p.Y(), y));
        case 3: return Fn5(s, WrapSub(p.X(), x), y);
        default: return v;
    }
}
int32_t Fn9(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    // The colour comes from the position alone, without the texture. A warp can push x below zero,
    // hence PositiveMod and not a plain remainder.
    return PositiveMod(x, kAnimatedIndexCount);
}
int32_t Fn10(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return PositiveMod(y, kAnimatedIndexCount);
}
int32_t Fn11(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return PositiveMod(WrapAdd(x, y), kAnimatedIndexCount);
}
int32_t Fn12(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    // Applied whatever the "Parametric" control says, on top of the general warp.
    ParametricWarp(s.warp1, x, y);
    return PositiveMod(WrapAdd(x, y), kAnimatedIndexCount);
}
int32_t Fn13(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    int32_t v = p.S(x, y);
    switch (p.band(v)) {
        // In bands 1 to 3 the coordinate itself replaces the sample, so the remainder below is
        // needed to bring it back into range.
        case 1: v = x; break;
        case 2: v = y; break;
        case 3: v = WrapAdd(x, y); break;
        default: break;
    }
    return PositiveMod(v, kAnimatedIndexCount);
}

// The index is the value of "Type I" and "Type II", so the order is fixed, and the limit of 13 in
// those controls and in WaveTypePixel must follow the length.
constexpr WaveFn kWaveFunctions[14] = {Fn0, Fn1, Fn2, Fn3, Fn4, Fn5, Fn6, Fn7, Fn8, Fn9, Fn10, Fn11, Fn12, Fn13};

// The checkerboard of PEL cells, bent about warp2's centre with "Polar Pixel".
int32_t Pixel(WaveState& s, int32_t x, int32_t y) {
    // The polar warp works on copies, so it bends the checkerboard only; the pixel functions still
    // receive the original position.
    int32_t px = x, py = y;
    if (s.polar_pixel) ParametricWarp(s.warp2, px, py);
    // With cells 10 pixels wide and high, the point (25, 5) gives 0 + 2, which is even, so it
    // takes fn_ii.
    const bool odd = ((py / s.y_pel + px / s.x_pel) & 1) != 0;
    s.last = odd ? s.fn_i(s, x, y) : s.fn_ii(s, x, y);
    return s.last;
}

// ---- edges ----

class WaveEdges final : public RingEdgePainter {
public:
    // Holds references only and is built anew in each DrawWave call, so it must not outlive that
    // call.
    WaveEdges(WaveState& s, FrameSurface& surface) : s_(s), surface_(surface) {}

    void paint(const RingBounds& r) override {
        auto pixel = [this](int32_t x, int32_t y) { return static_cast<uint8_t>(Pixel(s_, x, y)); };
        if (s_.folding > 0) {
            // The top line is row B moved left by a pixel, the right column the left one moved
            // up by a pixel.
            const FoldPeriods periods = FoldPeriodsOf(r, s_.folding);
            // The line has to be filled before PutFoldedEdges, which spreads the stored pixels
            // over the edges.
            FillFoldLine(s_.edges, *s_.ctx, s_.diffuse, r, periods, pixel);
            PutFoldedEdges(surface_, s_.edges, r, periods, FoldCopies{0, -1, 0, 1});
        } else {
            PaintMirroredEdges(surface_, s_.edges, *s_.ctx, s_.diffuse, r, pixel);
        }
    }

private:
    WaveState& s_;
    FrameSurface& surface_;
};

// ---- initialize ----

int32_t Value(const Module* m, int slot) { return LimitedValue(m->controls[slot]); }

// Runs at initialization and again after each finished picture. Callers must have checked Ready,
// since the noise pointer is used without a test.
void Setup(Module* m, WaveState& s) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    s.ctx = &ctx;
    s.pause_ms = Value(m, kSlotDuration) * 1000;
    // Adding 1 keeps this divisor above zero: a control of 0 gives 1 and 1000 gives 63.
    s.banding = Value(m, kWaveSlotBanding) / 16 + 1;
    s.diffuse = Value(m, kWaveSlotDiffuse);
    s.type_i = Value(m, kWaveSlotTypeI);
    s.type_ii = Value(m, kWaveSlotTypeII);
    s.texture_type = Value(m, kWaveSlotTextureType);
    s.folding = Value(m, kSlotSymmetry) * 2;
    s.x_noise = Value(m, kWaveSlotXDensity) * 8 + 8;
    s.y_noise = Value(m, kWaveSlotYDensity) * 8 + 8;
    // The wave divisor follows from the noise divisor: density 50 gives 408, then 408 >> 5 = 12
    // and so 13. It is never below 1.
    s.x_wave = (s.x_noise >> 5) + 1;
    s.y_wave = (s.y_noise >> 5) + 1;
    s.x_tiles = Value(m, kSlotXTiling);
    s.y_tiles = Value(m, kSlotYTiling);
    s.tile_type = Value(m, kSlotTileType);
    s.x_pel = Value(m, kWaveSlotXPelSize);
    s.y_pel = Value(m, kWaveSlotYPelSize);
    s.turbulence_type = Value(m, kWaveSlotTurbulenceType);
    s.x_max = m->width - 1;
    s.y_max = m->height - 1;
    s.parametric = Value(m, kWaveSlotParametric);
    s.polar_pixel = Value(m, kWaveSlotPolarPixel);
    const float T0 = static_cast<float>(Value(m, kWaveSlotTurbulence)) * 0.01f;
    s.fn_i = kWaveFunctions[s.type_i];
    s.fn_ii = kWaveFunctions[s.type_ii];
    s.ring = RingBounds{0, 0, s.x_max, s.y_max};
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);

    // Shared with every other Wave module of the engine: their remaining rings change too.
    WaveNoise& noise = *s.noise;
    noise.waves = ctx.rand() % 4 + 2;
    // The arguments are drawn in a fixed order, wave count first and table choice second;
    // reordering the draws changes every later random choice.
    FillWaveNoise(ctx, noise, ctx.rand() % 14);

    s.kx = UnitRandom(ctx.rand()) + 0.05f;
    s.ky = UnitRandom(ctx.rand()) + 0.05f;

    WarpParams& w = s.warp1;
    // The warp's extents stop at 2048 on larger frames, while s.x_max and s.y_max keep the full
    // size for mirroring.
    w.x_max = std::min(s.x_max, 2048);
    w.y_max = std::min(s.y_max, 2048);
    ChooseWarpShape(ctx, w);
    UseSineTables(w);
    const TurbulenceChoice turbulence = ChooseTurbulence(ctx, T0, s.turbulence_type);
    s.turbulent = turbulence.turbulent;
    // The chosen type replaces the control's value in the state for this picture only, since the
    // next Setup reads the control again.
    s.turbulence_type = turbulence.type;
    w.turbulence = turbulence.divisor;

    // Copied once warp1 is complete, so the two warps share shape and turbulence; when the draw
    // below is a multiple of 3, warp2 gets its own centre.
    s.warp2 = w;
    if (ctx.rand() % 3 == 0) {
        s.warp2.cx = PositiveMod(ctx.rand(), s.x_max);
        s.warp2.cy = PositiveMod(ctx.rand(), s.y_max);
    }
    s.divisor = ctx.rand() % 12 + 1;
}

WaveState* StateOf(const Module* m) { return static_cast<WaveState*>(m->state); }
// Both allocations must have succeeded before anything is painted or sampled.
bool Ready(const WaveState* s) { return s != nullptr && s->edges.capacity() > 0 && s->noise != nullptr; }

// ---- entry operations ----

constexpr ControlDef kWaveControls[] = {
    {.slot = kWaveSlotTypeI, .name = "Type I", .limit_lo = 0, .limit_hi = 13, .value = 9, .animatable = 0, .store_number = 0, .source = kSourceRandom},
    {.slot = kWaveSlotTypeII, .name = "Type II", .limit_lo = 0, .limit_hi = 13, .value = 7, .animatable = 0, .store_number = 1, .source = kSourceRandom},
    {.slot = kWaveSlotTextureType, .name = "Texture Type", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 2},
    {.slot = kWaveSlotXDensity, .name = "X Density", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 0, .store_number = 3},
    {.slot = kWaveSlotYDensity, .name = "Y Density", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 0, .store_number = 4},
    {.slot = kWaveSlotTurbulence, .name = "Turbulence", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = 5},
    {.slot = kWaveSlotTurbulenceType, .name = "Turbulence Type", .limit_lo = 0, .limit_hi = 5, .value = 1, .animatable = 0, .store_number = 6},
    {.slot = kWaveSlotParametric, .name = "Parametric", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 8},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 0, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 7},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 0, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 14},
    {.slot = kWaveSlotDiffuse, .name = "Diffuse", .limit_lo = 0, .limit_hi = 64, .value = 0, .animatable = 1, .store_number = 15},
    {.slot = kWaveSlotBanding, .name = "Banding", .limit_lo = 0, .limit_hi = 1000, .value = 1000, .animatable = 0, .store_number = 16},
    {.slot = kWaveSlotPolarPixel, .name = "Polar Pixel", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 17},
    {.slot = kWaveSlotXPelSize, .name = "X PEL Size", .limit_lo = 1, .limit_hi = 100, .value = 1, .animatable = 0, .store_number = 18},
    {.slot = kWaveSlotYPelSize, .name = "Y PEL Size", .limit_lo = 1, .limit_hi = 100, .value = 1, .animatable = 0, .store_number = 19},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

int32_t DefineWaveControls(Module* m) {
    DefineControls(*m, kWaveControls);
    return 0;
}

// The first Wave module of the context creates the noise tables and later ones share them. The
// edge buffers are sized by the longer side plus 2, and the result of that allocation is handed
// back to the helper.
int32_t AllocateWave(Module* m) {
    AllocateTextureState<WaveState>(*m, [m](WaveState& s) {
        EngineContext& ctx = ContextOf(*m);
        if (ctx.wave_noise == nullptr) ctx.wave_noise = std::make_shared<WaveNoise>();
        s.noise = ctx.wave_noise;
        return s.edges.allocate(std::max(m->width, m->height) + 2);
    });
    return 0;
}

int32_t InitializeWave(Module* m) {
    WaveState* s = StateOf(m);
    if (!Ready(s)) return 0;
    // Ends a running pause, so a module initialized again paints at once instead of waiting it
    // out.
    s->hold.End();
    Setup(m, *s);
    return 0;
}

void ReevaluateLive(Module* m, WaveState& s) {
    EngineContext& ctx = ContextOf(*m);
    LiveInt(ctx, m->controls[kSlotXTiling], s.x_tiles);
    LiveInt(ctx, m->controls[kSlotYTiling], s.y_tiles);
    int32_t symmetry = 0;
    // Symmetry goes through a local because folding holds twice the clamped value: 20 gives 40.
    if (LiveInt(ctx, m->controls[kSlotSymmetry], symmetry)) s.folding = std::clamp(symmetry, 0, 20) * 2;
    LiveInt(ctx, m->controls[kWaveSlotDiffuse], s.diffuse);
    // A damaged range must not reach the divisions and the noise.
    s.x_tiles = std::clamp(s.x_tiles, 1, kMaxTiling);
    s.y_tiles = std::clamp(s.y_tiles, 1, kMaxTiling);
    s.diffuse = std::clamp(s.diffuse, 0, 64);
}

int32_t DrawWave(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    WaveState* s = StateOf(m);
    if (!Ready(s) || m->surface == nullptr) return 0;
    const Tick now = ctx.now();
    // During the pause nothing is painted and the live controls are not read.
    if (s->hold.Holds(now)) return kNotDrawn;
    ReevaluateLive(m, *s);
    RingFillSetup setup;
    setup.width = m->width;
    setup.height = m->height;
    setup.x_tiles = s->x_tiles;
    setup.y_tiles = s->y_tiles;
    setup.tile_type = s->tile_type;
    setup.shrink = 2;
    setup.rings_per_frame = 2;
    WaveEdges edges(*s, *m->surface);
    // A true result means the picture is finished. The pause is started before Setup, so it uses
    // the "Duration" this picture was set up with. Setup then refills the shared noise at once,
    // even though this module's next ring waits for the pause to end.
    if (RingFill(*m->surface, s->ring, setup, edges)) {
        s->hold.Start(now, s->pause_ms);
        Setup(m, *s);
    }
    return 0;
}

// Deleting the state releases this module's share of the noise tables; the context keeps its own.
int32_t FreeWave(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

bool InspectWave(const Module* m, WaveView& out) {
    const WaveState* s = StateOf(m);
    if (!Ready(s)) return false;
    // The values are positional, so their order must match the members of WaveView.
    out = WaveView{s->type_i,      s->type_ii,    s->texture_type, s->folding,        s->banding,   s->divisor,
                   s->x_noise,     s->y_noise,    s->x_wave,       s->y_wave,          s->x_pel,      s->y_pel,
                   s->polar_pixel, s->turbulence_type, s->turbulent, s->parametric, s->warp1.turbulence};
    return true;
}

// The pointer is borrowed and may be null; the caller must not delete it.
const WaveNoise* WaveNoiseOf(const Module* m) {
    const WaveState* s = StateOf(m);
    return s != nullptr ? s->noise.get() : nullptr;
}

// Returns -1, which is never a colour index, until the module is ready. fn_i stays null until
// Setup has run, so testing it also catches a module that is allocated but not initialized.
int32_t WaveSample(Module* m, int32_t x, int32_t y) {
    const WaveState* s = StateOf(m);
    if (!Ready(s) || s->fn_i == nullptr) return -1;
    return Sample(*s, x, y);
}

// Takes a non-const module because computing a pixel writes the scratch fields of the state.
int32_t WavePixel(Module* m, int32_t x, int32_t y) {
    WaveState* s = StateOf(m);
    if (!Ready(s) || s->fn_i == nullptr) return -1;
    return Pixel(*s, x, y);
}

// Runs one pixel function by number, bypassing the checkerboard and the module's chosen types; a
// type outside 0..13 gives -1.
int32_t WaveTypePixel(Module* m, int32_t type, int32_t x, int32_t y) {
    WaveState* s = StateOf(m);
    if (!Ready(s) || s->fn_i == nullptr || type < 0 || type > 13) return -1;
    return kWaveFunctions[type](*s, x, y);
}

const ModuleOps kWaveOps = {DefineWaveControls, DrawWave, AllocateWave, InitializeWave, FreeWave, nullptr};

}  // namespace mandra

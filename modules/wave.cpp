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

struct WaveState;
using WaveFn = int32_t (*)(WaveState&, int32_t, int32_t);

struct WaveState {
    TextureHold hold;
    int32_t pauseMs = 0;
    EdgeImages edges;
    int32_t banding = 1;
    int32_t diffuse = 0;
    int32_t divisor = 1;
    int32_t typeI = 0, typeII = 0, textureType = 0;
    int32_t folding = 0;
    int32_t xNoise = 8, yNoise = 8;  // divisors of the noise texture
    int32_t xWave = 1, yWave = 1;    // divisors of the wave texture
    int32_t xTiles = 1, yTiles = 1, tileType = 0;
    int32_t last = 0, rowKey = 0;
    int32_t xPel = 1, yPel = 1;
    int32_t turbulenceType = 0;
    int32_t xMax = 0, yMax = 0;
    int32_t parametric = 0, turbulent = 0, polarPixel = 0;
    float kx = 0.05f, ky = 0.05f;
    RingBounds ring{};
    WarpParams warp1{};  // the warp of the pixel functions
    WarpParams warp2{};  // the warp of "Polar Pixel"
    WaveFn fnI = nullptr, fnII = nullptr;
    std::shared_ptr<WaveNoise> noise;
    EngineContext* ctx = nullptr;
};

// ---- noise tables ----

void FillWaveNoise(EngineContext& ctx, WaveNoise& noise, int32_t choice) {
    const float k = kWaveNoiseScale;
    auto u = [&ctx] { return UnitRandom(ctx.rand()); };
    for (int32_t i = 0; i < kNoiseLatticeSize; ++i) {
        const float fi = static_cast<float>(i);
        float v;
        switch (choice) {
            case 0: v = std::sin(fi * 0.0030679591f) * k; break;
            case 1: {
                const float s = std::sin(fi * 0.0030679591f);
                v = s * s * k;
                break;
            }
            case 2: v = fi * 0.00048828125f * k; break;
            case 3: v = (i & 1) == 0 ? (u() * 0.2f + 1.0f) * k : u() * 0.2f * k; break;
            case 4: v = static_cast<float>(i % 20) * 0.05f * k; break;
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
            case 2:
                w.a = 0.157f * fi;
                w.b = 0.314f * fi;
                w.c = 0.628f * fi;
                break;
            case 3: w.a = w.b = w.c = (i & 1) == 0 ? 0.03f * fi : -0.03f * fi; break;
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

NoiseAxis AxisOf(double v, double prime) {
    NoiseAxis a{};
    v = std::isfinite(v) ? std::fabs(v) : 0.0;
    const double i = std::trunc(v);
    const double f = v - i;
    for (int k = 0; k < 3; ++k) {
        const double w = (i + k) * 0.6180339;
        a.hash[k] = static_cast<int32_t>((w - std::trunc(w)) * prime);
    }
    a.weight[0] = 0.5 - f + f * f / 2.0;
    a.weight[1] = f + 0.5 - f * f;
    a.weight[2] = f * f / 2.0;
    return a;
}

}  // namespace

double ValueNoise3(const WaveNoise& noise, double x, double y, double z) {
    const NoiseAxis ax = AxisOf(x, 173.0), ay = AxisOf(y, 263.0), az = AxisOf(z, 337.0);
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) {
        for (int l = 0; l < 3; ++l) {
            for (int m = 0; m < 3; ++m) {
                const int32_t at = (ax.hash[j] + ay.hash[l] + az.hash[m]) & (kNoiseLatticeSize - 1);
                sum += ax.weight[j] * ay.weight[l] * az.weight[m] * noise.lattice[at];
            }
        }
    }
    return sum;
}

float CosineWaves(const WaveNoise& noise, float x, float y, float z) {
    const int32_t n = std::clamp(noise.waves, 1, kWaveVectorCount);
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const WaveVector& v = noise.vectors[i];
        sum += std::fabs(std::cos(v.b * y) + std::cos(v.c * z) + std::cos(v.a * x));
    }
    return sum / static_cast<float>(n);
}

namespace {

int32_t Sample(const WaveState& s, int32_t x, int32_t y) {
    int32_t v;
    if (s.textureType == 1) {
        const double n = ValueNoise3(*s.noise, static_cast<double>(x) / s.xNoise, static_cast<double>(y) / s.yNoise, 0.0);
        v = TruncToInt(n * 5.7e9 * 236.0);
    } else {
        const float w = CosineWaves(*s.noise, static_cast<float>(x) / static_cast<float>(s.xWave),
                                    static_cast<float>(y) / static_cast<float>(s.yWave), 0.0f);
        v = TruncToInt(w * 236.0f);
    }
    return (v & 255) % kAnimatedIndexCount;
}

// ---- pixel functions ----

struct Px {
    WaveState& s;
    void warp(int32_t& x, int32_t& y) const { ApplyWarp(s.warp1, s.parametric, s.turbulent, s.turbulenceType, x, y); }
    int32_t S(int32_t x, int32_t y) const { return Sample(s, x, y); }
    int32_t X() const { return s.xMax; }
    int32_t Y() const { return s.yMax; }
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
int32_t Fn3(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    return p.S(x, WrapSub(p.Y(), y));
}
int32_t Fn4(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return p.mirror(p.S(x, y), x, y);
}
int32_t Fn5(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    s.rowKey = PositiveMod(TruncToInt(static_cast<float>(y) * s.ky), 236);
    p.warp(x, y);
    const int32_t a = p.S(x, y) & 31;
    const int32_t key = PositiveMod(TruncToInt(static_cast<float>(x) * s.kx), 236);
    return PositiveMod((key ^ s.rowKey) / s.divisor + a, 236);
}
int32_t Fn6(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    const int32_t v = p.S(x, y);
    return p.S(WrapAdd(x, v), WrapAdd(y, v));
}
int32_t Fn7(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return p.mirror(p.S(WrapMul(4, x), WrapMul(4, y)), x, y);
}
int32_t Fn8(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    const int32_t v = p.S(x, y);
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
    return PositiveMod(x, 236);
}
int32_t Fn10(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return PositiveMod(y, 236);
}
int32_t Fn11(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    return PositiveMod(WrapAdd(x, y), 236);
}
int32_t Fn12(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    ParametricWarp(s.warp1, x, y);
    return PositiveMod(WrapAdd(x, y), 236);
}
int32_t Fn13(WaveState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    int32_t v = p.S(x, y);
    switch (p.band(v)) {
        case 1: v = x; break;
        case 2: v = y; break;
        case 3: v = WrapAdd(x, y); break;
        default: break;
    }
    return PositiveMod(v, 236);
}

constexpr WaveFn kWaveFunctions[14] = {Fn0, Fn1, Fn2, Fn3, Fn4, Fn5, Fn6, Fn7, Fn8, Fn9, Fn10, Fn11, Fn12, Fn13};

// The checkerboard of PEL cells, bent about warp2's centre with "Polar Pixel".
int32_t Pixel(WaveState& s, int32_t x, int32_t y) {
    int32_t px = x, py = y;
    if (s.polarPixel) ParametricWarp(s.warp2, px, py);
    const bool odd = ((py / s.yPel + px / s.xPel) & 1) != 0;
    s.last = odd ? s.fnI(s, x, y) : s.fnII(s, x, y);
    return s.last;
}

// ---- edges ----

class WaveEdges final : public RingEdgePainter {
public:
    WaveEdges(WaveState& s, FrameSurface& surface) : s_(s), surface_(surface) {}

    void paint(const RingBounds& r) override {
        auto pixel = [this](int32_t x, int32_t y) { return static_cast<uint8_t>(Pixel(s_, x, y)); };
        if (s_.folding > 0) {
            // The top line is row B moved left by a pixel, the right column the left one moved
            // up by a pixel.
            const FoldPeriods periods = FoldPeriodsOf(r, s_.folding);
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

void Setup(Module* m, WaveState& s) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    s.ctx = &ctx;
    s.pauseMs = Value(m, kWaveDuration) * 1000;
    s.banding = Value(m, kWaveBanding) / 16 + 1;
    s.diffuse = Value(m, kWaveDiffuse);
    s.typeI = Value(m, kWaveTypeI);
    s.typeII = Value(m, kWaveTypeII);
    s.textureType = Value(m, kWaveTextureType);
    s.folding = Value(m, kWaveSymmetry) * 2;
    s.xNoise = Value(m, kWaveXDensity) * 8 + 8;
    s.yNoise = Value(m, kWaveYDensity) * 8 + 8;
    s.xWave = (s.xNoise >> 5) + 1;
    s.yWave = (s.yNoise >> 5) + 1;
    s.xTiles = Value(m, kWaveXTiling);
    s.yTiles = Value(m, kWaveYTiling);
    s.tileType = Value(m, kWaveTileType);
    s.xPel = Value(m, kWaveXPelSize);
    s.yPel = Value(m, kWaveYPelSize);
    s.turbulenceType = Value(m, kWaveTurbulenceType);
    s.xMax = m->width - 1;
    s.yMax = m->height - 1;
    s.parametric = Value(m, kWaveParametric);
    s.polarPixel = Value(m, kWavePolarPixel);
    const float T0 = static_cast<float>(Value(m, kWaveTurbulence)) * 0.01f;
    s.fnI = kWaveFunctions[s.typeI];
    s.fnII = kWaveFunctions[s.typeII];
    s.ring = RingBounds{0, 0, s.xMax, s.yMax};
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);

    // Shared with every other Wave module of the engine: their remaining rings change too.
    WaveNoise& noise = *s.noise;
    noise.waves = ctx.rand() % 4 + 2;
    FillWaveNoise(ctx, noise, ctx.rand() % 14);

    s.kx = UnitRandom(ctx.rand()) + 0.05f;
    s.ky = UnitRandom(ctx.rand()) + 0.05f;

    WarpParams& w = s.warp1;
    w.xMax = std::min(s.xMax, 2048);
    w.yMax = std::min(s.yMax, 2048);
    ChooseWarpShape(ctx, w);
    UseSineTables(w);
    const TurbulenceChoice turbulence = ChooseTurbulence(ctx, T0, s.turbulenceType);
    s.turbulent = turbulence.turbulent;
    s.turbulenceType = turbulence.type;
    w.turbulence = turbulence.divisor;

    s.warp2 = w;
    if (ctx.rand() % 3 == 0) {
        s.warp2.cx = PositiveMod(ctx.rand(), s.xMax);
        s.warp2.cy = PositiveMod(ctx.rand(), s.yMax);
    }
    s.divisor = ctx.rand() % 12 + 1;
}

WaveState* StateOf(const Module* m) { return static_cast<WaveState*>(m->state); }
bool Ready(const WaveState* s) { return s != nullptr && s->edges.capacity() > 0 && s->noise != nullptr; }

// ---- entry operations ----

constexpr ControlDef kWaveControls[] = {
    {0, "Type I", 0, 13, 9, 0, 0, kSourceRandom},
    {1, "Type II", 0, 13, 7, 0, 1, kSourceRandom},
    {2, "Texture Type", 0, 1, 0, 0, 2},
    {3, "X Density", 0, 100, 50, 0, 3},
    {4, "Y Density", 0, 100, 50, 0, 4},
    {5, "Turbulence", 0, 100, 0, 0, 5},
    {6, "Turbulence Type", 0, 5, 1, 0, 6},
    {7, "Parametric", 0, 1, 0, 0, 8},
    {8, "Duration", 0, 1000, 30, 0, 7},
    {9, "Strength", -10, 10, 1, 0, 9},
    {10, "X Tiling", 1, 20, 1, 1, 10},
    {11, "Y Tiling", 1, 20, 1, 1, 11},
    {12, "Tile Type", 0, 5, 0, 0, 12},
    {14, "Symmetry", 0, 20, 1, 1, 14},
    {15, "Diffuse", 0, 64, 0, 1, 15},
    {16, "Banding", 0, 1000, 1000, 0, 16},
    {17, "Polar Pixel", 0, 1, 0, 0, 17},
    {18, "X PEL Size", 1, 100, 1, 0, 18},
    {19, "Y PEL Size", 1, 100, 1, 0, 19},
    {30, "Draw Start", 0, 100, 0, 0, -1},
    {31, "Draw Stop", 0, 100, 100, 0, -1},
};

int32_t DefineControls(Module* m) {
    DefineControls(*m, kWaveControls);
    return 0;
}

int32_t Allocate(Module* m) {
    AllocateTextureState<WaveState>(*m, [m](WaveState& s) {
        EngineContext& ctx = ContextOf(*m);
        if (ctx.wave_noise == nullptr) ctx.wave_noise = std::make_shared<WaveNoise>();
        s.noise = ctx.wave_noise;
        return s.edges.allocate(std::max(m->width, m->height) + 2);
    });
    return 0;
}

int32_t Initialize(Module* m) {
    WaveState* s = StateOf(m);
    if (!Ready(s)) return 0;
    s->hold.End();
    Setup(m, *s);
    return 0;
}

void ReevaluateLive(Module* m, WaveState& s) {
    EngineContext& ctx = ContextOf(*m);
    LiveInt(ctx, m->controls[kWaveXTiling], s.xTiles);
    LiveInt(ctx, m->controls[kWaveYTiling], s.yTiles);
    int32_t symmetry = 0;
    if (LiveInt(ctx, m->controls[kWaveSymmetry], symmetry)) s.folding = std::clamp(symmetry, 0, 20) * 2;
    LiveInt(ctx, m->controls[kWaveDiffuse], s.diffuse);
    // A damaged range must not reach the divisions and the noise.
    s.xTiles = std::clamp(s.xTiles, 1, kMaxTiling);
    s.yTiles = std::clamp(s.yTiles, 1, kMaxTiling);
    s.diffuse = std::clamp(s.diffuse, 0, 64);
}

int32_t Draw(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    WaveState* s = StateOf(m);
    if (!Ready(s) || m->surface == nullptr) return 0;
    const Tick now = ctx.now();
    if (s->hold.Holds(now)) return kNotDrawn;
    ReevaluateLive(m, *s);
    RingFillSetup setup;
    setup.width = m->width;
    setup.height = m->height;
    setup.xTiles = s->xTiles;
    setup.yTiles = s->yTiles;
    setup.tileType = s->tileType;
    setup.shrink = 2;
    setup.ringsPerFrame = 2;
    WaveEdges edges(*s, *m->surface);
    if (RingFill(*m->surface, s->ring, setup, edges)) {
        s->hold.Start(now, s->pauseMs);
        Setup(m, *s);
    }
    return 0;
}

int32_t Free(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

bool InspectWave(const Module* m, WaveView& out) {
    const WaveState* s = StateOf(m);
    if (!Ready(s)) return false;
    out = WaveView{s->typeI,      s->typeII,    s->textureType, s->folding,        s->banding,   s->divisor,
                   s->xNoise,     s->yNoise,    s->xWave,       s->yWave,          s->xPel,      s->yPel,
                   s->polarPixel, s->turbulenceType, s->turbulent, s->parametric, s->warp1.turbulence};
    return true;
}

const WaveNoise* WaveNoiseOf(const Module* m) {
    const WaveState* s = StateOf(m);
    return s != nullptr ? s->noise.get() : nullptr;
}

int32_t WaveSample(Module* m, int32_t x, int32_t y) {
    const WaveState* s = StateOf(m);
    if (!Ready(s) || s->fnI == nullptr) return -1;
    return Sample(*s, x, y);
}

int32_t WavePixel(Module* m, int32_t x, int32_t y) {
    WaveState* s = StateOf(m);
    if (!Ready(s) || s->fnI == nullptr) return -1;
    return Pixel(*s, x, y);
}

int32_t WaveTypePixel(Module* m, int32_t type, int32_t x, int32_t y) {
    WaveState* s = StateOf(m);
    if (!Ready(s) || s->fnI == nullptr || type < 0 || type > 13) return -1;
    return kWaveFunctions[type](*s, x, y);
}

const ModuleOps kWaveOps = {DefineControls, Draw, Allocate, Initialize, Free, nullptr};

}  // namespace mandra

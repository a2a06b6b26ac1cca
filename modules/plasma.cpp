#include "modules/plasma.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/context.h"
#include "modules/tiling.h"
#include "modules/family.h"
#include "modules/texture_maths.h"

namespace mandra {

namespace {

constexpr int32_t kStackSize = 50;  // entry 0 is never used

struct StackRect {
    int32_t x1, y1, x2, y2;
};

struct PlasmaState {
    IndexImage image;
    int32_t effect = 0;
    int32_t xMax = 0, yMax = 0;  // tile width - 1, height - 1
    int32_t w = 0, h = 0;        // tile size
    int32_t xTiles = 1, yTiles = 1, tileType = 0;
    int32_t depth = 0;
    Tick pauseEnd = 0;
    int32_t pauseMs = 0;
    int32_t stride = 0;
    int32_t updateMs = 0;
    Tick nextUpdate = 0;
    StackRect stack[kStackSize] = {};
    bool paused = false;
    float roughness = 0.5f;

    bool has_image() const { return w > 0 && h > 0 && !image.pixels.empty(); }
    uint8_t& P(int32_t x, int32_t y) { return image.pixels[static_cast<size_t>(y) * stride + x]; }
};

PlasmaState* StateOf(const Module* m) { return static_cast<PlasmaState*>(m->state); }
int32_t Value(const Module* m, int slot) { return LimitedValue(m->controls[slot]); }

void Push(PlasmaState& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Depth grows by three per halving, so only absurd sizes could run out; their leftovers
    // simply stay unset.
    if (s.depth + 1 >= kStackSize) return;
    s.stack[++s.depth] = StackRect{x1, y1, x2, y2};
}

void Set(EngineContext& ctx, PlasmaState& s, int32_t x1, int32_t y1, int32_t xm, int32_t ym, int32_t x2, int32_t y2) {
    uint8_t& mid = s.P(xm, ym);
    if (mid != 0) return;
    const float spread = static_cast<float>(std::abs(x1 - x2) + std::abs(y1 - y2));
    const float v = static_cast<float>((s.P(x1, y1) + s.P(x2, y2)) >> 1) +
                    (UnitRandom(ctx.rand()) - 0.5f) * s.roughness * spread;
    int32_t n = TruncToInt(v);
    if (n < 0) n = 5;
    if (n > 235) n = 231;
    mid = static_cast<uint8_t>(n);
}

void Subdivide(EngineContext& ctx, PlasmaState& s, const StackRect& r) {
    const int32_t x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
    if (x2 - x1 <= 1 && y2 - y1 <= 1) return;
    const int32_t xm = (x1 + x2) >> 1, ym = (y1 + y2) >> 1;
    Set(ctx, s, x1, y1, xm, y1, x2, y1);
    Set(ctx, s, x2, y1, x2, ym, x2, y2);
    Set(ctx, s, x1, y2, xm, y2, x2, y2);
    Set(ctx, s, x1, y1, x1, ym, x1, y2);
    s.P(xm, ym) = static_cast<uint8_t>((s.P(x2, y1) + s.P(x1, y1) + s.P(x2, y2) + s.P(x1, y2)) >> 2);
    Push(s, xm, y1, x2, ym);
    Push(s, x1, y1, xm, ym);
    Push(s, xm, ym, x2, y2);
    Push(s, x1, ym, xm, y2);
}

// How far the cloud is computed along the diagonal from the top-left corner on screen.
int32_t Progress(PlasmaState& s) {
    if (s.P(0, s.h - 1) == 0) return 0;
    // Bounded by the shorter side: the diagonal leaves the image there.
    const int32_t limit = std::min(s.w, s.h) - 1;
    int32_t d = 0;
    for (int32_t i = 1; i <= limit && s.P(i, s.h - 1 - i) != 0; ++i) ++d;
    return d;
}

void Setup(Module* m, PlasmaState& s) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const int32_t roughness = Value(m, kPlasmaRoughness);
    s.roughness = static_cast<float>(roughness) * 0.05f;
    if (roughness == 100) s.roughness = static_cast<float>(ctx.rand() % 60 + 20) * 0.05f;
    s.updateMs = Value(m, kPlasmaUpdateInterval) * 1000;
    s.effect = Value(m, kPlasmaEffect);
    s.pauseMs = Value(m, kPlasmaDuration) * 1000;
    s.xTiles = std::clamp(Value(m, kPlasmaXTiling), 1, kMaxTiling);
    s.yTiles = std::clamp(Value(m, kPlasmaYTiling), 1, kMaxTiling);
    s.tileType = Value(m, kPlasmaTileType);

    s.w = m->width / s.xTiles;
    s.h = m->height / s.yTiles;
    s.xMax = s.w - 1;
    s.yMax = s.h - 1;
    s.depth = 0;
    s.paused = false;
    s.image = IndexImage{};
    s.stride = 0;
    if (s.w < 1 || s.h < 1) return;  // more tiles than pixels: nothing to grow
    if (!s.image.allocate(s.w, s.h)) {
        ReportBufferFailure();
        return;
    }
    s.stride = s.image.stride();
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);
    Push(s, 0, 0, s.w - 1, s.h - 1);
    s.P(0, 0) = static_cast<uint8_t>(ctx.rand() % 236);
    s.P(0, s.h - 1) = static_cast<uint8_t>(ctx.rand() % 236);
    s.P(s.w - 1, 0) = static_cast<uint8_t>(ctx.rand() % 236);
    s.P(s.w - 1, s.h - 1) = static_cast<uint8_t>(ctx.rand() % 236);
    s.nextUpdate = ctx.now() + 500;
}

// The computed top-left part of the cloud, stretched over the tile that replication copies from:
// unmirrored in tile (1, 0) for Tile Type 1 with two or more columns, else mirrored left to right
// in tile (0, 0).
void Show(Module* m, PlasmaState& s, int32_t cw, int32_t ch) {
    FrameSurface& surface = *m->surface;
    const int32_t sourceX = ReplicationSourceX(s.xTiles, s.w, s.tileType);
    // Image rows h - ch .. h - 1 are the top ch rows of the picture; the surface takes the source
    // rectangle in top-down coordinates.
    if (s.tileType == 1) {
        surface.stretch_index_image(sourceX, 0, s.w, s.h, s.image, 0, 0, cw, ch);
    } else {
        surface.stretch_index_image(sourceX + s.w, 0, -s.w, s.h, s.image, 0, 0, cw, ch);
    }
    if (s.xTiles + s.yTiles > 2) ReplicateTiles(surface, s.xTiles, s.yTiles, s.w, s.h, s.tileType);
}

constexpr ControlDef kPlasmaControls[] = {
    {0, "Roughness", 1, 100, 10, 0, 0},
    {1, "Update Interval", 1, 30, 5, 0, 1},
    {2, "Effect", 0, 20, 0, 0, 2, kSourceRandom},
    {8, "Duration", 1, 1000, 30, 0, 3},
    {9, "Strength", -10, 10, 1, 0, 9},
    {10, "X Tiling", 1, 16, 1, 0, 10},
    {11, "Y Tiling", 1, 16, 1, 0, 11},
    {12, "Tile Type", 0, 5, 0, 0, 12},
    {30, "Draw Start", 0, 100, 0, 0, -1},
    {31, "Draw Stop", 0, 100, 100, 0, -1},
};

int32_t DefineControls(Module* m) {
    DefineControls(*m, kPlasmaControls);
    return 0;
}

int32_t Allocate(Module* m) {
    delete StateOf(m);  // a second allocate replaces the first state
    m->state = nullptr;
    auto* s = new (std::nothrow) PlasmaState();
    if (s == nullptr) ReportBufferFailure();
    m->state = s;
    return 0;
}

int32_t Initialize(Module* m) {
    PlasmaState* s = StateOf(m);
    if (s == nullptr) return 0;
    Setup(m, *s);
    return 0;
}

int32_t Draw(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    PlasmaState* s = StateOf(m);
    if (s == nullptr || !s->has_image() || m->surface == nullptr) return 0;
    const Tick now = ctx.now();
    if (s->paused) {
        if (TickAfter(now, s->pauseEnd)) s->paused = false;
        if (s->paused) return 0;
    }
    for (int step = 0; step < 512; ++step) {
        if (s->depth <= 0) break;
        const StackRect r = s->stack[s->depth--];
        Subdivide(ctx, *s, r);
    }
    const int32_t d = Progress(*s);
    const bool complete = s->depth <= 0;
    if (d <= std::min(s->w, s->h) / 8 + 2 && !complete) return 0;
    if (!TickAfter(now, s->nextUpdate)) return 0;

    int32_t cw = std::min(d, s->w), ch = std::min(d, s->h);
    if (complete) {
        PlasmaEffect(ctx, s->image, s->effect);
        cw = s->w;
        ch = s->h;
    }
    if (cw > 0 && ch > 0) Show(m, *s, cw, ch);
    if (complete) {
        Setup(m, *s);
        s->paused = true;
        s->pauseEnd = now + static_cast<Tick>(s->pauseMs);
    } else {
        s->nextUpdate = now + static_cast<Tick>(s->updateMs);
    }
    return 0;
}

int32_t Free(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

// ---- effects ----

struct Image {
    uint8_t* p;
    int32_t stride, W, H;
    uint8_t& Q(int32_t x, int32_t y) const { return p[static_cast<size_t>(y) * stride + x]; }
};

template <typename Partner>
void Checker(const Image& q, int32_t rows, int32_t lastColumn, Partner partner) {
    bool t = false;
    for (int32_t y = 0; y < rows; ++y) {
        t = !t;
        for (int32_t x = 0; x <= lastColumn; ++x) {
            t = !t;
            if (t) std::swap(q.Q(x, y), partner(x, y));
        }
    }
}

void CheckerRotate(const Image& q) {
    Checker(q, q.H, q.W >> 1, [&](int32_t x, int32_t y) -> uint8_t& { return q.Q(q.W - x, q.H - y); });
}
void CheckerAcross(const Image& q) {
    Checker(q, q.H, q.W >> 1, [&](int32_t x, int32_t y) -> uint8_t& { return q.Q(q.W - x, y); });
}
void CheckerDown(const Image& q) {
    if (q.H < 2) return;
    Checker(q, q.H >> 1, q.W - 2, [&](int32_t x, int32_t y) -> uint8_t& { return q.Q(x, q.H - y); });
}

template <typename Source>
void Fold(const Image& q, Source source) {
    for (int32_t y = 0; y < q.H; ++y) {
        for (int32_t x = 0; x < q.W; ++x) {
            if (q.Q(x, y) > 127) q.Q(x, y) = source(x, y);
        }
    }
}

}  // namespace

void PlasmaEffect(EngineContext& ctx, IndexImage& image, int32_t e) {
    if (image.width < 1 || image.height < 1 || image.pixels.empty()) return;
    const Image q{image.pixels.data(), image.stride(), image.width - 1, image.height - 1};
    if (e == 0) e = ctx.rand() % 20;
    if (e > 10) {
        Smooth3x3(q.p, q.W, q.H, q.stride);
        e -= 10;
    }
    std::vector<uint8_t> copy;
    if (e >= 4 && e <= 9) {
        try {
            copy = image.pixels;
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    const Image c{copy.data(), q.stride, q.W, q.H};
    auto foldRotate = [&] { Fold(q, [&](int32_t x, int32_t y) { return c.Q(q.W - x, q.H - y); }); };
    auto foldAcross = [&] { Fold(q, [&](int32_t x, int32_t y) { return c.Q(q.W - x, y); }); };
    auto foldDown = [&] { Fold(q, [&](int32_t x, int32_t y) { return c.Q(x, q.H - y); }); };
    switch (e) {
        case 1: CheckerRotate(q); break;
        case 2: CheckerAcross(q); break;
        case 3: CheckerDown(q); break;
        case 4: foldRotate(); break;
        case 5: foldAcross(); break;
        case 6: foldDown(); break;
        case 7: foldRotate(); CheckerRotate(q); break;
        case 8: foldAcross(); CheckerRotate(q); break;
        case 9: foldDown(); CheckerRotate(q); break;
        case 10: Smooth3x3(q.p, q.W, q.H, q.stride); break;
        default: break;
    }
}

bool InspectPlasma(const Module* m, PlasmaView& out) {
    PlasmaState* s = StateOf(m);
    if (s == nullptr) return false;
    out = PlasmaView{s->roughness, s->w, s->h, s->depth, s->paused, s->has_image() ? &s->image : nullptr};
    return true;
}

const ModuleOps kPlasmaOps = {DefineControls, Draw, Allocate, Initialize, Free, nullptr};

}  // namespace mandra

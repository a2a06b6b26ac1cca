/*
 * Grows a random cloud by midpoint subdivision in an index image the size of one tile and shows it
 * while it grows. Setup seeds the four corners and pushes the whole rectangle; DrawPlasma pops a
 * limited number of rectangles per frame, and Subdivide fills in midpoints and pushes the
 * quarters. At intervals the part finished so far is stretched over the tile and replicated. Once
 * the stack is empty, an effect is applied, the full picture is shown, and the next cloud is
 * seeded to wait out the pause. Throughout, a pixel value of 0 means not yet computed.
 */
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

// Popping one rectangle and pushing four adds three entries per halving, so 16 halvings reach 1 +
// 3 x 16 = 49, the last usable entry.
constexpr int32_t kStackSize = 50;  // entry 0 is never used

// Corners are inclusive, so neighbouring rectangles share their edge pixels.
struct StackRect {
    int32_t x1, y1, x2, y2;
};

struct PlasmaState {
    IndexImage image;
    int32_t effect = 0;
    int32_t x_max = 0, y_max = 0;  // tile width - 1, height - 1
    int32_t w = 0, h = 0;        // tile size
    int32_t x_tiles = 1, y_tiles = 1, tile_type = 0;
    // Both the number of waiting rectangles and the index of the top one; 0 means the cloud is
    // complete.
    int32_t depth = 0;
    Tick pause_end = 0;
    int32_t pause_ms = 0;
    int32_t stride = 0;
    int32_t update_ms = 0;
    Tick next_update = 0;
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

// Computes the midpoint of one edge. A non-zero pixel was already set from the neighbouring
// rectangle and must stay, or the shared edge would show a seam. The random part grows with the
// edge length: ends of 100 and 140, length 64, roughness 0.5 and a draw of 0.75 give 120 + 0.25 x
// 0.5 x 64 = 128.
void Set(EngineContext& ctx, PlasmaState& s, int32_t x1, int32_t y1, int32_t xm, int32_t ym, int32_t x2, int32_t y2) {
    uint8_t& mid = s.P(xm, ym);
    if (mid != 0) return;
    const float spread = static_cast<float>(std::abs(x1 - x2) + std::abs(y1 - y2));
    const float v = static_cast<float>((s.P(x1, y1) + s.P(x2, y2)) >> 1) +
                    (UnitRandom(ctx.rand()) - 0.5f) * s.roughness * spread;
    int32_t n = TruncToInt(v);
    // Out-of-range results land a little inside the limits: -3 becomes 5 and 236 becomes 231,
    // while 235 stays.
    if (n < 0) n = 5;
    if (n > 235) n = 231;
    mid = static_cast<uint8_t>(n);
}

void Subdivide(EngineContext& ctx, PlasmaState& s, const StackRect& r) {
    const int32_t x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
    // Neighbouring pixels have nothing between them, so this is where the subdivision ends.
    if (x2 - x1 <= 1 && y2 - y1 <= 1) return;
    const int32_t xm = (x1 + x2) >> 1, ym = (y1 + y2) >> 1;
    Set(ctx, s, x1, y1, xm, y1, x2, y1);
    Set(ctx, s, x2, y1, x2, ym, x2, y2);
    Set(ctx, s, x1, y2, xm, y2, x2, y2);
    Set(ctx, s, x1, y1, x1, ym, x1, y2);
    // The centre gets the plain corner average without a random part: 100, 120, 140 and 160 give
    // 130.
    s.P(xm, ym) = static_cast<uint8_t>((s.P(x2, y1) + s.P(x1, y1) + s.P(x2, y2) + s.P(x1, y2)) >> 2);
    // The order matters because the last one pushed is popped first. The quarter with low x and
    // high y, the top left on screen, is finished before the others, and Progress measures from
    // that corner.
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
    // Counts the unbroken run of computed pixels: if steps 1 to 40 are set and 41 is still 0, the
    // result is 40, even if later pixels are set.
    int32_t d = 0;
    for (int32_t i = 1; i <= limit && s.P(i, s.h - 1 - i) != 0; ++i) ++d;
    return d;
}

void Setup(Module* m, PlasmaState& s) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const int32_t roughness = Value(m, kPlasmaSlotRoughness);
    s.roughness = static_cast<float>(roughness) * 0.05f;
    // The top setting draws a random roughness instead, from 20 x 0.05 = 1.0 to 79 x 0.05 = 3.95.
    if (roughness == 100) s.roughness = static_cast<float>(ctx.rand() % 60 + 20) * 0.05f;
    s.update_ms = Value(m, kPlasmaSlotUpdateInterval) * 1000;
    s.effect = Value(m, kPlasmaSlotEffect);
    s.pause_ms = Value(m, kSlotDuration) * 1000;
    s.x_tiles = std::clamp(Value(m, kSlotXTiling), 1, kMaxTiling);
    s.y_tiles = std::clamp(Value(m, kSlotYTiling), 1, kMaxTiling);
    s.tile_type = Value(m, kSlotTileType);

    s.w = m->width / s.x_tiles;
    s.h = m->height / s.y_tiles;
    s.x_max = s.w - 1;
    s.y_max = s.h - 1;
    s.depth = 0;
    s.paused = false;
    // Drops the old picture before the new one is allocated; Set would take its left-over pixels
    // as already computed.
    s.image = IndexImage{};
    s.stride = 0;
    if (s.w < 1 || s.h < 1) return;  // more tiles than pixels: nothing to grow
    if (!s.image.allocate(s.w, s.h)) {
        ReportBufferFailure();
        return;
    }
    s.stride = s.image.stride();
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);
    // Subdivide reads the corners of this rectangle, so they are seeded below before any step
    // runs.
    Push(s, 0, 0, s.w - 1, s.h - 1);
    s.P(0, 0) = static_cast<uint8_t>(ctx.rand() % kAnimatedIndexCount);
    s.P(0, s.h - 1) = static_cast<uint8_t>(ctx.rand() % kAnimatedIndexCount);
    s.P(s.w - 1, 0) = static_cast<uint8_t>(ctx.rand() % kAnimatedIndexCount);
    s.P(s.w - 1, s.h - 1) = static_cast<uint8_t>(ctx.rand() % kAnimatedIndexCount);
    // Holds back the first partial picture for half a second.
    s.next_update = ctx.now() + 500;
}

// The computed top-left part of the cloud, stretched over the tile that replication copies from:
// unmirrored in tile (1, 0) for Tile Type 1 with two or more columns, else mirrored left to right
// in tile (0, 0).
void Show(Module* m, PlasmaState& s, int32_t cw, int32_t ch) {
    FrameSurface& surface = *m->surface;
    const int32_t source_x = ReplicationSourceX(s.x_tiles, s.w, s.tile_type);
    // Image rows h - ch .. h - 1 are the top ch rows of the picture; the surface takes the source
    // rectangle in top-down coordinates.
    if (s.tile_type == 1) {
        surface.stretch_index_image(source_x, 0, s.w, s.h, s.image, 0, 0, cw, ch);
    } else {
        // Starting at the right edge with a negative width draws the image from right to left,
        // which mirrors it.
        surface.stretch_index_image(source_x + s.w, 0, -s.w, s.h, s.image, 0, 0, cw, ch);
    }
    // Both counts are at least 1, so a sum above 2 means there is more than one tile to fill.
    if (s.x_tiles + s.y_tiles > 2) ReplicateTiles(surface, s.x_tiles, s.y_tiles, s.w, s.h, s.tile_type);
}

constexpr ControlDef kPlasmaControls[] = {
    {.slot = kPlasmaSlotRoughness, .name = "Roughness", .limit_lo = 1, .limit_hi = 100, .value = 10, .animatable = 0, .store_number = 0},
    {.slot = kPlasmaSlotUpdateInterval, .name = "Update Interval", .limit_lo = 1, .limit_hi = 30, .value = 5, .animatable = 0, .store_number = 1},
    {.slot = kPlasmaSlotEffect, .name = "Effect", .limit_lo = 0, .limit_hi = 20, .value = 0, .animatable = 0, .store_number = 2, .source = kSourceRandom},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 3},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 16, .value = 1, .animatable = 0, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 16, .value = 1, .animatable = 0, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

int32_t DefinePlasmaControls(Module* m) {
    DefineControls(*m, kPlasmaControls);
    return 0;
}

int32_t AllocatePlasma(Module* m) {
    delete StateOf(m);  // a second allocate replaces the first state
    m->state = nullptr;
    auto* s = new (std::nothrow) PlasmaState();
    // A failed allocation leaves a null state, which the other operations test for.
    if (s == nullptr) ReportBufferFailure();
    m->state = s;
    return 0;
}

int32_t InitializePlasma(Module* m) {
    PlasmaState* s = StateOf(m);
    if (s == nullptr) return 0;
    Setup(m, *s);
    return 0;
}

int32_t DrawPlasma(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    PlasmaState* s = StateOf(m);
    if (s == nullptr || !s->has_image() || m->surface == nullptr) return 0;
    const Tick now = ctx.now();
    // Nothing is computed during the pause. The call that finds it over goes straight on to grow
    // the next cloud.
    if (s->paused) {
        if (TickAfter(now, s->pause_end)) s->paused = false;
        if (s->paused) return 0;
    }
    // Limits the work per frame; rectangles left on the stack wait for the next call.
    for (int step = 0; step < 512; ++step) {
        if (s->depth <= 0) break;
        const StackRect r = s->stack[s->depth--];
        Subdivide(ctx, *s, r);
    }
    const int32_t d = Progress(*s);
    const bool complete = s->depth <= 0;
    // A partial picture must reach past an eighth of the shorter side: for a 640 x 480 tile, d has
    // to exceed 62. A complete cloud skips this test but still waits for next_update.
    if (d <= std::min(s->w, s->h) / 8 + 2 && !complete) return 0;
    if (!TickAfter(now, s->next_update)) return 0;

    int32_t cw = std::min(d, s->w), ch = std::min(d, s->h);
    // The effect rewrites pixels in place, so it has to wait until no subdivision will read them
    // again.
    if (complete) {
        PlasmaEffect(ctx, s->image, s->effect);
        cw = s->w;
        ch = s->h;
    }
    if (cw > 0 && ch > 0) Show(m, *s, cw, ch);
    if (complete) {
        // Setup clears paused, so the pause has to be set after it. It also rereads the duration,
        // so pause_ms is already the new value.
        Setup(m, *s);
        s->paused = true;
        s->pause_end = now + static_cast<Tick>(s->pause_ms);
    } else {
        s->next_update = now + static_cast<Tick>(s->update_ms);
    }
    return 0;
}

int32_t FreePlasma(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

// ---- effects ----

struct Image {
    uint8_t* p;
    // W and H are the last valid column and row, not sizes, so W - x mirrors x exactly.
    int32_t stride, W, H;
    uint8_t& Q(int32_t x, int32_t y) const { return p[static_cast<size_t>(y) * stride + x]; }
};

template <typename Partner>
void Checker(const Image& q, int32_t rows, int32_t last_column, Partner partner) {
    // The flag flips once per row and once per pixel and carries over between rows. With an even
    // number of columns the swapped pixels form a checkerboard; with an odd number the same
    // columns are swapped in each row. Here rows is exclusive and last_column inclusive.
    bool t = false;
    for (int32_t y = 0; y < rows; ++y) {
        t = !t;
        for (int32_t x = 0; x <= last_column; ++x) {
            t = !t;
            if (t) std::swap(q.Q(x, y), partner(x, y));
        }
    }
}

// Swaps with the point half a turn away: for W = 639 and H = 479, (1, 0) trades with (638, 479).
// The walk stops at the middle column, since going further would meet pairs again and could swap
// them back.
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

// Replaces only pixels above 127, and leaves the last row and column alone. The sources passed in
// read from an untouched copy, so a replaced pixel is never used as input for a later one.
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
    // The draw can yield 0 again, which matches no case and leaves the cloud unchanged.
    if (e == 0) e = ctx.rand() % 20;
    // Numbers above 10 mean smoothing first and then the effect ten lower: 14 smooths and runs
    // effect 4, and 20 smooths twice.
    if (e > 10) {
        Smooth3x3(q.p, q.W, q.H, q.stride);
        e -= 10;
    }
    std::vector<uint8_t> copy;
    // Only the folds need a copy. If memory runs out the effect is skipped, but smoothing already
    // done stays.
    if (e >= 4 && e <= 9) {
        try {
            copy = image.pixels;
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    const Image c{copy.data(), q.stride, q.W, q.H};
    auto fold_rotate = [&] { Fold(q, [&](int32_t x, int32_t y) { return c.Q(q.W - x, q.H - y); }); };
    auto fold_across = [&] { Fold(q, [&](int32_t x, int32_t y) { return c.Q(q.W - x, y); }); };
    auto fold_down = [&] { Fold(q, [&](int32_t x, int32_t y) { return c.Q(x, q.H - y); }); };
    switch (e) {
        case 1: CheckerRotate(q); break;
        case 2: CheckerAcross(q); break;
        case 3: CheckerDown(q); break;
        case 4: fold_rotate(); break;
        case 5: fold_across(); break;
        case 6: fold_down(); break;
        // The fold has to come first: it reads the copy made before any swapping, so the checker
        // then mixes the folded picture.
        case 7: fold_rotate(); CheckerRotate(q); break;
        case 8: fold_across(); CheckerRotate(q); break;
        case 9: fold_down(); CheckerRotate(q); break;
        case 10: Smooth3x3(q.p, q.W, q.H, q.stride); break;
        default: break;
    }
}

bool InspectPlasma(const Module* m, PlasmaView& out) {
    PlasmaState* s = StateOf(m);
    if (s == nullptr) return false;
    out = PlasmaView{s->roughness, s->w, s->h, s->depth, s->paused, s->has_image() ? s->image : IndexImage{}};
    return true;
}

const ModuleOps kPlasmaOps = {DefinePlasmaControls, DrawPlasma, AllocatePlasma, InitializePlasma, FreePlasma, nullptr};

}  // namespace mandra

/*
 * Keeps a ring of palette indices as long as the display's border and paints it as nested
 * rectangles from the edge inward. A draw call applies live control changes, rotates and modulates
 * the ring, then passes a RayEdges painter to RingFill, which calls it back for the rectangles to
 * draw. The changes to the ring add up from call to call. When RingFill reports completion, a
 * pause starts and Setup prepares the next picture. Allocation must precede initialization, and
 * initialization must precede drawing, because Setup supplies the context, bounds and colours that
 * painting uses.
 */
#include "modules/ray.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/sine_table.h"
#include "modules/tiling.h"
#include "modules/family.h"
#include "modules/texture_maths.h"

namespace mandra {

namespace {

constexpr int32_t kSpareBytes = 10;

struct RayState {
    TextureHold hold;
    int32_t pause_ms = 0;
    EdgeImages edges;
    std::vector<uint8_t> perimeter;  // n bytes and a few spare ones, zero-filled
    int32_t ray_type = 0;
    int32_t amplitude = 1;
    int32_t density = 1;
    int32_t diffuse = 0;
    int32_t folding = 0;
    int32_t n = 0;
    int32_t shift_rate = 0;
    int32_t x_tiles = 1, y_tiles = 1, tile_type = 0;
    int32_t x_max = 0, y_max = 0;
    double frequency = 1.0;
    RingBounds ring{};
    EngineContext* ctx = nullptr;
};

RayState* StateOf(const Module* m) { return static_cast<RayState*>(m->state); }
// False without state, with edge buffers that failed to allocate (their capacity stays 0), or for
// a module of zero width and height.
bool Ready(const RayState* s) { return s != nullptr && s->edges.capacity() > 0 && s->n > 0; }
int32_t Value(const Module* m, int slot) { return LimitedValue(m->controls[slot]); }

// Borrows the state and surface for one RingFill call. Width and height must be those that n was
// computed from, since paint_plain divides the perimeter by them.
class RayEdges final : public RingEdgePainter {
public:
    RayEdges(RayState& s, FrameSurface& surface, int32_t width, int32_t height)
        : s_(s), surface_(surface), width_(width), height_(height) {}

    void paint(const RingBounds& r) override {
        if (s_.folding > 0) {
            paint_folded(r);
        } else {
            paint_plain(r);
        }
    }

private:
    RayState& s_;
    FrameSurface& surface_;
    int32_t width_, height_;

    uint8_t P(int64_t i) const { return s_.perimeter[static_cast<size_t>(i % s_.n)]; }
    // Changes a copied line or edge, not the perimeter, so one frame's noise does not build up in
    // the ring.
    void noise(uint8_t* values, int32_t count) { AddNoise(*s_.ctx, values, count, 1, s_.diffuse); }

    void paint_folded(const RingBounds& r) {
        EdgeImages& e = s_.edges;
        const int32_t f = s_.folding;
        const int32_t w = RingWidth(r), h = RingHeight(r);
        // Pixels per fold: a ring from 0 to 99 with 4 folds gives 99 / 4 + 1 = 25. Both directions
        // read one shared line, so it is filled for the longer fold.
        const int32_t fold_w = (r.right - r.left) / f + 1;
        const int32_t fold_h = (r.bottom - r.top) / f + 1;
        const int32_t m = std::max(fold_w, fold_h);
        uint8_t* line = e.line.data();
        const int32_t along = r.right - r.left;
        // On a tall, narrow ring the line can outrun the bottom edge, and from there it reads w
        // bytes further on. With along = 10 and w = 11, entry 9 takes byte 9 and entry 10 takes
        // byte 21.
        for (int32_t k = 0; k <= m; ++k) line[k] = k < along ? P(k) : P(static_cast<int64_t>(k) + w);
        noise(line, m);

        uint8_t* edge = e.edge.data();
        for (int32_t k = 0; k < w; ++k) edge[k] = line[FoldIndex(k, fold_w)];
        e.put_row(surface_, r.left, r.bottom, edge, w);
        // Copies the row just put on the surface, so put_row has to come first. The left column is
        // likewise finished before it is copied to the right.
        surface_.bit_blt(r.left, r.top, w, 1, surface_, r.left, r.bottom);
        for (int32_t k = 0; k < h; ++k) edge[k] = line[FoldIndex(k, fold_h)];
        e.put_column(surface_, r.left, r.bottom, edge, h);
        surface_.bit_blt(r.right, r.top, 1, h, surface_, r.left, r.top);
    }

    // The whole perimeter squeezed onto the ring, read counter-clockwise from bottom left.
    void paint_plain(const RingBounds& r) {
        EdgeImages& e = s_.edges;
        uint8_t* edge = e.edge.data();
        const int32_t W = width_, H = height_;
        const int32_t w = RingWidth(r), h = RingHeight(r);
        // With W = 4 and H = 3 the 14 bytes are shared out as 0..3 along the bottom, 4..6 up the
        // right, 10..7 for the top read left to right and 13..11 for the left read upward.
        // Neighbouring sides therefore meet at consecutive bytes, with 13 next to 0 at the bottom
        // left.
        for (int32_t k = 0; k < W; ++k) edge[k] = P(k);
        noise(edge, W);
        e.stretch_row(surface_, r.left, r.bottom, w, edge, W);
        for (int32_t k = 0; k < W; ++k) edge[k] = P(2 * static_cast<int64_t>(W) + H - 1 - k);
        noise(edge, W);
        e.stretch_row(surface_, r.left, r.top, w, edge, W);
        for (int32_t k = 0; k < H; ++k) edge[k] = P(2 * (static_cast<int64_t>(W) + H) - 1 - k);
        noise(edge, H);
        e.stretch_column(surface_, r.left, r.bottom, h, edge, H);
        for (int32_t k = 0; k < H; ++k) edge[k] = P(static_cast<int64_t>(W) + k);
        noise(edge, H);
        e.stretch_column(surface_, r.right, r.bottom, h, edge, H);
    }
};

// Starts a new picture, both at initialization and when a fill completes. Controls are settled
// before they are read, and the perimeter is filled after the density is chosen because its ramp
// depends on it.
void Setup(Module* m, RayState& s) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    s.ctx = &ctx;
    s.frequency = Value(m, kRaySlotFrequency) + ctx.rand() % 6;
    s.amplitude = Value(m, kRaySlotAmplitude) + ctx.rand() % 6;
    s.density = Value(m, kRaySlotDensity) + ctx.rand() % 6;
    s.folding = Value(m, kRaySlotFolding) * 2;
    s.shift_rate = Value(m, kRaySlotShiftRate);
    s.ray_type = Value(m, kRaySlotType);
    s.pause_ms = Value(m, kSlotDuration) * 1000;
    s.x_tiles = Value(m, kSlotXTiling);
    s.y_tiles = Value(m, kSlotYTiling);
    s.tile_type = Value(m, kSlotTileType);
    s.diffuse = Value(m, kRaySlotDiffuse);
    s.x_max = m->width - 1;
    s.y_max = m->height - 1;
    s.ring = RingBounds{0, 0, s.x_max, s.y_max};
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);
    FillPerimeterRing(s.perimeter.data(), s.n, s.density);
}

// Lets changing controls take effect in the middle of a picture. Ray type, tile type and pause are
// left out and stay as Setup read them.
void ReevaluateLive(Module* m, RayState& s) {
    EngineContext& ctx = ContextOf(*m);
    float frequency = static_cast<float>(s.frequency);
    if (LiveReal(ctx, m->controls[kRaySlotFrequency], frequency)) s.frequency = frequency;
    LiveInt(ctx, m->controls[kRaySlotAmplitude], s.amplitude);
    LiveInt(ctx, m->controls[kRaySlotDensity], s.density);
    LiveInt(ctx, m->controls[kRaySlotFolding], s.folding);
    LiveInt(ctx, m->controls[kRaySlotShiftRate], s.shift_rate);
    LiveInt(ctx, m->controls[kSlotXTiling], s.x_tiles);
    LiveInt(ctx, m->controls[kSlotYTiling], s.y_tiles);
    LiveInt(ctx, m->controls[kRaySlotDiffuse], s.diffuse);
}

// The limits bound the controls, not the values in use: Setup adds 0 to 5 to Frequency, Amplitude
// and Density, so 200 can become 205, and doubles Folding, so 20 becomes 40.
constexpr ControlDef kRayControls[] = {
    {.slot = kRaySlotFrequency, .name = "Frequency", .limit_lo = 1, .limit_hi = 200, .value = 50, .animatable = 1, .store_number = 0},
    {.slot = kRaySlotAmplitude, .name = "Amplitude", .limit_lo = 1, .limit_hi = 200, .value = 12, .animatable = 1, .store_number = 1},
    {.slot = kRaySlotDensity, .name = "Density", .limit_lo = 1, .limit_hi = 500, .value = 1, .animatable = 0, .store_number = 2},
    {.slot = kRaySlotFolding, .name = "Folding", .limit_lo = 0, .limit_hi = 20, .value = 2, .animatable = 1, .store_number = 3},
    {.slot = kRaySlotShiftRate, .name = "Shift Rate", .limit_lo = -500, .limit_hi = 500, .value = 3, .animatable = 1, .store_number = 4},
    {.slot = kRaySlotType, .name = "Ray Type", .limit_lo = 0, .limit_hi = 3, .value = 0, .animatable = 0, .store_number = 5},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 0, .limit_hi = 1000, .value = 20, .animatable = 0, .store_number = 6},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kRaySlotDiffuse, .name = "Diffuse", .limit_lo = 0, .limit_hi = 64, .value = 0, .animatable = 1, .store_number = 14},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

int32_t DefineRayControls(Module* m) {
    DefineControls(*m, kRayControls);
    return 0;
}

int32_t AllocateRay(Module* m) {
    AllocateTextureState<RayState>(*m, [m](RayState& s) {
        s.n = 2 * (m->width + m->height);
        s.perimeter.assign(static_cast<size_t>(s.n) + kSpareBytes, 0);
        return s.edges.allocate(std::max(m->width, m->height) + 1);
    });
    return 0;
}

int32_t InitializeRay(Module* m) {
    RayState* s = StateOf(m);
    if (!Ready(s)) return 0;
    // A pause left from an earlier picture would otherwise hold back the first frame.
    s->hold.End();
    Setup(m, *s);
    return 0;
}

int32_t DrawRay(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    RayState* s = StateOf(m);
    if (!Ready(s) || m->surface == nullptr) return 0;
    const Tick now = ctx.now();
    if (s->hold.Holds(now)) return kNotDrawn;
    ReevaluateLive(m, *s);
    // Rotating first moves the colours under a wave that, for types 0, 2 and 3, is tied to ring
    // positions.
    RotatePerimeterRing(s->perimeter.data(), s->n, s->shift_rate);
    ModulatePerimeterRing(s->perimeter.data(), s->n, s->ray_type, s->amplitude, static_cast<float>(s->frequency));

    RingFillSetup setup;
    setup.width = m->width;
    setup.height = m->height;
    setup.x_tiles = std::clamp(s->x_tiles, 1, kMaxTiling);
    setup.y_tiles = std::clamp(s->y_tiles, 1, kMaxTiling);
    setup.tile_type = s->tile_type;
    RayEdges edges(*s, *m->surface, m->width, m->height);
    // True means a pass found no ring left to paint. Setup restores the outer bounds, so drawing
    // resumes at the border after the pause.
    if (RingFill(*m->surface, s->ring, setup, edges)) {
        s->hold.Start(now, s->pause_ms);
        Setup(m, *s);
    }
    return 0;
}

int32_t FreeRay(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

// With density 20 the step is 1: the bytes run 1, 2 and so on to 236, then 237 is replaced by 235
// and the step turns negative. On the way down, -1 is replaced by 0 and the climb begins again.
void FillPerimeterRing(uint8_t* ring, int32_t n, int32_t density) {
    float step = static_cast<float>(density) * 0.05f;
    float v = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        v += step;
        if (TruncToInt(v) > kAnimatedIndexCount) {
            v = 235.0f;
            step = -step;
        } else if (v < 0.0f) {
            v = 0.0f;
            step = -step;
        }
        // 236 can come out of the bounce; every byte is reduced mod 236 before it is shown.
        ring[i] = static_cast<uint8_t>(TruncToInt(v));
    }
}

void RotatePerimeterRing(uint8_t* ring, int32_t n, int32_t rate) {
    if (n <= 0) return;
    // A rate of -3 on 10 bytes becomes 7, and 7 places toward the start equal 3 toward the end. An
    // empty ring has already returned, which avoids a modulo by zero.
    const int32_t places = PositiveMod(rate, n);
    if (places != 0) std::rotate(ring, ring + places, ring + n);
}

void ModulatePerimeterRing(uint8_t* ring, int32_t n, int32_t type, int32_t amplitude, float frequency) {
    const int64_t A = amplitude;
    const float f = frequency > 0.0001f || frequency < -0.0001f ? frequency : 0.0001f;
    const SineTableArray& S = SineTable();
    int64_t k = 0;
    // Type 2 advances this many table entries per byte, so a higher frequency gives shorter waves;
    // types 0, 1 and 3 divide by f, so there it stretches them.
    const int32_t kStep = TruncToInt(f);
    for (int32_t i = 0; i < n; ++i) {
        int64_t v = ring[i];
        switch (type) {
            case 0:
                // With A = 12 this adds between 1 and 25. A byte of 230 where the sine is 0
                // becomes 243, which the remainder below turns into 7.
                v += A + int64_t{TruncToInt(std::sin(static_cast<float>(i) / f) * static_cast<float>(A))} + 1;
                break;
            case 1:
                v += A + int64_t{TruncToInt(std::sin(static_cast<float>(ring[i]) / f) * static_cast<float>(A))} + 1;
                break;
            case 2:
                v += A + ((static_cast<int64_t>(S[static_cast<size_t>(k & 2047)]) * A) >> 12) + 1;
                k += kStep;
                break;
            case 3:
                // One cycle of 2048 table steps spans f bytes: with f = 50, byte 25 reads entry
                // 1024.
                v += A +
                     int64_t{TruncToInt(static_cast<float>(S[TruncToInt(static_cast<float>(i) / f * 2048.0f) & 2047]) *
                                        6.103888e-5f * static_cast<float>(A))} +
                     1;
                break;
            default: break;
        }
        // Type 2 can pull a byte below zero: wrap it onto the indices rather than past 235.
        const int64_t r = v % kAnimatedIndexCount;
        ring[i] = static_cast<uint8_t>(r < 0 ? r + kAnimatedIndexCount : r);
    }
}

std::vector<uint8_t> RayPerimeter(const Module* m) {
    const RayState* s = StateOf(m);
    if (!Ready(s)) return {};
    return std::vector<uint8_t>(s->perimeter.begin(), s->perimeter.begin() + s->n);
}

const ModuleOps kRayOps = {DefineRayControls, DrawRay, AllocateRay, InitializeRay, FreeRay, nullptr};

}  // namespace mandra

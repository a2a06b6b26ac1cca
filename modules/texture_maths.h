// Maths shared by the texture modules (Pattern, Ray, Stain, Wave): wave tables, the two
// coordinate warps and the ring-by-ring fill with its edge output.
#pragma once
#include <array>
#include <new>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "core/control.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "core/sine_table.h"
#include "modules/tiling.h"
#include "palette/wave_generators.h"

namespace mandra {

struct EngineContext;

// Float to integer as the texture maths expect it: toward zero, and anything that does not fit
// in 32 bits (including NaN) becomes INT32_MIN.
inline int32_t TruncToInt(float f) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(f);
}
inline int32_t TruncToInt(double f) {
    if (!(f > -2147483648.0 && f < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(f);
}
// The engine's u: one draw scaled to 0..1.
inline float UnitRandom(int32_t r) { return static_cast<float>(r) * 3.0518509e-5f; }
// Remainder that is never negative, so a result can index a table or name a colour.
inline int32_t PositiveMod(int32_t v, int32_t m) {
    if (m <= 0) return 0;
    const int32_t r = v % m;
    return r < 0 ? r + m : r;
}

// 32-bit integer arithmetic that wraps around on overflow, as the pixel functions' products and
// sums do.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Division toward zero; 0 for a zero divisor, and INT32_MIN / -1 wraps to INT32_MIN.
inline int32_t WrapDiv(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return WrapSub(0, a);
    return a / b;
}

// A control's value kept inside its limits, so a damaged display cannot push a module's sizes
// and products out of range.
inline int32_t LimitedValue(const Control& c) {
    const int32_t lo = c.limit_lo < c.limit_hi ? c.limit_lo : c.limit_hi;
    const int32_t hi = c.limit_lo < c.limit_hi ? c.limit_hi : c.limit_lo;
    return c.value < lo ? lo : (c.value > hi ? hi : c.value);
}

// WaveTable, MakeTriangleTable, CopySineTable and AddSpikes come from the palette's generators.
// A rough random wave: a triangle of random slope, each entry pulled toward zero by a random
// amount, then smoothed.
void MakeRandomTable(EngineContext& ctx, WaveTable& table);

// Warp inputs of one module. columns and rows are the module's column and row tables (or the
// sine table); their lengths bound every lookup.
struct WarpParams {
    float a = 0.0f, b = 0.0f;  // ParametricWarp coefficients, each u * 1.9999 - 0.99
    float turbulence = 1.0f;   // TurbulenceWarp divisor
    int32_t cx = 0, cy = 0;    // ParametricWarp centre
    int32_t x_max = 0, y_max = 0;
    const int32_t* columns = nullptr;
    int32_t column_count = 0;
    const int32_t* rows = nullptr;
    int32_t row_count = 0;
};

// Polar folding about (cx, cy): x from the angle, y from the distance. Results lie in
// 0..x_max-1 and 0..y_max-1 (0 when that maximum is 0 or less).
void ParametricWarp(const WarpParams& p, int32_t& x, int32_t& y);
// Scales x and y by a sine of the squared distance from the middle (type 0), of the table sums
// (1, 2; 4 twice) or by the squared distance itself, reduced into 0..x_max-1 and 0..y_max-1 (3).
// Other types do nothing.
void TurbulenceWarp(const WarpParams& p, int32_t& x, int32_t& y, int32_t type);

// ParametricWarp when parametric is set, then TurbulenceWarp when turbulent is set.
inline void ApplyWarp(const WarpParams& p, int32_t parametric, int32_t turbulent, int32_t turbulence_type, int32_t& x,
                      int32_t& y) {
    if (parametric) ParametricWarp(p, x, y);
    if (turbulent) TurbulenceWarp(p, x, y, turbulence_type);
}

// The turbulence of a texture chosen at initialize from T0 ("Turbulence" x 0.01) and the
// "Turbulence Type": turbulent when T0 > 0.009; above 0.99 turbulent one time in three with a
// random T0; a type above 4 is one of 0..4 at random. divisor = (1 - T0) times the type's scale.
struct TurbulenceChoice {
    int32_t type = 0;
    int32_t turbulent = 0;
    float divisor = 1.0f;
};
TurbulenceChoice ChooseTurbulence(EngineContext& ctx, float T0, int32_t type);

// The coefficients (a, then b) and the centre (cx = r mod x_max, then cy = r mod y_max) of a
// ParametricWarp, four draws; x_max and y_max must be set.
void ChooseWarpShape(EngineContext& ctx, WarpParams& p);
// Columns and rows both refer to the sine table.
void UseSineTables(WarpParams& p);

// Rings are RingBounds (modules/tiling.h): one-pixel edges, all four coordinates inclusive.
inline bool RingEmpty(const RingBounds& r) { return r.left > r.right || r.top > r.bottom; }
inline int32_t RingWidth(const RingBounds& r) { return r.right - r.left + 1; }
inline int32_t RingHeight(const RingBounds& r) { return r.bottom - r.top + 1; }

// How a module fills its area: the whole-module ring shrinks by shrink * tiles per frame and up
// to rings_per_frame one-pixel rings of tile (0, 0) (or the first drawn tile) are drawn.
struct RingFillSetup {
    int32_t width = 0, height = 0;  // the module's size
    int32_t x_tiles = 1, y_tiles = 1, tile_type = 0;
    int32_t shrink = 3;
    int32_t rings_per_frame = 3;
};

// Draws the four edges of one ring of the source tile.
class RingEdgePainter {
public:
    virtual ~RingEdgePainter() = default;
    virtual void paint(const RingBounds& ring) = 0;
};

// One frame of the ring fill. ring is the whole-module ring, kept by the module between frames
// (start it at 0, 0, width - 1, height - 1). Returns true when the texture is complete: the
// tile ring was empty at the start of a pass; nothing more was drawn.
bool RingFill(FrameSurface& surface, RingBounds& ring, const RingFillSetup& setup, RingEdgePainter& painter);

// How a module grows its texture outward (Stain): from a segment through the centre of tile
// (0, 0) (vertical when the tile is at most as wide as high), up to rings_per_frame rings per
// frame, each one pixel larger on every side, until the ring would pass the tile's left or top
// edge. The tile size is x_max / x_tiles by y_max / y_tiles.
struct GrowFillSetup {
    int32_t x_max = 0, y_max = 0;
    int32_t x_tiles = 1, y_tiles = 1, tile_type = 0;
    int32_t rings_per_frame = 4;
};
// The ring that rings rings of growth give, in tile (0, 0).
RingBounds GrowRing(const GrowFillSetup& setup, int32_t rings);
// One frame of the outward fill; rings counts the rings drawn of the current texture. Returns
// true when the texture is complete: the ring had reached the edge before a full frame's worth
// of rings was drawn.
bool GrowFill(FrameSurface& surface, int32_t& rings, const GrowFillSetup& setup, RingEdgePainter& painter);

// Writes "Could not allocate buffers" to standard error.
void ReportBufferFailure();

// A finished texture stays on screen for its pause before the next one starts.
struct TextureHold {
    Tick until = 0;
    bool holding = false;

    void Start(Tick now, int32_t pause_ms) {
        until = now + static_cast<Tick>(pause_ms);
        holding = true;
    }
    void End() { holding = false; }
    // True while the hold lasts; the first call after it has passed ends it.
    bool Holds(Tick now) {
        if (!holding) return false;
        if (TickAfter(until, now)) return true;
        holding = false;
        return false;
    }
};

// The texture modules' allocate: a fresh State in place of any earlier one, whose buffers
// make_buffers(state) sizes for the module's area (up to 65536 pixels a side). When they cannot
// be had (false, or bad_alloc) the state keeps no buffers and the failure is reported: the
// module then draws nothing. A state that cannot be had at all is reported too.
template <class State, class MakeBuffers>
void AllocateTextureState(Module& m, MakeBuffers make_buffers) {
    delete static_cast<State*>(m.state);
    m.state = nullptr;
    auto* s = new (std::nothrow) State();
    if (s == nullptr) {
        ReportBufferFailure();
        return;
    }
    m.state = s;
    const bool sane = m.width >= 1 && m.height >= 1 && m.width <= (1 << 16) && m.height <= (1 << 16);
    bool ok = false;
    if (sane) {
        try {
            ok = make_buffers(*s);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        *s = State();
        ReportBufferFailure();
    }
}

// Index into a line of edge values for position k of an edge folded with period fold: plain
// repetition on even periods, mirrored on odd ones. fold must be at least 1.
inline int32_t FoldIndex(int32_t k, int32_t fold) {
    const int32_t period = k / fold;
    const int32_t rest = k % fold;
    return (period & 1) == 0 ? rest : fold - rest;
}

// Scratch index images for one-pixel lines and columns, sized once for the largest edge.
struct EdgeImages {
    IndexImage row;     // 1 pixel high
    IndexImage column;  // 1 pixel wide, rows 4 bytes apart, bottom-up
    std::vector<uint8_t> line;  // edge values before folding
    std::vector<uint8_t> edge;  // the values of one edge as shown

    // false when the buffers cannot be obtained.
    bool allocate(int32_t longest_edge);
    int32_t capacity() const { return capacity_; }

    // Value k of values shown at (x + k, y).
    void put_row(FrameSurface& s, int32_t x, int32_t y, const uint8_t* values, int32_t count);
    // Value k of values shown k pixels above (x, bottom).
    void put_column(FrameSurface& s, int32_t x, int32_t bottom, const uint8_t* values, int32_t count);
    // The same, stretched from count values to length pixels.
    void stretch_row(FrameSurface& s, int32_t x, int32_t y, int32_t length, const uint8_t* values, int32_t count);
    void stretch_column(FrameSurface& s, int32_t x, int32_t bottom, int32_t length, const uint8_t* values,
                        int32_t count);

private:
    int32_t capacity_ = 0;
    void load_row(const uint8_t* values, int32_t count);
    void load_column(const uint8_t* values, int32_t count);
};

// ---- Ring edges computed pixel by pixel (Pattern, Stain, Wave) ----

// Edges computed one by one, each noised, and shown mirrored top to bottom: the line shown at
// y = B holds pixel(L + k, T), the one at y = T pixel(L + k, B); column value k of the left and
// right columns is pixel(L, T + k) and pixel(R, T + k), shown at y = B - k.
template <typename PixelAt>
void PaintMirroredEdges(FrameSurface& surface, EdgeImages& e, EngineContext& ctx, int32_t diffuse,
                        const RingBounds& r, PixelAt&& pixel) {
    const int32_t w = RingWidth(r), h = RingHeight(r);
    if (w > e.capacity() || h > e.capacity()) return;
    uint8_t* edge = e.edge.data();
    for (int32_t k = 0; k < w; ++k) edge[k] = pixel(r.left + k, r.bottom);
    AddNoise(ctx, edge, w, 1, diffuse);
    e.put_row(surface, r.left, r.top, edge, w);
    for (int32_t k = 0; k < w; ++k) edge[k] = pixel(r.left + k, r.top);
    AddNoise(ctx, edge, w, 1, diffuse);
    e.put_row(surface, r.left, r.bottom, edge, w);
    for (int32_t k = 0; k < h; ++k) edge[k] = pixel(r.left, r.top + k);
    AddNoise(ctx, edge, h, 1, diffuse);
    e.put_column(surface, r.left, r.bottom, edge, h);
    for (int32_t k = 0; k < h; ++k) edge[k] = pixel(r.right, r.top + k);
    AddNoise(ctx, edge, h, 1, diffuse);
    e.put_column(surface, r.right, r.bottom, edge, h);
}

// The periods of a ring folded f times (f >= 1): fold_w along its rows, fold_h along its columns.
struct FoldPeriods {
    int32_t w = 1, h = 1, m = 1;  // m = max(w, h)
};
inline FoldPeriods FoldPeriodsOf(const RingBounds& r, int32_t f) {
    FoldPeriods p;
    p.w = (r.right - r.left) / f + 1;
    p.h = (r.bottom - r.top) / f + 1;
    p.m = p.w > p.h ? p.w : p.h;
    return p;
}

// The values a folded ring is made of, in e.line: pixel(x, T) for x = L .. R - 1, then
// pixel(R, y) for y = T .. B - 1, at most m + 1 values (zeros after a short ring's last one);
// the first m are noised.
template <typename PixelAt>
void FillFoldLine(EdgeImages& e, EngineContext& ctx, int32_t diffuse, const RingBounds& r, const FoldPeriods& p,
                  PixelAt&& pixel) {
    if (p.m + 1 > e.capacity()) return;
    uint8_t* line = e.line.data();
    for (int32_t k = 0; k <= p.m; ++k) line[k] = 0;
    int32_t count = 0;
    for (int32_t x = r.left; x < r.right && count <= p.m; ++x) line[count++] = pixel(x, r.top);
    for (int32_t y = r.top; y < r.bottom && count <= p.m; ++y) line[count++] = pixel(r.right, y);
    AddNoise(ctx, line, p.m, 1, diffuse);
}

// Where the two copied edges of a folded ring come from. The top line is row B from
// x = L + top_from_x, placed at (L + top_to_x, T); the right column is column L + right_from_x from
// row T + right_from_y, placed at (R, T).
struct FoldCopies {
    int32_t top_from_x = 0, top_to_x = 0;
    int32_t right_from_x = 0, right_from_y = 0;
};
// Outputs the folded edges of e.line: the bottom line at (L, B), the top line copied from it,
// the left column at x = L (value k at y = B - k), the right column copied from it. The order
// matters: each copy reads what was output just before.
void PutFoldedEdges(FrameSurface& surface, EdgeImages& e, const RingBounds& r, const FoldPeriods& p,
                    const FoldCopies& copies);

}  // namespace mandra

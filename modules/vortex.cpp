/*
 * Draws a ring of vertices that shrinks and twists towards a centre, filling the band between its
 * last and its present position with coloured quadrilaterals on each painted frame. The ring and
 * its settings live in one state block hung on the module, so allocation has to come before
 * initialization, and initialization before drawing. Initialization sizes the ring to reach the
 * farthest frame corner. Each draw that passes the gate then takes in the live controls, moves the
 * ring one step and paints it in every drawn tile. Once the ring has collapsed, painting stops,
 * and after the Duration has run out the draw call initializes a new ring.
 */
#include "modules/vortex.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// Owned through the module's state pointer. n is also the length of vertices, so the two may only
// change together, which is why the vertex count is read in InitializeVortex and not among the
// live controls.
struct VortexState {
    int32_t n;
    int32_t type;
    int32_t x_tiling, y_tiling, tile_type, clip_tiles;
    int32_t sides;
    int32_t checker;
    int32_t reverses;
    int32_t strip_counter;  // frames painted since the colours last changed direction
    bool reversed;          // the direction flag
    int32_t colour_offset;
    bool alive;             // some vertex was outside the centre at the last positions
    int32_t duration_ms;
    Tick end_time;
    float period, amplitude, radius, collapse, flux, flux_amplitude;
    float x_center, y_center;  // percent of the frame
    int32_t cx, cy;
    VortexVertex* vertices;  // n of them, replaced at every initialize
};

// The entries with animatable = 1 are exactly those EvaluateLiveControls reads on each drawn
// frame; the others take effect at the next InitializeVortex.
const ControlDef kVortexControls[] = {
    {.slot = kVortexSlotVertices, .name = "Vertices", .limit_lo = 2, .limit_hi = 500, .value = 60, .animatable = 0, .store_number = 0},
    {.slot = kVortexSlotSpasticity, .name = "Spasticity", .limit_lo = 1, .limit_hi = 300, .value = 300, .animatable = 1, .store_number = 1},
    {.slot = kVortexSlotAmplitude, .name = "Amplitude", .limit_lo = 1, .limit_hi = 200, .value = 20, .animatable = 1, .store_number = 2},
    {.slot = kVortexSlotReverses, .name = "Reverses", .limit_lo = 1, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
    {.slot = kVortexSlotType, .name = "Type", .limit_lo = 0, .limit_hi = 5, .value = 1, .animatable = 0, .store_number = 4},
    {.slot = kVortexSlotCollapseRate, .name = "Collapse Rate", .limit_lo = 1, .limit_hi = 50, .value = 5, .animatable = 1, .store_number = 5},
    {.slot = kVortexSlotRadiusFlux, .name = "Radius Flux", .limit_lo = 0, .limit_hi = 100, .value = 34, .animatable = 1, .store_number = 6},
    {.slot = kVortexSlotFluxAmplitude, .name = "Flux Amplitude", .limit_lo = 0, .limit_hi = 400, .value = 0, .animatable = 1, .store_number = 7},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 0, .limit_hi = 1000, .value = 20, .animatable = 0, .store_number = 3},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotClipTiles, .name = "Clip Tiles", .limit_lo = 0, .limit_hi = 1, .value = 1, .animatable = 0, .store_number = -1},
    {.slot = kVortexSlotSides, .name = "Sides", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = -1},
    {.slot = kVortexSlotChecker, .name = "Checker", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kVortexSlotXCenter, .name = "X Center", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 1, .store_number = -1},
    {.slot = kVortexSlotYCenter, .name = "Y Center", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 1, .store_number = -1},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

constexpr float kUnit = 3.051851e-5f;  // rand() * kUnit is rand() / 32767
// Turns the Amplitude control into the largest turn per frame in radians: 20 gives about 0.067,
// 200 about 0.67.
constexpr float kAmplitudeScale = 0.0033333334f;
// Turns Radius Flux into the phase step, in radians, between neighbouring vertices: 34 gives about
// 1.08.
constexpr float kFluxScale = 0.031836994f;
// The colour arithmetic of the strips works above this, so the remainder stays non-negative.
constexpr int64_t kColourBias = 100000;

VortexState* StateOf(Module* m) { return static_cast<VortexState*>(m->state); }

// Takes 64 bits so that callers can pass a sum or product that would overflow 32 bits before it is
// limited.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so those inputs are
// settled first: NaN becomes 0, the rest the nearest limit.
int32_t TruncSaturate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A remainder in 0..235 whatever the sign of v.
int32_t Mod236(int64_t v) {
    // The C++ remainder takes the sign of v: -5 leaves -5 here and is lifted to 231 below.
    const int64_t m = v % kAnimatedIndexCount;
    return static_cast<int32_t>(m < 0 ? m + kAnimatedIndexCount : m);
}

int32_t DefineVortexControls(Module* m) {
    DefineControls(*m, kVortexControls);
    return 0;
}

// The state pointer must be null or point to a VortexState, since a non-null one is reused. A
// failed allocation still returns 0; the other functions test for the null state instead.
int32_t AllocateVortex(Module* m) {
    VortexState* st = StateOf(m);
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (st != nullptr) {
        // Must come before the reset below, which clears the only pointer to the ring.
        delete[] st->vertices;
        *st = VortexState{};
        return 0;
    }
    m->state = new (std::nothrow) VortexState{};
    return 0;
}

// The random factor lies between 3 and 4, so Spasticity 300 gives a period of 3 to 4 and
// Spasticity 1 one of 900 to 1200. Subtracting from 301 keeps the result above zero up to the
// control's limit, which matters because ComputePositions divides by it.
float Period(EngineContext& ctx, float spasticity) {
    return (static_cast<float>(ctx.rand()) * kUnit + 3.0f) * (301.0f - spasticity);
}

void PlaceCentre(const Module& m, VortexState& st) {
    st.cx = TruncSaturate(static_cast<float>(m.width) * st.x_center * 0.01f);
    st.cy = TruncSaturate(static_cast<float>(m.height) * st.y_center * 0.01f);
}

// The straight edges of "Sides": corners every n / Sides vertices (the last lowered to n - 1),
// the vertices between them evenly on the chord. The edge from the last corner back to vertex 0
// stays curved.
void Straighten(VortexState& st) {
    if (st.sides == 1 || st.sides < 1) return;
    const int32_t n = st.n;
    // With n = 60 and Sides = 4 the corners are 0, 15, 30, 45 and 59. With more sides than
    // vertices this is 0, every len is 0 and the ring stays as it was, without reaching the
    // division.
    const int32_t m = n / st.sides;
    VortexVertex* v = st.vertices;
    for (int32_t g = 0; g < st.sides; ++g) {
        const int32_t start = m * g;
        if (start >= n) break;
        int32_t end = start + m;
        if (end >= n) end = n - 1;
        const int64_t len = end - start;
        for (int32_t j = 1; j < len; ++j) {
            // Weighted mean of the two corners: from 0 to 150 over len 15, step j = 5 gives 50.
            // The products need 64 bits because coordinates can reach the 32-bit limits. Only
            // vertices strictly between the corners are written, so the end corner is still intact
            // when it starts the next side.
            v[start + j].x = static_cast<int32_t>((static_cast<int64_t>(v[start].x) * (len - j) +
                                                   static_cast<int64_t>(v[end].x) * j) / len);
            v[start + j].y = static_cast<int32_t>((static_cast<int64_t>(v[start].y) * (len - j) +
                                                   static_cast<int64_t>(v[end].y) * j) / len);
        }
    }
}

// Moves the ring one frame on. The present position is kept as the previous one, straightened
// edges included, so the new strips join the last ones without gaps.
void ComputePositions(VortexState& st) {
    st.alive = false;
    for (int32_t i = st.n - 1; i >= 0; --i) {
        VortexVertex& v = st.vertices[i];
        v.prev_x = v.x;
        v.prev_y = v.y;
        // The ripple depends on the vertex index, so some vertices can reach the centre before
        // others; vertex 0 always has the plain radius.
        float r = std::sin(static_cast<float>(i) * st.flux) * st.flux_amplitude + st.radius;
        if (r >= 0.0f) {
            st.alive = true;
        } else {
            // A vertex whose radius has run below zero sits on the centre instead of coming out on
            // the opposite side. When this holds for all vertices, alive stays false.
            r = 0.0f;
        }
        v.x = Clamp(static_cast<int64_t>(TruncSaturate(std::sin(v.angle) * r)) + st.cx, INT32_MIN, INT32_MAX);
        v.y = Clamp(static_cast<int64_t>(TruncSaturate(std::cos(v.angle) * r)) + st.cy, INT32_MIN, INT32_MAX);
    }
    // The smaller radius and the turn below take effect at the next call, as the positions are
    // already set.
    st.radius -= st.collapse;
    // Every vertex gets the same turn, so their spacing is kept. The turn swings between plus and
    // minus amplitude as the radius shrinks; a short period makes it change sign within a few
    // frames.
    const float turn = std::sin(st.radius / st.period) * st.amplitude;
    for (int32_t i = 0; i < st.n; ++i) st.vertices[i].angle += turn;
    Straighten(st);
}

// Also called by DrawVortex to start the next ring, so it must cope with a state that already
// holds vertices.
int32_t InitializeVortex(Module* m) {
    VortexState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // The controls are clamped at load; a value outside the limits here would overrun the ring.
    st->n = Clamp(c[kVortexSlotVertices].value, kVortexMinVertices, kVortexMaxVertices);
    st->period = Period(ctx, static_cast<float>(c[kVortexSlotSpasticity].value));
    st->amplitude = static_cast<float>(c[kVortexSlotAmplitude].value) * kAmplitudeScale;
    st->reverses = c[kVortexSlotReverses].value;
    st->type = c[kVortexSlotType].value;
    st->collapse = static_cast<float>(ctx.rand()) * kUnit + static_cast<float>(c[kVortexSlotCollapseRate].value);
    st->flux = static_cast<float>(c[kVortexSlotRadiusFlux].value) * kFluxScale;
    st->flux_amplitude =
        static_cast<float>(ctx.rand()) * kUnit + static_cast<float>(c[kVortexSlotFluxAmplitude].value);
    // Widened before the multiplication, so a huge number of seconds is capped rather than
    // overflowing.
    st->duration_ms = Clamp(static_cast<int64_t>(c[kSlotDuration].value) * 1000, 0, INT32_MAX);
    st->x_tiling = c[kSlotXTiling].value;
    st->y_tiling = c[kSlotYTiling].value;
    st->tile_type = c[kSlotTileType].value;
    st->clip_tiles = c[kSlotClipTiles].value;
    st->sides = Clamp(c[kVortexSlotSides].value, 1, kVortexMaxSides);
    st->checker = c[kVortexSlotChecker].value;
    st->x_center = static_cast<float>(c[kVortexSlotXCenter].value);
    st->y_center = static_cast<float>(c[kVortexSlotYCenter].value);
    PlaceCentre(*m, *st);

    double far = 0.0;
    const double corners[4][2] = {{0, 0}, {static_cast<double>(m->width), 0}, {0, static_cast<double>(m->height)},
                                  {static_cast<double>(m->width), static_cast<double>(m->height)}};
    // The farthest corner from the centre: for a 640 by 480 frame centred at (320, 240) the radius
    // starts at 400.
    for (const auto& k : corners) far = std::max(far, std::hypot(k[0] - st->cx, k[1] - st->cy));
    st->radius = static_cast<float>(far);

    delete[] st->vertices;
    st->vertices = new (std::nothrow) VortexVertex[st->n];
    // With no ring DrawVortex skips the painting, and tries the allocation again when it next
    // restarts the module.
    if (st->vertices == nullptr) {
        st->alive = false;
        return 0;
    }
    float angle = 0.0f;
    const float spread = 6.283184f / static_cast<float>(st->n);
    for (int32_t i = st->n - 1; i >= 0; --i) {
        st->vertices[i] = VortexVertex{st->cx, st->cy, st->cx, st->cy, VortexColourNumber(st->type, i, st->n), angle};
        angle += spread;
    }
    st->strip_counter = 0;
    st->reversed = false;
    // Puts the first real ring into x and y. Without this step the first painted frame would take
    // the centre as the previous position and fill the whole figure instead of a thin band.
    ComputePositions(*st);
    st->colour_offset = 1;
    st->alive = true;
    return 0;
}

// Scaled controls go through v and change the state only when the call reports true. Spasticity
// and Flux Amplitude then draw a new random part each time, whereas a live Collapse Rate is used
// without the random fraction that InitializeVortex adds.
void EvaluateLiveControls(EngineContext& ctx, Module* m, VortexState& st) {
    Control* c = m->controls;
    float v = 0.0f;
    if (LiveReal(ctx, c[kVortexSlotSpasticity], v)) st.period = Period(ctx, v);
    if (LiveReal(ctx, c[kVortexSlotAmplitude], v)) st.amplitude = v * kAmplitudeScale;
    LiveReal(ctx, c[kVortexSlotCollapseRate], st.collapse);
    if (LiveReal(ctx, c[kVortexSlotRadiusFlux], v)) st.flux = v * kFluxScale;
    if (LiveReal(ctx, c[kVortexSlotFluxAmplitude], v)) st.flux_amplitude = static_cast<float>(ctx.rand()) * kUnit + v;
    LiveInt(ctx, c[kSlotXTiling], st.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st.y_tiling);
    // Limited again because Straighten divides by it.
    if (LiveInt(ctx, c[kVortexSlotSides], st.sides)) st.sides = std::clamp(st.sides, 1, kVortexMaxSides);
    LiveReal(ctx, c[kVortexSlotXCenter], st.x_center);
    LiveReal(ctx, c[kVortexSlotYCenter], st.y_center);
}

// The strips of one frame: strip i fills the quadrilateral swept by the edge from vertex i - 1
// to vertex i (i mod n, closing the ring), in every drawn tile.
void Paint(const Module& m, VortexState& st) {
    FrameSurface* surface = m.surface;
    if (surface == nullptr) return;
    // Strips are filled without an outline, so neighbouring ones meet directly.
    surface->select_pen(Pen::Null());
    const TileGrid grid = MakeTileGrid(m.width, m.height, st.x_tiling, st.y_tiling, st.tile_type);
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        if (st.clip_tiles != 0) ClipToTile(*surface, c, r, grid);
        for (int32_t i = 1; i <= st.n; ++i) {
            // With Reverses = 3, three frames are painted in one direction and the fourth flips
            // it. The test succeeds at the first strip of the first tile, and the reset keeps it
            // from flipping again in the same frame, so all tiles agree.
            if (st.strip_counter == st.reverses && st.reverses < kVortexNeverReverse) {
                st.strip_counter = 0;
                st.reversed = !st.reversed;
            }
            // Skips every other strip, and the other half on the next frame as the counter moves
            // on: at counter 0 strips 2, 4, 6 are filled, at counter 1 strips 1, 3, 5.
            if (st.checker != 0 && ((st.strip_counter + i - 1) & 1) == 0) continue;
            const VortexVertex& a = st.vertices[i - 1];
            const VortexVertex& b = st.vertices[i % st.n];
            // The offset grows by one per frame, so the colour index steps down in the forward
            // direction and up in the reversed one. For vertex colour 10 and offset 5 the results
            // are 157 forward and 187 reversed.
            const int32_t colour = st.reversed ? Mod236(a.colour + kColourBias + st.colour_offset)
                                               : Mod236(kColourBias - a.colour - st.colour_offset);
            surface->select_brush(Brush::Solid(Colour::Index(colour)));
            // The corners run round the outline, along the new edge and back along the old one;
            // swapping the last two would cross the sides.
            const Point quad[4] = {
                PlaceInTile(ScaleToTile(Point{a.x, a.y}, grid), c, r, grid),
                PlaceInTile(ScaleToTile(Point{b.x, b.y}, grid), c, r, grid),
                PlaceInTile(ScaleToTile(Point{b.prev_x, b.prev_y}, grid), c, r, grid),
                PlaceInTile(ScaleToTile(Point{a.prev_x, a.prev_y}, grid), c, r, grid),
            };
            surface->polygon(quad, 4);
            surface->select_brush(Brush::Null());
        }
        surface->reset_clip();
    });
    // Both counters move once per frame, after the tiles, so that every tile shows the same
    // colours.
    st.strip_counter += 1;
    st.colour_offset += 1;
    surface->select_pen(Pen::StockBlack());
}

int32_t DrawVortex(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    // A closed gate returns before anything moves, so the ring holds its position and no restart
    // takes place.
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    VortexState* st = StateOf(m);
    if (st == nullptr) return 0;

    EvaluateLiveControls(ctx, m, *st);
    PlaceCentre(*m, *st);
    // alive still describes the previous step here, so the frame in which the last vertices reach
    // the centre is painted too and closes the remaining hole.
    if (st->alive && st->vertices != nullptr) {
        ComputePositions(*st);
        Paint(*m, *st);
        // Pushed on at every painted frame, so Duration measures the pause after the last painted
        // one, not the life of the ring.
        st->end_time = ctx.now() + static_cast<Tick>(st->duration_ms);
    }
    if (DurationPassed(ctx.now(), st->end_time)) InitializeVortex(m);
    return 0;
}

int32_t FreeVortex(Module* m) {
    VortexState* st = StateOf(m);
    if (st == nullptr) return 0;
    delete[] st->vertices;
    delete st;
    // AllocateVortex reuses any non-null state, so a pointer left here would be used after its
    // release.
    m->state = nullptr;
    return 0;
}

}  // namespace

// Only odd vertices depend on the type; even ones keep their index. For i = 3 and n = 60, types 1
// to 5 give 57, 23, 9, 1 and 6. Any other type gives 3.
int32_t VortexColourNumber(int32_t type, int32_t i, int32_t n) {
    int64_t number = i;
    if ((i & 1) != 0) {
        switch (type) {
            case 1: number = static_cast<int64_t>(n) - i; break;
            case 2: number = static_cast<int64_t>(i) + 20; break;
            case 3: number = static_cast<int64_t>(i) * i; break;
            case 4: number = i / 2; break;
            case 5: number = static_cast<int64_t>(i) * 2; break;
            default: break;
        }
    }
    return Mod236(number);
}

// Copies the state out, so the view stays valid after the module is freed. Without a state out is
// left untouched, and without a ring its vertices keep their earlier contents.
bool InspectVortex(const Module* m, VortexView& out) {
    const auto* st = static_cast<const VortexState*>(m->state);
    if (st == nullptr) return false;
    out.n = st->n;
    out.sides = st->sides;
    out.strip_counter = st->strip_counter;
    out.reversed = st->reversed;
    out.colour_offset = st->colour_offset;
    out.alive = st->alive;
    out.end_time = st->end_time;
    out.radius = st->radius;
    out.collapse = st->collapse;
    out.cx = st->cx;
    out.cy = st->cy;
    if (st->vertices != nullptr) out.vertices.assign(st->vertices, st->vertices + st->n);
    return true;
}

const ModuleOps kVortexOps = {DefineVortexControls, DrawVortex, AllocateVortex, InitializeVortex, FreeVortex, nullptr};

}  // namespace mandra

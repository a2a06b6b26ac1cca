/*
 * Bounces a set of vertices around the frame and draws the polygon they form as rotated, scaled
 * and tiled copies. Allocation makes zeroed state, initialization fills it from the controls, and
 * each draw that passes the gate refreshes the live controls, advances the colour, paints, then
 * moves the vertices. When the duration has passed, the draw calls initialization itself, so a new
 * polygon starts in the same state block.
 */
#include "modules/polygon.h"

#include <algorithm>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

struct PolygonState {
    // Pivot of the rotated copies, set from the frame size on initialization and not by the live
    // controls.
    Point centre;
    int32_t tile_width, tile_height;
    int32_t colour_step;
    // Count of entries in use in both arrays below, held to 2..20 by InitializePolygon.
    int32_t vertex_count;
    int32_t speed;
    int32_t symmetry, sweep;
    int32_t colour;
    int32_t x_tiling, y_tiling, tile_type;
    // Positions are in frame pixels, before any rotation or tiling; each direction component is 1
    // or -1 once initialized.
    Point vertices[kPolygonMaxVertices], directions[kPolygonMaxVertices];
    Tick end_time;
    int32_t outline;
};

const ControlDef kPolygonControls[] = {
    {.slot = kPolygonSlotVertices, .name = "Vertices", .limit_lo = 2, .limit_hi = 20, .value = 3, .animatable = 0, .store_number = 0},
    {.slot = kPolygonSlotSpeed, .name = "Speed", .limit_lo = 1, .limit_hi = 320, .value = 4, .animatable = 1, .store_number = 2},
    {.slot = kPolygonSlotOutline, .name = "Outline", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 3},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 8},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 4},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 5},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 6},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 50, .value = 10, .animatable = 1, .store_number = 1},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

PolygonState* StateOf(Module* m) { return static_cast<PolygonState*>(m->state); }

int32_t DefinePolygonControls(Module* m) {
    DefineControls(*m, kPolygonControls);
    return 0;
}

// Existing state is reset in place, so repeated calls neither leak nor move the block.
int32_t AllocatePolygon(Module* m) {
    if (m->state != nullptr) {
        *StateOf(m) = PolygonState{};
        return 0;
    }
    // A failed allocation leaves null and still returns 0; initialization and drawing test for it.
    m->state = new (std::nothrow) PolygonState{};
    return 0;
}

void TileSize(const Module& m, PolygonState& st) {
    const TileGrid grid = MakeTileGrid(m.width, m.height, st.x_tiling, st.y_tiling, st.tile_type);
    st.tile_width = grid.tile_width;
    st.tile_height = grid.tile_height;
}

int32_t InitializePolygon(Module* m) {
    PolygonState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    // Runs before the values are copied below, so the state takes the settled ones.
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // The upper bound keeps every loop over the vertices inside the fixed arrays of 20.
    st->vertex_count = std::clamp(c[kPolygonSlotVertices].value, 2, kPolygonMaxVertices);
    // Caps the starting speed only: a control value of 320 starts at 100.
    st->speed = std::min(c[kPolygonSlotSpeed].value, kPolygonMaxStartSpeed);
    // A two-point polygon is a line: it needs the outline to show at all.
    st->outline = st->vertex_count == 2 ? 1 : c[kPolygonSlotOutline].value;
    st->x_tiling = std::max(c[kSlotXTiling].value, 1);
    st->y_tiling = std::max(c[kSlotYTiling].value, 1);
    st->tile_type = c[kSlotTileType].value;
    st->symmetry = c[kSlotSymmetry].value;
    st->sweep = c[kSlotSweep].value;
    st->colour = 1;
    st->colour_step = 1;
    st->centre = FrameCentre(m->width, m->height);
    // Needs the tilings and tile type stored above.
    TileSize(*m, *st);

    // Vertices start inside the first tile; one narrower than a pixel leaves them at 0.
    const int32_t tw = std::max(st->tile_width, 1);
    const int32_t th = std::max(st->tile_height, 1);
    for (int32_t i = st->vertex_count - 1; i >= 0; --i) {
        // With a tile 160 wide the remainder stays below 160, so all vertices begin close together
        // and spread out as they move.
        st->vertices[i].x = ctx.rand() % tw;
        st->vertices[i].y = ctx.rand() % th;
        // An odd number gives -1 and an even one 1, so no axis starts without a direction.
        st->directions[i].x = (ctx.rand() % 2 == 1) ? -1 : 1;
        st->directions[i].y = (ctx.rand() % 2 == 1) ? -1 : 1;
    }
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    return 0;
}

// Covers the five controls marked animatable in the table. The vertex count, outline, tile type
// and duration keep their values until the next initialization. The tile size is derived again
// because either tiling may have changed.
void EvaluateLiveControls(EngineContext& ctx, Module* m, PolygonState& st) {
    Control* c = m->controls;
    LiveInt(ctx, c[kPolygonSlotSpeed], st.speed);
    LiveInt(ctx, c[kSlotXTiling], st.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], st.symmetry);
    LiveInt(ctx, c[kSlotSweep], st.sweep);
    TileSize(*m, st);
}

// The caller must have checked that the surface exists. Vertices are turned about the frame centre
// first and scaled into a tile afterwards, so each tile shows the whole symmetric figure in small.
// The work grows with copies times tiles, and the stored vertices are left unrotated.
void DrawCopies(const Module& m, const PolygonState& st) {
    FrameSurface& s = *m.surface;
    const TileGrid grid = MakeTileGrid(m.width, m.height, st.x_tiling, st.y_tiling, st.tile_type);
    const SymmetricCopies copies(st.symmetry, st.sweep, st.centre);
    const int n = st.vertex_count;
    for (int32_t k = 0; k < copies.count; ++k) {
        Point turned[kPolygonMaxVertices];
        copies.Rotate(k, st.vertices, turned, n);
        Point scaled[kPolygonMaxVertices];
        // Scaling does not depend on the column or row, so it is done once per copy, outside the
        // tile loop.
        for (int i = 0; i < n; ++i) scaled[i] = ScaleToTile(turned[i], grid);
        ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
            Point placed[kPolygonMaxVertices];
            for (int i = 0; i < n; ++i) placed[i] = PlaceInTile(scaled[i], c, r, grid);
            s.polygon(placed, n);
        });
    }
}

// A step is taken when it lands within 0..limit, else the direction turns.
void MoveAxis(int32_t& pos, int32_t& dir, int32_t speed, int32_t limit) {
    // The 64-bit sum cannot overflow for a direction of 1 or -1. At 318 with speed 4 and limit
    // 320, the step would reach 322, so the position stays at 318 and the direction turns; the
    // next call moves to 314.
    const int64_t next = static_cast<int64_t>(pos) + static_cast<int64_t>(dir) * speed;
    if (next >= 0 && next <= limit) {
        pos = static_cast<int32_t>(next);
    } else {
        dir = -dir;
    }
}

// A closed gate returns before anything changes, so colour and vertices advance only on calls that
// pass it.
int32_t DrawPolygon(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    PolygonState* st = StateOf(m);
    if (st == nullptr) return 0;

    EvaluateLiveControls(ctx, m, *st);
    CycleBouncing(st->colour, st->colour_step);
    if (m->surface != nullptr) {
        FrameSurface& s = *m->surface;
        // The outline index falls as the fill index rises: fill 10 pairs with kTopColour - 10.
        s.select_pen(st->outline != 0 ? Pen::Solid(1, Colour::Index(kTopColour - st->colour)) : Pen::Null());
        s.select_brush(Brush::Solid(Colour::Index(st->colour)));
        DrawCopies(*m, *st);
        // Leaves the surface with a stock brush and a null pen; without an outline the pen is null
        // already.
        s.select_brush(Brush::StockBlack());
        if (st->outline != 0) s.select_pen(Pen::Null());
    }
    // Movement goes on even without a surface, and both frame edges count as inside.
    for (int32_t i = 0; i < st->vertex_count; ++i) {
        MoveAxis(st->vertices[i].x, st->directions[i].x, st->speed, m->width);
        MoveAxis(st->vertices[i].y, st->directions[i].y, st->speed, m->height);
    }
    // Tested last, so the old polygon is drawn once more before its state is overwritten.
    if (DurationPassed(ctx.now(), st->end_time)) InitializePolygon(m);
    return 0;
}

int32_t FreePolygon(Module* m) {
    // Deleting null does nothing, and clearing the pointer makes a second call harmless.
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

bool InspectPolygon(const Module* m, PolygonView& out) {
    const auto* st = static_cast<const PolygonState*>(m->state);
    if (st == nullptr) return false;
    out.tile_width = st->tile_width;
    out.tile_height = st->tile_height;
    out.vertex_count = st->vertex_count;
    out.speed = st->speed;
    out.colour = st->colour;
    // Copies all 20 entries, including those past the vertex count.
    std::copy(std::begin(st->vertices), std::end(st->vertices), out.vertices);
    out.end_time = st->end_time;
    out.outline = st->outline;
    return true;
}

// Filled by position, so the order must follow the members of ModuleOps.
const ModuleOps kPolygonOps = {DefinePolygonControls, DrawPolygon, AllocatePolygon, InitializePolygon, FreePolygon,
                               nullptr};

}  // namespace mandra

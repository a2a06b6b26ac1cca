/*
 * Moves a set of bouncing points one step per frame, draws curves through them and later paints
 * the same curves black, which leaves a trail of limited length. InitializeBezier gives two point
 * sets the same start: DrawBezier steps the first with the live parameters and stores those in the
 * ring, and EraseStep steps the second with the records the ring hands back. The sets stay in step
 * only while each record is replayed once, in order, and with the same point count and limits.
 * When the duration has passed, the trail is flushed and a new run begins.
 */
#include "modules/bezier.h"

#include <algorithm>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// One run's state, reached through the module's state pointer. Drawing and erasing share limits,
// point_count, curve_count and clip_tiles, which are not in the record, so changing one in mid-run
// would make the eraser miss what was drawn.
struct BezierState {
    int32_t curve_count;  // "Beziers" at initialization
    int32_t point_count;  // 2 * curve_count + 4
    BounceLimits limits;  // Width + 40 beyond each edge (Width as at initialization)
    int32_t colour, colour_step;
    int32_t clip_tiles;
    Point points[kBezierPointSlots], velocities[kBezierPointSlots];
    Point erase_points[kBezierPointSlots], erase_velocities[kBezierPointSlots];
    Tick end_time;
    BezierParameters parameters;                               // the current record
    ParameterRing<BezierParameters, kBezierRingSize> ring;     // trail_frames = "Trail Length" * 3
};

// The top of Trail Length gives 100 * 3 = 300 frames, exactly kBezierRingSize, and the top of
// Beziers equals kBezierMaxCurves, so raising either limit means raising its constant too.
const ControlDef kBezierControls[] = {
    {.slot = kBezierSlotBeziers, .name = "Beziers", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 0, .store_number = 0},
    {.slot = kBezierSlotTrailLength, .name = "Trail Length", .limit_lo = 1, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = 2},
    {.slot = kBezierSlotWidth, .name = "Width", .limit_lo = 1, .limit_hi = 200, .value = 12, .animatable = 1, .store_number = 3},
    {.slot = kBezierSlotSpeed, .name = "Speed", .limit_lo = 1, .limit_hi = 320, .value = 4, .animatable = 1, .store_number = 4},
    {.slot = kBezierSlotXCenter, .name = "X Center", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 1, .store_number = -1},
    {.slot = kBezierSlotYCenter, .name = "Y Center", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 1, .store_number = -1},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 5},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 6},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 7},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 8},
    {.slot = kSlotClipTiles, .name = "Clip Tiles", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 32, .value = 10, .animatable = 1, .store_number = 1},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

BezierState* StateOf(Module* m) { return static_cast<BezierState*>(m->state); }

int32_t DefineBezierControls(Module* m) {
    DefineControls(*m, kBezierControls);
    return 0;
}

// The curves of one point set in every drawn tile of the record's grid. Without a surface (a
// module copy run without a frame) the points still move, but nothing is placed.
void DrawCurves(FrameSurface* surface, const BezierState& st, const Point* pts, const TileGrid& grid) {
    if (surface == nullptr) return;
    // The step of 2 makes neighbouring curves share two points: with curve_count 3 they use points
    // 0 to 3 and 2 to 5. The highest index read is at most curve_count + 2, which stays below
    // point_count.
    for (int32_t k = 0; k < st.curve_count; k += 2) {
        Point scaled[4];
        for (int i = 0; i < 4; ++i) scaled[i] = ScaleToTile(pts[k + i], grid);
        ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
            Point placed[4];
            for (int i = 0; i < 4; ++i) placed[i] = PlaceInTile(scaled[i], c, r, grid);
            if (st.clip_tiles != 0) ClipToTile(*surface, c, r, grid);
            surface->poly_bezier(placed, 4);
            // Dropped after each tile, so that a clip set for one tile does not outlast the curve
            // it was meant for.
            surface->reset_clip();
        });
    }
}

// Takes its geometry from p, not from st.parameters, because the eraser passes an old record whose
// tiling, symmetry and centre may differ from the current ones.
void DrawSet(FrameSurface* surface, const Module& m, const BezierState& st, const Point* pts,
             const BezierParameters& p) {
    const TileGrid grid = MakeTileGrid(m.width, m.height, p.x_tiling, p.y_tiling, p.tile_type);
    if (p.symmetry <= 1) {
        DrawCurves(surface, st, pts, grid);
        return;
    }
    const SymmetricCopies copies(p.symmetry, p.sweep, SymmetryCentre(p.x_center, p.y_center, m.width, m.height));
    Point turned[kBezierPointSlots];
    for (int32_t k = 0; k < copies.count; ++k) {
        // Each copy is turned from the untouched pts, so rounding does not build up from one copy
        // to the next.
        copies.Rotate(k, pts, turned, st.point_count);
        DrawCurves(surface, st, turned, grid);
    }
}

// The eraser's step: replays the motion of the frame recorded in r and draws it in black.
void EraseStep(Module* m, BezierState& st, const BezierParameters& r) {
    // Moves before drawing, as DrawBezier does, and with the speed of the recorded frame, so the
    // points land where they were drawn. The move happens even without a surface, which keeps the
    // eraser in step.
    MovePoints(st.erase_points, st.erase_velocities, st.point_count, r.speed, st.limits);
    if (m->surface != nullptr) m->surface->select_pen(Pen::Solid(r.width, Colour::Black()));
    DrawSet(m->surface, *m, st, st.erase_points, r);
    if (m->surface != nullptr) m->surface->select_pen(Pen::StockBlack());
}

// Must run before the points, the ring or the state are reset, because they alone tell where the
// old curves lie.
void FlushTrail(Module* m, BezierState& st) {
    st.ring.Flush(ContextOf(*m), [&](const BezierParameters& r) { EraseStep(m, st, r); });
}

// Takes 64 bits so that callers can multiply or add before the range check: a trail length of
// 1,000,000,000 times 3 comes out as INT32_MAX instead of wrapping.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

int32_t AllocateBezier(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state != nullptr) {
        *StateOf(m) = BezierState{};
        return 0;
    }
    // A failed allocation leaves state null and still returns 0; initialize, draw and free test
    // for null and then do nothing.
    m->state = new (std::nothrow) BezierState{};
    return 0;
}

int32_t InitializeBezier(Module* m) {
    BezierState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // The controls are clamped at load; a value outside the limits here would overrun the points.
    st->curve_count = Clamp(c[kBezierSlotBeziers].value, 1, kBezierMaxCurves);
    const int32_t trail_frames = Clamp(static_cast<int64_t>(c[kBezierSlotTrailLength].value) * 3, 0, INT32_MAX);
    st->parameters = BezierParameters{c[kSlotSymmetry].value, c[kSlotSweep].value,   c[kSlotXTiling].value,
                                      c[kSlotYTiling].value,  c[kBezierSlotWidth].value, c[kBezierSlotSpeed].value,
                                      c[kSlotTileType].value, c[kBezierSlotXCenter].value,
                                      c[kBezierSlotYCenter].value};
    st->clip_tiles = c[kSlotClipTiles].value;
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    // One curve gives 6 points and the maximum of 20 gives 44, well inside the 210 slots.
    // ScatterPoints and the copies below use this as their length, so it has to be set first.
    st->point_count = 2 * st->curve_count + 4;

    // Points may travel Width + 40 pixels beyond each edge, so wide curves leave and come back.
    const int64_t margin = static_cast<int64_t>(st->parameters.width) + 40;
    auto limit = [](int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); };
    // With width 12 the margin is 52, so a module 640 wide lets x run from -52 to 692. Later live
    // changes of the width leave these limits alone.
    st->limits = BounceLimits{limit(-margin), limit(m->width + margin), limit(-margin), limit(m->height + margin)};
    ScatterPoints(ctx, st->points, st->velocities, st->point_count, m->width, m->height);
    // The eraser has to start from exactly the same points and velocities, or its black curves
    // would miss the drawn ones.
    std::copy_n(st->points, st->point_count, st->erase_points);
    std::copy_n(st->velocities, st->point_count, st->erase_velocities);

    st->ring.Start(trail_frames);
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

// Refreshes the eight controls marked animatable in the table. tile_type is part of the record
// too, but keeps its value from InitializeBezier.
void EvaluateLiveControls(EngineContext& ctx, Module* m, BezierParameters& p) {
    Control* c = m->controls;
    LiveInt(ctx, c[kBezierSlotWidth], p.width);
    LiveInt(ctx, c[kBezierSlotSpeed], p.speed);
    LiveInt(ctx, c[kBezierSlotXCenter], p.x_center);
    LiveInt(ctx, c[kBezierSlotYCenter], p.y_center);
    LiveInt(ctx, c[kSlotXTiling], p.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], p.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], p.symmetry);
    LiveInt(ctx, c[kSlotSweep], p.sweep);
}

// Runs one frame. A closed gate returns before anything moves or is stored, so both point sets
// pause together. The live values are settled before the record is stored, so the record holds
// what this frame draws with.
int32_t DrawBezier(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    BezierState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleBouncing(st->colour, st->colour_step);
    EvaluateLiveControls(ctx, m, st->parameters);
    st->ring.Store(st->parameters);

    const BezierParameters& p = st->parameters;
    MovePoints(st->points, st->velocities, st->point_count, p.speed, st->limits);
    if (m->surface != nullptr) m->surface->select_pen(Pen::Solid(p.width, Colour::Index(st->colour)));
    DrawSet(m->surface, *m, *st, st->points, p);
    if (m->surface != nullptr) m->surface->select_pen(Pen::StockBlack());
    st->ring.FinishFrame([&](const BezierParameters& r) { EraseStep(m, *st, r); });

    if (DurationPassed(ctx.now(), st->end_time)) {
        FlushTrail(m, *st);
        InitializeBezier(m);
    }
    return 0;
}

// Erases the remaining trail while the state still exists, then nulls the pointer so that a second
// call does nothing and AllocateBezier makes a new state.
int32_t FreeBezier(Module* m) {
    BezierState* st = StateOf(m);
    if (st == nullptr) return 0;
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

// Returns false and leaves out untouched when there is no state. The arrays are copied whole, but
// only their first point_count entries belong to the current run.
bool InspectBezier(const Module* m, BezierView& out) {
    const auto* st = static_cast<const BezierState*>(m->state);
    if (st == nullptr) return false;
    out.curve_count = st->curve_count;
    out.point_count = st->point_count;
    out.limits = st->limits;
    out.colour = st->colour;
    out.colour_step = st->colour_step;
    std::copy(std::begin(st->points), std::end(st->points), out.points);
    std::copy(std::begin(st->velocities), std::end(st->velocities), out.velocities);
    std::copy(std::begin(st->erase_points), std::end(st->erase_points), out.erase_points);
    std::copy(std::begin(st->erase_velocities), std::end(st->erase_velocities), out.erase_velocities);
    out.end_time = st->end_time;
    out.parameters = st->parameters;
    out.ring = st->ring.View();
    return true;
}

const ModuleOps kBezierOps = {DefineBezierControls, DrawBezier, AllocateBezier, InitializeBezier, FreeBezier, nullptr};

}  // namespace mandra

#include "modules/bezier.h"

#include <algorithm>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

const ControlDef kBezierControls[] = {
    {kBezierSlotBeziers, "Beziers", 1, 20, 1, 0, 0},
    {kBezierSlotTrailLength, "Trail Length", 1, 100, 100, 0, 2},
    {kBezierSlotWidth, "Width", 1, 200, 12, 1, 3},
    {kBezierSlotSpeed, "Speed", 1, 320, 4, 1, 4},
    {kBezierSlotXCenter, "X Center", 0, 100, 50, 1, -1},
    {kBezierSlotYCenter, "Y Center", 0, 100, 50, 1, -1},
    {kSlotDuration, "Duration", 1, 1000, 30, 0, 5},
    {kSlotStrength, "Strength", -10, 10, 1, 0, 9},
    {kSlotXTiling, "X Tiling", 1, 20, 1, 1, 6},
    {kSlotYTiling, "Y Tiling", 1, 20, 1, 1, 7},
    {kSlotTileType, "Tile Type", 0, 5, 0, 0, 8},
    {kSlotClipTiles, "Clip Tiles", 0, 1, 0, 0, -1},
    {kSlotSymmetry, "Symmetry", 1, 32, 10, 1, 1},
    {kSlotSweep, "Sweep", 1, 360, 360, 1, -1},
    {kSlotDrawStart, "Draw Start", 0, 100, 0, 0, -1},
    {kSlotDrawStop, "Draw Stop", 0, 100, 100, 0, -1},
};

// Keeps the placement work of a draw without a surface from being optimized away.
volatile int32_t g_placed_without_surface = 0;

BezierState* StateOf(Module* m) { return static_cast<BezierState*>(m->state); }

int32_t DefineBezierControls(Module* m) {
    DefineControls(*m, kBezierControls);
    return 0;
}

// The curves of one point set in every drawn tile of the record's grid. Without a surface the
// geometry is still worked out (a module copy tested without a frame, and the benchmark's
// measure of the module's own share).
void DrawCurves(FrameSurface* surface, const BezierState& st, const Point* pts, const TileGrid& grid) {
    for (int32_t k = 0; k < st.curve_count; k += 2) {
        Point scaled[4];
        for (int i = 0; i < 4; ++i) scaled[i] = ScaleToTile(pts[k + i], grid);
        ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
            Point placed[4];
            for (int i = 0; i < 4; ++i) placed[i] = PlaceInTile(scaled[i], c, r, grid);
            if (surface == nullptr) {
                g_placed_without_surface = placed[3].x;
                return;
            }
            if (st.clip_tiles != 0) ClipToTile(*surface, c, r, grid);
            surface->poly_bezier(placed, 4);
            surface->reset_clip();
        });
    }
}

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
        copies.Rotate(k, pts, turned, st.point_count);
        DrawCurves(surface, st, turned, grid);
    }
}

// The eraser's step: replays the motion of the frame recorded in r and draws it in black.
void EraseStep(Module* m, BezierState& st, const BezierParameters& r) {
    MovePoints(st.erase_points, st.erase_velocities, st.point_count, r.speed, st.limits);
    if (m->surface != nullptr) m->surface->select_pen(Pen::Solid(r.width, Colour::Black()));
    DrawSet(m->surface, *m, st, st.erase_points, r);
    if (m->surface != nullptr) m->surface->select_pen(Pen::StockBlack());
}

void FlushTrail(Module* m, BezierState& st) {
    st.ring.Flush(ContextOf(*m), [&](const BezierParameters& r) { EraseStep(m, st, r); });
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

int32_t AllocateBezier(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state != nullptr) {
        *StateOf(m) = BezierState{};
        return 0;
    }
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
    st->point_count = 2 * st->curve_count + 4;

    // Points may travel Width + 40 pixels beyond each edge, so wide curves leave and come back.
    const int64_t margin = static_cast<int64_t>(st->parameters.width) + 40;
    auto limit = [](int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); };
    st->limits = BounceLimits{limit(-margin), limit(m->width + margin), limit(-margin), limit(m->height + margin)};
    ScatterPoints(ctx, st->points, st->velocities, st->point_count, m->width, m->height);
    std::copy_n(st->points, st->point_count, st->erase_points);
    std::copy_n(st->velocities, st->point_count, st->erase_velocities);

    st->ring.Start(trail_frames);
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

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

int32_t FreeBezier(Module* m) {
    BezierState* st = StateOf(m);
    if (st == nullptr) return 0;
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

const ModuleOps kBezierOps = {DefineBezierControls, DrawBezier, AllocateBezier, InitializeBezier, FreeBezier, nullptr};

}  // namespace mandra

/*
 * Animates a 3-D line whose look in a given frame is described by a small record of angles, tiling
 * and symmetry. Drawing adds the rates to the angles, stores the record in a ring, strokes the
 * curve in a cycling colour, and lets the ring hand back old records, which go through the same
 * drawing path in black. That erasing matches only while the curve, point count, pen width and
 * centre in the state are those the record was drawn with, so the trail is flushed before a new
 * curve is built. Allocation comes first and sets the viewport; initialization fills in the rest
 * that drawing reads.
 */
#include "modules/squiggle.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// What varies from frame to frame lives in the record. The point count, width, centre and curve
// stay fixed between initializations, because the eraser redraws old records with them. The arrays
// have kSquiggleMaxPoints entries, so n must not exceed that.
struct SquiggleState {
    int32_t n;  // curve points
    int32_t width;
    Point centre;
    int32_t colour, colour_step;
    Tick end_time;
    SquiggleRecord record;                                  // the current record
    ParameterRing<SquiggleRecord, kSquiggleRingSize> ring;  // trail_frames = "Trail Length" * 3
    float rate_x, rate_y, rate_z;
    // Points before rotation, centred on the origin.
    Vec3 curve[kSquiggleMaxPoints];
    Projector projector;
    // Per-frame scratch: the projected curve and one placed copy of it.
    Point projected[kSquiggleMaxPoints];
    // The curve scaled to tile size, computed once per copy so that each tile needs only a
    // placement.
    Point turned[kSquiggleMaxPoints];
    Point placed[kSquiggleMaxPoints];
};

// The Points limits mirror kSquiggleMinPoints and kSquiggleMaxPoints, which size the arrays, so
// change them together. The rows with animatable = 1 are the ones EvaluateLiveControls rereads
// during the run; Points, Width and the Lathe values wait for the next initialization.
const ControlDef kSquiggleControls[] = {
    {.slot = kSquiggleSlotPoints, .name = "Points", .limit_lo = 2, .limit_hi = 400, .value = 40, .animatable = 0, .store_number = 0},
    {.slot = kSquiggleSlotLatheX, .name = "Lathe X", .limit_lo = 2, .limit_hi = 100, .value = 9, .animatable = 0, .store_number = 1},
    {.slot = kSquiggleSlotLatheY, .name = "Lathe Y", .limit_lo = 2, .limit_hi = 100, .value = 25, .animatable = 0, .store_number = 2},
    {.slot = kSquiggleSlotLatheZ, .name = "Lathe Z", .limit_lo = 2, .limit_hi = 100, .value = 22, .animatable = 0, .store_number = 3},
    {.slot = kSquiggleSlotRadius, .name = "Radius", .limit_lo = 0, .limit_hi = 100, .value = 90, .animatable = 0, .store_number = 4},
    {.slot = kSquiggleSlotRotateX, .name = "Rotate X", .limit_lo = 0, .limit_hi = 500, .value = 32, .animatable = 1, .store_number = 5},
    {.slot = kSquiggleSlotRotateY, .name = "Rotate Y", .limit_lo = 0, .limit_hi = 500, .value = 27, .animatable = 1, .store_number = 6},
    {.slot = kSquiggleSlotRotateZ, .name = "Rotate Z", .limit_lo = 0, .limit_hi = 500, .value = 16, .animatable = 1, .store_number = 7},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 16},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 20, .value = 3, .animatable = 1, .store_number = 14},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kSquiggleSlotWidth, .name = "Width", .limit_lo = 1, .limit_hi = 50, .value = 1, .animatable = 0, .store_number = 15},
    {.slot = kSquiggleSlotTrailLength, .name = "Trail Length", .limit_lo = 1, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = 8},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

constexpr float kUnit = 3.051851e-5f;  // rand() * kUnit is rand() / 32767

// Null before allocation, after a failed one and after FreeSquiggle, so callers test the result.
SquiggleState* StateOf(Module* m) { return static_cast<SquiggleState*>(m->state); }

// Takes 64 bits so that a caller can multiply first and clamp afterwards without overflow.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

int32_t DefineSquiggleControls(Module* m) {
    DefineControls(*m, kSquiggleControls);
    return 0;
}

// The open polyline of n points in every drawn tile, always clipped to the tile.
void TiledPolyline(FrameSurface& surface, SquiggleState& st, const Point* pts, const TileGrid& grid) {
    const int32_t n = st.n;
    for (int32_t i = 0; i < n; ++i) st.turned[i] = ScaleToTile(pts[i], grid);
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        // The clip is set anew for each tile and reset after its polyline; otherwise later drawing
        // would stay confined to the last tile.
        ClipToTile(surface, c, r, grid);
        for (int32_t i = 0; i < n; ++i) st.placed[i] = PlaceInTile(st.turned[i], c, r, grid);
        surface.polyline(st.placed, n);
        surface.reset_clip();
    });
}

// The curve turned by the record's angles, projected, and drawn in Symmetry copies about the
// frame centre with the pen already selected.
void DrawCurve(const Module& m, SquiggleState& st, const SquiggleRecord& q) {
    // Angles, tiling and symmetry come from q, not from st.record, so that the eraser can retrace
    // an earlier frame.
    if (m.surface == nullptr) return;
    for (int32_t i = 0; i < st.n; ++i) {
        // Rotation works on a copy. The angles in q are totals since the curve was built, so
        // rounding does not build up in the stored points.
        Vec3 p = st.curve[i];
        Rotate3(p, q.angle_x, q.angle_y, q.angle_z);
        const Projection s = Project(st.projector, p);
        // A rejected point becomes (0, 0) instead of being dropped, which keeps the polyline at n
        // points.
        st.projected[i] = s.rejected ? Point{0, 0} : Point{s.x, s.y};
    }
    const TileGrid grid = MakeTileGrid(m.width, m.height, q.x_tiling, q.y_tiling, q.tile_type);
    if (q.symmetry <= 1) {
        TiledPolyline(*m.surface, st, st.projected, grid);
        return;
    }
    const SymmetricCopies copies(q.symmetry, q.sweep, st.centre);
    // Each copy is rotated from the same projected points, so the result needs its own array.
    Point rotated[kSquiggleMaxPoints];
    for (int32_t k = 0; k < copies.count; ++k) {
        copies.Rotate(k, st.projected, rotated, st.n);
        TiledPolyline(*m.surface, st, rotated, grid);
    }
}

// The eraser's step: the curve as the frame recorded in r saw it, in black.
void EraseStep(const Module& m, SquiggleState& st, const SquiggleRecord& r) {
    // The pen has the same width as the one that drew the curve; a thinner one would leave
    // coloured fringes.
    if (m.surface != nullptr) m.surface->select_pen(Pen::Solid(st.width, Colour::Black()));
    DrawCurve(m, st, r);
    if (m.surface != nullptr) m.surface->select_pen(Pen::StockBlack());
}

// Blackens the frames still on screen. It must run while the state holds the curve those frames
// were drawn with.
void FlushTrail(Module* m, SquiggleState& st) {
    st.ring.Flush(ContextOf(*m), [&](const SquiggleRecord& r) { EraseStep(*m, st, r); });
}

int32_t AllocateSquiggle(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state == nullptr) m->state = new (std::nothrow) SquiggleState{};
    SquiggleState* st = StateOf(m);
    if (st == nullptr) return 0;
    *st = SquiggleState{};
    st->projector = ProjectorCreate();
    ProjectorSetViewport(st->projector, m->width, m->height);
    return 0;
}

// A new Lissajous curve: point i = (sin a, sin b, sin c) x rho, the phases starting at random and
// moving on by Lathe / N radians per point.
void BuildCurve(EngineContext& ctx, const Module& m, SquiggleState& st) {
    const Control* c = m.controls;
    float a = static_cast<float>(ctx.rand()) * kUnit * 6.28f;
    float b = static_cast<float>(ctx.rand()) * kUnit * 6.28f;
    float cc = static_cast<float>(ctx.rand()) * kUnit * 6.28f;
    const float n = static_cast<float>(st.n);
    // Dividing by n makes the total phase depend on Lathe, not on Points: Lathe X 9 with 40 points
    // gives 0.225 radians per point, about 9 radians along the whole curve.
    const float da = static_cast<float>(c[kSquiggleSlotLatheX].value) / n;
    const float db = static_cast<float>(c[kSquiggleSlotLatheY].value) / n;
    const float dc = static_cast<float>(c[kSquiggleSlotLatheZ].value) / n;
    // Radius is a percentage of the centre's x: with centre.x 320 and Radius 90, rho is 288.
    const float rho = static_cast<float>(st.centre.x) * (static_cast<float>(c[kSquiggleSlotRadius].value) * 0.01f);
    for (int32_t i = 0; i < st.n; ++i) {
        st.curve[i] = Vec3{std::trunc(std::sin(a) * rho), std::trunc(std::sin(b) * rho), std::trunc(std::sin(cc) * rho)};
        a += da;
        b += db;
        cc += dc;
    }
}

int32_t InitializeSquiggle(Module* m) {
    SquiggleState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    // Runs before the controls are read below, so that the values taken are the settled ones.
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // The controls are clamped at load; a value outside the limits here would overrun the curve.
    st->n = Clamp(c[kSquiggleSlotPoints].value, kSquiggleMinPoints, kSquiggleMaxPoints);
    // Rotate X 32 becomes about 0.0107 radians per frame, one full turn in roughly 589 frames.
    st->rate_x = static_cast<float>(c[kSquiggleSlotRotateX].value) * kSquiggleRotateToRate;
    st->rate_y = static_cast<float>(c[kSquiggleSlotRotateY].value) * kSquiggleRotateToRate;
    st->rate_z = static_cast<float>(c[kSquiggleSlotRotateZ].value) * kSquiggleRotateToRate;
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    SquiggleRecord& r = st->record;
    r.x_tiling = c[kSlotXTiling].value;
    r.y_tiling = c[kSlotYTiling].value;
    r.tile_type = c[kSlotTileType].value;
    r.symmetry = c[kSlotSymmetry].value;
    r.sweep = c[kSlotSweep].value;
    st->width = c[kSquiggleSlotWidth].value;
    // The highest Trail Length, 100, gives 300 frames, equal to kSquiggleRingSize; raising that
    // limit means enlarging the ring too.
    const int32_t trail_frames = Clamp(static_cast<int64_t>(c[kSquiggleSlotTrailLength].value) * 3, 0, INT32_MAX);
    st->centre = FrameCentre(m->width, m->height);

    // Reads st->n and st->centre, so both must be set by this point.
    BuildCurve(ctx, *m, *st);
    st->projector.eye_z = kSquiggleEyeZ;
    st->projector.focal = kSquiggleFocal;

    r.angle_x = r.angle_y = r.angle_z = 0.0f;
    st->ring.Start(trail_frames);
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

// Changes reach the rates and the current record only. Records already in the ring keep their old
// tiling and symmetry, so their erasure lands where they were drawn.
void EvaluateLiveControls(EngineContext& ctx, Module* m, SquiggleState& st) {
    Control* c = m->controls;
    float v = 0.0f;
    if (LiveReal(ctx, c[kSquiggleSlotRotateX], v)) st.rate_x = v * kSquiggleRotateToRate;
    if (LiveReal(ctx, c[kSquiggleSlotRotateY], v)) st.rate_y = v * kSquiggleRotateToRate;
    if (LiveReal(ctx, c[kSquiggleSlotRotateZ], v)) st.rate_z = v * kSquiggleRotateToRate;
    LiveInt(ctx, c[kSlotXTiling], st.record.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st.record.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], st.record.symmetry);
    LiveInt(ctx, c[kSlotSweep], st.record.sweep);
}

int32_t DrawSquiggle(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    // Tested before anything moves, so a frame that is not drawn leaves colour and angles
    // unchanged.
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    SquiggleState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleBouncing(st->colour, st->colour_step);
    EvaluateLiveControls(ctx, m, *st);
    SquiggleRecord& r = st->record;
    r.angle_x += st->rate_x;
    r.angle_y += st->rate_y;
    r.angle_z += st->rate_z;
    // Stored once the angles and live values are final, so that the eraser later gets exactly what
    // DrawCurve uses below.
    st->ring.Store(r);

    if (m->surface != nullptr) m->surface->select_pen(Pen::Solid(st->width, Colour::Index(st->colour)));
    DrawCurve(*m, *st, r);
    if (m->surface != nullptr) m->surface->select_pen(Pen::StockBlack());
    // Erasing follows the new stroke, so black lies on top where an expired curve crosses the
    // current one.
    st->ring.FinishFrame([&](const SquiggleRecord& rec) { EraseStep(*m, *st, rec); });

    if (DurationPassed(ctx.now(), st->end_time)) {
        // The order matters: InitializeSquiggle replaces the curve, width and centre that the
        // flush still needs.
        FlushTrail(m, *st);
        InitializeSquiggle(m);
    }
    return 0;
}

int32_t FreeSquiggle(Module* m) {
    SquiggleState* st = StateOf(m);
    if (st == nullptr) return 0;
    // The records and the curve are part of the state, so the trail is blackened before the
    // delete.
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

// Without a state it returns false and leaves out untouched.
bool InspectSquiggle(const Module* m, SquiggleView& out) {
    const auto* st = static_cast<const SquiggleState*>(m->state);
    if (st == nullptr) return false;
    out.n = st->n;
    out.centre = st->centre;
    out.colour = st->colour;
    out.colour_step = st->colour_step;
    out.end_time = st->end_time;
    out.record = st->record;
    out.ring = st->ring.View();
    out.rate_x = st->rate_x;
    std::copy(std::begin(st->curve), std::end(st->curve), out.curve);
    out.projector = st->projector;
    return true;
}

// Entries are matched to ModuleOps by position, so their order must follow that struct.
const ModuleOps kSquiggleOps = {DefineSquiggleControls, DrawSquiggle, AllocateSquiggle, InitializeSquiggle,
                                FreeSquiggle, nullptr};

}  // namespace mandra

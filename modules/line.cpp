/*
 * Moves a line segment with bouncing ends and paints the band it sweeps in each frame, repeated by
 * symmetry and tiling. Each draw stores the frame's tiling and symmetry in a ring, moves the
 * points and paints the band. A second set of points, started from the same positions and
 * velocities, later takes its own steps and paints black with the stored records. Points and
 * records must therefore advance together, one step per record. When the duration ends, the
 * remaining trail is flushed before everything is initialized again.
 */
#include "modules/line.h"

#include <algorithm>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// The band of one frame: P0-P1 is the segment now, P3-P2 where its ends were one step before.
struct LineState {
    // The lower bounds are included and the upper ones excluded, as MovePoints tests them. Both
    // point sets use the same limits.
    BounceLimits limits;
    Point centre;
    int32_t colour, colour_step;
    // A velocity holds the full step per frame, not just a sign, which is why MovePoints is called
    // with speed 1.
    Point points[4], velocities[4];
    // The eraser's own positions and velocities, advanced only by EraseStep.
    Point erase_points[4], erase_velocities[4];
    Tick end_time;
    // The tiling and symmetry for the next band; live controls change it, and a copy is stored for
    // every drawn frame.
    LineRecord record;
    ParameterRing<LineRecord, kLineRingSize> ring;  // trail_frames = "Trail Length" * 3
    int32_t colors;  // strips per band
    int32_t type;    // 1: alternate strips take the mirror colour
    int32_t parity;  // flips before every strip of a Type 1 band
};

// With the defaults of 1 for Colors and 0 for Type, each band is one flat polygon in the current
// colour.
const ControlDef kLineControls[] = {
    {.slot = kLineSlotDeltaX1, .name = "Delta X1", .limit_lo = 0, .limit_hi = 50, .value = 5, .animatable = 0, .store_number = 0},
    {.slot = kLineSlotDeltaY1, .name = "Delta Y1", .limit_lo = 0, .limit_hi = 50, .value = 5, .animatable = 0, .store_number = 1},
    {.slot = kLineSlotDeltaX2, .name = "Delta X2", .limit_lo = 0, .limit_hi = 50, .value = 5, .animatable = 0, .store_number = 2},
    {.slot = kLineSlotDeltaY2, .name = "Delta Y2", .limit_lo = 0, .limit_hi = 50, .value = 5, .animatable = 0, .store_number = 3},
    {.slot = kLineSlotX1, .name = "X1", .limit_lo = 0, .limit_hi = 100, .value = 25, .animatable = 0, .store_number = 4},
    {.slot = kLineSlotY1, .name = "Y1", .limit_lo = 0, .limit_hi = 100, .value = 25, .animatable = 1, .store_number = 5},
    {.slot = kLineSlotX2, .name = "X2", .limit_lo = 0, .limit_hi = 100, .value = 75, .animatable = 1, .store_number = 6},
    {.slot = kLineSlotY2, .name = "Y2", .limit_lo = 0, .limit_hi = 100, .value = 75, .animatable = 1, .store_number = 7},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 16},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 20, .value = 3, .animatable = 1, .store_number = 14},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kLineSlotTrailLength, .name = "Trail Length", .limit_lo = 1, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = 8},
    {.slot = kLineSlotColors, .name = "Colors", .limit_lo = 1, .limit_hi = 400, .value = 1, .animatable = 0, .store_number = -1},
    {.slot = kLineSlotType, .name = "Type", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kLineSlotRate, .name = "Rate", .limit_lo = 1, .limit_hi = 100, .value = 1, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

LineState* StateOf(Module* m) { return static_cast<LineState*>(m->state); }

// Takes 64 bits so that callers can add or multiply first and clamp the true result.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

int32_t DefineLineControls(Module* m) {
    DefineControls(*m, kLineControls);
    return 0;
}

// (a * i + b * (n - i)) / n per coordinate, truncating.
Point Between(Point a, Point b, int64_t i, int64_t n) {
    // i = 0 gives b and i = n gives a. With a.x = 100, b.x = 20, i = 1 and n = 4 the result is
    // (100 + 60) / 4 = 40. The 64-bit i and n carry the products beyond 32 bits.
    return Point{static_cast<int32_t>((a.x * i + b.x * (n - i)) / n), static_cast<int32_t>((a.y * i + b.y * (n - i)) / n)};
}

// One placed band: flat with the selected brush, or as n strips from the edge P1-P2 to the edge
// P0-P3, each in its own colour (black when erasing).
void PaintBand(FrameSurface& s, LineState& st, const Point (&q)[4], bool erase) {
    const int64_t n = st.colors;
    // The flat case relies on the caller's brush: DrawLine selects the frame's colour and
    // EraseStep selects black.
    if (n <= 1) {
        s.polygon(q, 4);
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        // The far edge of strip i is computed exactly like the near edge of strip i + 1, so
        // rounding leaves no gap between them.
        const Point strip[4] = {Between(q[0], q[1], i, n), Between(q[3], q[2], i, n),
                                Between(q[3], q[2], i + 1, n), Between(q[0], q[1], i + 1, n)};
        // The index wraps instead of bouncing: colour 230 at strip 10 gives 240 % 236 = 4. Type 1
        // then turns every second strip into its mirror, here 235 - 4 = 231.
        int32_t index = static_cast<int32_t>((st.colour + i) % kAnimatedIndexCount);
        if (st.type == 1) {
            // The parity runs on through tiles and symmetric copies, and erasing flips it too, so
            // it does not start afresh with each band.
            st.parity = !st.parity;
            if (st.parity) index = kTopColour - index;
        }
        const Colour c = erase ? Colour::Black() : Colour::Index(index);
        s.select_pen(Pen::Solid(0, c));
        s.select_brush(Brush::Solid(c));
        s.polygon(strip, 4);
    }
    // Puts back the null pen that both callers select before painting.
    s.select_pen(Pen::Null());
}

// Paints one band in every symmetric copy and drawn tile. Tiling and symmetry come from the
// record, so erasing covers the copies and tiles of the stored frame even if the controls have
// changed since.
void PaintSet(const Module& m, LineState& st, const Point (&pts)[4], const LineRecord& r, bool erase) {
    if (m.surface == nullptr) return;
    FrameSurface& s = *m.surface;
    const TileGrid grid = MakeTileGrid(m.width, m.height, r.x_tiling, r.y_tiling, r.tile_type);
    const SymmetricCopies copies(r.symmetry, r.sweep, st.centre);
    for (int32_t k = 0; k < copies.count; ++k) {
        Point turned[4];
        // Turning comes before scaling because the centre is given in full-frame coordinates.
        copies.Rotate(k, pts, turned, 4);
        Point scaled[4];
        for (int i = 0; i < 4; ++i) scaled[i] = ScaleToTile(turned[i], grid);
        ForEachDrawnTile(grid, [&](int32_t c, int32_t row) {
            Point placed[4];
            for (int i = 0; i < 4; ++i) placed[i] = PlaceInTile(scaled[i], c, row, grid);
            PaintBand(s, st, placed, erase);
        });
    }
}

// The eraser's step: replays the motion of the frame recorded in r and paints it black.
void EraseStep(const Module& m, LineState& st, const LineRecord& r) {
    // The points move even without a surface, which keeps the eraser in step with the records it
    // is given.
    MovePoints(st.erase_points, st.erase_velocities, 4, 1, st.limits);
    if (m.surface != nullptr) {
        m.surface->select_pen(Pen::Null());
        m.surface->select_brush(Brush::StockBlack());
    }
    PaintSet(m, st, st.erase_points, r, true);
}

void FlushTrail(Module* m, LineState& st) {
    st.ring.Flush(ContextOf(*m), [&](const LineRecord& r) { EraseStep(*m, st, r); });
}

// A repeated call clears the existing state and keeps its memory. A failed allocation leaves state
// null, which the other callbacks check for.
int32_t AllocateLine(Module* m) {
    if (m->state != nullptr) {
        *StateOf(m) = LineState{};
        return 0;
    }
    m->state = new (std::nothrow) LineState{};
    return 0;
}

// The deltas and start percentages are kept within their limits: a damaged value could put an end
// where no bounce brings it back, or a velocity that cannot be reversed (-INT32_MIN).
int32_t Delta(int32_t v) { return Clamp(v, 0, kLineMaxDelta); }

// 25 percent of a width of 640 gives 160. The product is formed in 64 bits before the division.
Point PercentPoint(int32_t x_percent, int32_t y_percent, int32_t w, int32_t h) {
    return Point{Clamp(static_cast<int64_t>(Clamp(x_percent, 0, 100)) * w / 100, INT32_MIN, INT32_MAX),
                 Clamp(static_cast<int64_t>(Clamp(y_percent, 0, 100)) * h / 100, INT32_MIN, INT32_MAX)};
}

int32_t InitializeLine(Module* m) {
    LineState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    const Point v1{Delta(c[kLineSlotDeltaX1].value), Delta(c[kLineSlotDeltaY1].value)};
    const Point v2{Delta(c[kLineSlotDeltaX2].value), Delta(c[kLineSlotDeltaY2].value)};
    // Points 0 and 3 are the same end now and one step earlier, so they start with equal
    // velocities; 1 and 2 are the other end.
    st->velocities[0] = st->velocities[3] = v1;
    st->velocities[1] = st->velocities[2] = v2;
    st->points[0] = PercentPoint(c[kLineSlotX1].value, c[kLineSlotY1].value, m->width, m->height);
    st->points[1] = PercentPoint(c[kLineSlotX2].value, c[kLineSlotY2].value, m->width, m->height);

    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    st->record = LineRecord{c[kSlotSymmetry].value, c[kSlotSweep].value, c[kSlotXTiling].value,
                            c[kSlotYTiling].value, c[kSlotTileType].value, 0};
    // Each unit of Trail Length stands for three frames, so the default of 100 keeps 300.
    const int32_t trail_frames = Clamp(static_cast<int64_t>(c[kLineSlotTrailLength].value) * 3, 0, INT32_MAX);
    // The strips per band bound a frame's work; a damaged display cannot ask for more.
    st->colors = Clamp(c[kLineSlotColors].value, 1, kLineMaxColors);
    st->type = c[kLineSlotType].value;
    // Within the limits the step can always be reversed; a damaged value could not (-INT32_MIN).
    st->colour_step = Clamp(c[kLineSlotRate].value, 1, kLineMaxRate);
    st->colour = 0;
    st->parity = 0;
    st->centre = FrameCentre(m->width, m->height);
    auto limit = [](int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); };
    // The ends may travel up to kLineMargin outside the frame before they turn.
    st->limits = BounceLimits{-kLineMargin, limit(static_cast<int64_t>(m->width) + kLineMargin), -kLineMargin,
                              limit(static_cast<int64_t>(m->height) + kLineMargin)};

    auto back = [](Point p, Point v) { return Point{Clamp(static_cast<int64_t>(p.x) - v.x, INT32_MIN, INT32_MAX),
                                                    Clamp(static_cast<int64_t>(p.y) - v.y, INT32_MIN, INT32_MAX)}; };
    // Sets the earlier edge one step behind. With X1 and Y1 at 25, deltas of 5 and a 640 x 480
    // frame, P0 is (160, 120) and P3 is (155, 115).
    st->points[3] = back(st->points[0], v1);
    st->points[2] = back(st->points[1], v2);
    // Copied once all four points are set and before any of them moves, so the eraser's first step
    // matches the first drawn one.
    std::copy_n(st->points, 4, st->erase_points);
    std::copy_n(st->velocities, 4, st->erase_velocities);
    st->ring.Start(trail_frames);
    return 0;
}

// A new speed keeps the direction the component has now.
void SetSpeed(int32_t& component, int32_t speed) { component = component < 0 ? -Delta(speed) : Delta(speed); }

void EvaluateLiveControls(EngineContext& ctx, Module* m, LineState& st) {
    Control* c = m->controls;
    int32_t v = 0;
    // Each point keeps its own sign, because P0 reverses one frame before P3 does when that end
    // bounces.
    if (LiveInt(ctx, c[kLineSlotDeltaX1], v)) SetSpeed(st.velocities[0].x, v), SetSpeed(st.velocities[3].x, v);
    if (LiveInt(ctx, c[kLineSlotDeltaY1], v)) SetSpeed(st.velocities[0].y, v), SetSpeed(st.velocities[3].y, v);
    if (LiveInt(ctx, c[kLineSlotDeltaX2], v)) SetSpeed(st.velocities[1].x, v), SetSpeed(st.velocities[2].x, v);
    if (LiveInt(ctx, c[kLineSlotDeltaY2], v)) SetSpeed(st.velocities[1].y, v), SetSpeed(st.velocities[2].y, v);
    LiveInt(ctx, c[kSlotXTiling], st.record.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st.record.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], st.record.symmetry);
    LiveInt(ctx, c[kSlotSweep], st.record.sweep);
}

// Bouncing by the Rate: held at 235 or 0 and turned back once past them.
void CycleColour(int32_t& colour, int32_t& step) {
    // The two ends behave differently. At rate 1 the colour reaches 235, is held there for a
    // second frame and then falls, while reaching 0 reverses the step at once. At rate 3, 234
    // becomes 237, is held at 235 and then drops to 232.
    colour += step;
    if (colour > kTopColour) {
        colour = kTopColour;
        step = -step;
    } else if (colour < 1) {
        colour = 0;
        step = -step;
    }
}

// Draws one frame; a closed gate returns before the colour, the points or the ring change.
int32_t DrawLine(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    LineState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleColour(st->colour, st->colour_step);
    EvaluateLiveControls(ctx, m, *st);
    // Stored after the live controls are evaluated, so the record holds exactly the values this
    // band is painted with.
    st->ring.Store(st->record);
    MovePoints(st->points, st->velocities, 4, 1, st->limits);
    if (m->surface != nullptr) {
        m->surface->select_pen(Pen::Null());
        m->surface->select_brush(Brush::Solid(Colour::Index(st->colour)));
    }
    PaintSet(*m, *st, st->points, st->record, false);
    if (m->surface != nullptr) m->surface->select_brush(Brush::StockBlack());
    // Must follow the painting, which uses the old value. Since erasing flips the parity as well,
    // this sets the value from which the eraser's strips continue.
    st->parity = st->ring.frames_drawn % 2;
    st->ring.FinishFrame([&](const LineRecord& r) { EraseStep(*m, *st, r); });

    if (DurationPassed(ctx.now(), st->end_time)) {
        // Flushing needs the eraser's points and the stored records, and InitializeLine resets
        // both.
        FlushTrail(m, *st);
        InitializeLine(m);
    }
    return 0;
}

int32_t FreeLine(Module* m) {
    LineState* st = StateOf(m);
    if (st == nullptr) return 0;
    // The flush uses the state, so it has to come before the delete.
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

// Copies the drawing side of the state and leaves out the eraser's points; without state, out is
// not touched.
bool InspectLine(const Module* m, LineView& out) {
    const auto* st = static_cast<const LineState*>(m->state);
    if (st == nullptr) return false;
    out.limits = st->limits;
    out.colour = st->colour;
    std::copy(std::begin(st->points), std::end(st->points), out.points);
    std::copy(std::begin(st->velocities), std::end(st->velocities), out.velocities);
    out.end_time = st->end_time;
    out.ring = st->ring.View();
    return true;
}

const ModuleOps kLineOps = {DefineLineControls, DrawLine, AllocateLine, InitializeLine, FreeLine, nullptr};

}  // namespace mandra

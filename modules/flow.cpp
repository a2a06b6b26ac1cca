/*
 * Draws a chain of polygon outlines along a sine path and erases old chains by drawing them again
 * in black. Initialization turns the controls into history[0], the parameters of the next chain.
 * Each draw refreshes the live values there, paints that chain while erasing the one that leaves
 * the trail, shifts the history by one and advances the phases. PolygonOf computes the vertices
 * for both painting and erasing, so a record must keep the values its chain was drawn with. When
 * the duration ends, the trail is erased before the state is initialized again.
 */
#include "modules/flow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

struct FlowState {
    FlowRecord history[kFlowHistory];  // 0 the current chain, k the chain drawn k frames ago
    int32_t colour, colour_step;       // stay 0 and +1: polygon i always gets colour i + 1, bounced
    int32_t trail_frames;
    Point centre;
    int32_t width, height;
    Tick end_time;
    bool tilt;
    int32_t clip_tiles;
    Projector projector;
    float size;  // R
    float tilt_rate_x, tilt_rate_y, tilt_rate_z;
};

bool PolygonOf(FlowState& st, const FlowRecord& q, int32_t i, int32_t deepest, Point* out, int32_t& count);

// The rows with animatable 1 are the ones EvaluateLiveControls reads again during drawing. The
// others, such as Duration, Tile Type and Trail Length, take effect only at initialization, so a
// newly animatable row also needs a line there.
const ControlDef kFlowControls[] = {
    {.slot = kFlowSlotSides, .name = "Sides", .limit_lo = 3, .limit_hi = 20, .value = 5, .animatable = 1, .store_number = 0},
    {.slot = kFlowSlotThickness, .name = "Thickness", .limit_lo = 1, .limit_hi = 50, .value = 1, .animatable = 1, .store_number = 1},
    {.slot = kFlowSlotXRate, .name = "X Rate", .limit_lo = -100, .limit_hi = 100, .value = 15, .animatable = 1, .store_number = 2},
    {.slot = kFlowSlotYRate, .name = "Y Rate", .limit_lo = -100, .limit_hi = 100, .value = 11, .animatable = 1, .store_number = 3},
    {.slot = kFlowSlotRotateRate, .name = "Rotate Rate", .limit_lo = -100, .limit_hi = 100, .value = 1, .animatable = 1, .store_number = 4},
    {.slot = kFlowSlotDepth, .name = "Depth", .limit_lo = 1, .limit_hi = 198, .value = 32, .animatable = 1, .store_number = 8},
    {.slot = kFlowSlotXSpan, .name = "X Span", .limit_lo = 1, .limit_hi = 50, .value = 20, .animatable = 1, .store_number = 6},
    {.slot = kFlowSlotYSpan, .name = "Y Span", .limit_lo = 1, .limit_hi = 50, .value = 20, .animatable = 1, .store_number = 7},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 5},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotClipTiles, .name = "Clip Tiles", .limit_lo = 0, .limit_hi = 1, .value = 1, .animatable = 0, .store_number = -1},
    {.slot = kFlowSlotFlux, .name = "Flux", .limit_lo = 1, .limit_hi = 50, .value = 25, .animatable = 1, .store_number = 14},
    {.slot = kFlowSlotTrailLength, .name = "Trail Length", .limit_lo = 1, .limit_hi = 30, .value = 1, .animatable = 0, .store_number = 15},
    {.slot = kFlowSlotXRotation, .name = "X Rotation", .limit_lo = -100, .limit_hi = 100, .value = 0, .animatable = 1, .store_number = 16},
    {.slot = kFlowSlotYRotation, .name = "Y Rotation", .limit_lo = -100, .limit_hi = 100, .value = 0, .animatable = 1, .store_number = 17},
    {.slot = kFlowSlotZRotation, .name = "Z Rotation", .limit_lo = -100, .limit_hi = 100, .value = 0, .animatable = 1, .store_number = 18},
    {.slot = kFlowSlotSpacing, .name = "Spacing", .limit_lo = 0, .limit_hi = 100, .value = 25, .animatable = 1, .store_number = 19},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

// These turn whole-number control values into working units. An X Rate of 15 becomes 0.075 radians
// per polygon and per frame, and a Rotate Rate of 1 becomes 1/300 radian.
constexpr float kRateFactor = 0.005f;
constexpr float kTurnFactor = 0.0033333334f;
constexpr float kSpanFactor = 0.01f;
constexpr float kTiltFactor = 0.001f;
constexpr int32_t kSpacingFactor = 20;
constexpr float kFluxOffset = 3.0f;

FlowState* StateOf(Module* m) { return static_cast<FlowState*>(m->state); }

int32_t DefineFlowControls(Module* m) {
    DefineControls(*m, kFlowControls);
    return 0;
}

// A repeated call resets the existing state instead of allocating again. If the allocation fails,
// state stays null, which the initialize, draw and free callbacks each check for. The projector is
// created here because InitializeFlow only adjusts it.
int32_t AllocateFlow(Module* m) {
    if (m->state != nullptr) {
        *StateOf(m) = FlowState{};
    } else {
        m->state = new (std::nothrow) FlowState{};
    }
    if (m->state != nullptr) StateOf(m)->projector = ProjectorCreate(m->width, m->height);
    return 0;
}

// Converting a NaN or an out-of-range double to int32_t is undefined, so NaN becomes 0 and the
// rest is clamped before the cast. Fractions are cut toward zero: -2.7 gives -2.
int32_t Trunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Values of a damaged display stay where the drawing is bounded.
void KeepInRange(FlowRecord& q) {
    // At least one side keeps the angle division in PolygonOf valid, and the upper bound matches
    // the fixed vertex arrays of kFlowMaxSides points.
    q.sides = std::clamp(q.sides, 1, kFlowMaxSides);
    // Depth may be 0, which makes a chain without polygons.
    q.depth = std::clamp(q.depth, 0, kFlowMaxDepth);
    q.x_tiling = std::clamp(q.x_tiling, 1, kMaxTiling);
    q.y_tiling = std::clamp(q.y_tiling, 1, kMaxTiling);
    q.thickness = std::clamp(q.thickness, 0, 1000);
}

// Reads the settled controls into history[0] and resets phases, tilt angles and trail. It forgets
// which chains are on the screen, so a caller that wants them gone must erase them first.
int32_t InitializeFlow(Module* m) {
    FlowState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    const int32_t w = m->width, h = m->height;
    // Zeroed records have depth 0, so until the trail has filled up, the chain due for erasure has
    // no polygons and nothing is painted black.
    for (FlowRecord& r : st->history) r = FlowRecord{};
    FlowRecord& q = st->history[0];
    q.sides = c[kFlowSlotSides].value;
    q.thickness = c[kFlowSlotThickness].value;
    q.x_rate = static_cast<float>(c[kFlowSlotXRate].value) * kRateFactor;
    q.y_rate = static_cast<float>(c[kFlowSlotYRate].value) * kRateFactor;
    q.turn_rate = static_cast<float>(c[kFlowSlotRotateRate].value) * kTurnFactor;
    q.depth = c[kFlowSlotDepth].value;
    // The span is a percentage of the frame size: 50 on a width of 640 swings the path 320 pixels
    // to either side of the middle.
    q.x_amplitude = static_cast<float>(c[kFlowSlotXSpan].value) * kSpanFactor * static_cast<float>(w);
    q.y_amplitude = static_cast<float>(c[kFlowSlotYSpan].value) * kSpanFactor * static_cast<float>(h);
    q.x_tiling = c[kSlotXTiling].value;
    q.y_tiling = c[kSlotYTiling].value;
    q.tile_type = c[kSlotTileType].value;
    // Control values from 1 to 50 give 4 to 53, which keeps the divisor in PolygonOf away from
    // zero.
    q.flux = static_cast<float>(c[kFlowSlotFlux].value) + kFluxOffset;
    // The default Spacing of 25 puts neighbouring polygons 500 units apart in z.
    q.depth_step = Sat(int64_t{c[kFlowSlotSpacing].value} * kSpacingFactor);
    KeepInRange(q);
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    st->clip_tiles = c[kSlotClipTiles].value;
    st->trail_frames = std::clamp(c[kFlowSlotTrailLength].value, 1, kFlowMaxTrail);
    st->tilt_rate_x = static_cast<float>(c[kFlowSlotXRotation].value) * kTiltFactor;
    st->tilt_rate_y = static_cast<float>(c[kFlowSlotYRotation].value) * kTiltFactor;
    st->tilt_rate_z = static_cast<float>(c[kFlowSlotZRotation].value) * kTiltFactor;
    // The smallest nonzero setting, 1, gives a rate of 0.001 and so passes the threshold. The
    // choice between flat and tilted drawing holds until the next initialization; live rates
    // change only the speed.
    st->tilt = std::fabs(st->tilt_rate_x) > 0.0001f || std::fabs(st->tilt_rate_y) > 0.0001f ||
               std::fabs(st->tilt_rate_z) > 0.0001f;
    st->centre = Point{w / 2, h / 2};
    st->width = w;
    st->height = h;
    ProjectorSetViewport(st->projector, w, h);
    st->projector.eye_z = -500;
    st->projector.focal = 400;
    // With both spans at 50 in a 640 x 480 frame this is the larger of 320 + 640 and 240 + 480, so
    // 960. It is not recomputed when a span changes live.
    st->size = static_cast<float>(std::max(int64_t{Trunc(q.x_amplitude)} + w, int64_t{Trunc(q.y_amplitude)} + h));
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

// Writes only to history[0], the chain about to be drawn. Older records keep their own values,
// because they are needed to find the pixels to erase.
void EvaluateLiveControls(EngineContext& ctx, Module* m, FlowState& st) {
    Control* c = m->controls;
    FlowRecord& q = st.history[0];
    const float w = static_cast<float>(m->width), h = static_cast<float>(m->height);
    LiveInt(ctx, c[kFlowSlotSides], q.sides);
    LiveInt(ctx, c[kFlowSlotThickness], q.thickness);
    LiveInt(ctx, c[kFlowSlotDepth], q.depth);
    LiveInt(ctx, c[kSlotXTiling], q.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], q.y_tiling);
    // The temporary is needed because the record holds the scaled step, which must stay as it is
    // when Spacing is not live.
    int32_t spacing = 0;
    if (LiveInt(ctx, c[kFlowSlotSpacing], spacing)) q.depth_step = Sat(int64_t{spacing} * kSpacingFactor);
    float v = 0;
    if (LiveReal(ctx, c[kFlowSlotXRate], v)) q.x_rate = v * kRateFactor;
    if (LiveReal(ctx, c[kFlowSlotYRate], v)) q.y_rate = v * kRateFactor;
    if (LiveReal(ctx, c[kFlowSlotRotateRate], v)) q.turn_rate = v * kTurnFactor;
    if (LiveReal(ctx, c[kFlowSlotXSpan], v)) q.x_amplitude = v * kSpanFactor * w;
    if (LiveReal(ctx, c[kFlowSlotYSpan], v)) q.y_amplitude = v * kSpanFactor * h;
    if (LiveReal(ctx, c[kFlowSlotFlux], v)) q.flux = v + kFluxOffset;
    if (LiveReal(ctx, c[kFlowSlotXRotation], v)) st.tilt_rate_x = v * kTiltFactor;
    if (LiveReal(ctx, c[kFlowSlotYRotation], v)) st.tilt_rate_y = v * kTiltFactor;
    if (LiveReal(ctx, c[kFlowSlotZRotation], v)) st.tilt_rate_z = v * kTiltFactor;
    // Live values go straight into the record, so the bounds that the drawing relies on are
    // applied again.
    KeepInRange(q);
}

void DrawOutline(const Module& m, const FlowState& st, const FlowRecord& q, const Point* pts, int32_t n) {
    FrameSurface& s = *m.surface;
    // A single tile needs no scaling or placing, so the points are drawn as they are, without
    // clipping and regardless of the tile type.
    if (q.x_tiling == 1 && q.y_tiling == 1) {
        s.polygon(pts, n);
        return;
    }
    // The grid comes from the record and not from the current controls, so an old chain is erased
    // in the tiles it was drawn in.
    const TileGrid grid = MakeTileGrid(m.width, m.height, q.x_tiling, q.y_tiling, q.tile_type);
    Point scaled[kFlowMaxSides];
    for (int32_t v = 0; v < n; ++v) scaled[v] = ScaleToTile(pts[v], grid);
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        Point placed[kFlowMaxSides];
        for (int32_t v = 0; v < n; ++v) placed[v] = PlaceInTile(scaled[v], c, r, grid);
        if (st.clip_tiles != 0) ClipToTile(s, c, r, grid);
        s.polygon(placed, n);
        s.reset_clip();
    });
}

// Polygon by polygon: the old chain's polygon i in black, then the new chain's in colour.
void DrawChains(Module* m, FlowState& st, const FlowRecord& n, const FlowRecord& o, bool erase_only) {
    if (m->surface == nullptr) return;
    FrameSurface& s = *m->surface;
    // Without a brush, polygon() leaves the interior alone and only outlines appear.
    s.select_brush(Brush::Null());
    // Local copies keep the state at 0 and +1, so the colours start over for every chain.
    int32_t colour = st.colour, step = st.colour_step;
    const int32_t deepest = std::max(n.depth, o.depth);
    Point pts[kFlowMaxSides];
    int32_t count = 0;
    for (int32_t i = 0; i < deepest; ++i) {
        // The colour advances even when polygon i is skipped or only erased, which ties it to the
        // position in the chain. With at most 198 polygons the index ends at 198, short of the
        // turn at 235.
        CycleBouncing(colour, step);
        if (i < o.depth && PolygonOf(st, o, i, deepest, pts, count)) {
            s.select_pen(Pen::Solid(o.thickness, Colour::Black()));
            DrawOutline(*m, st, o, pts, count);
        }
        if (!erase_only && i < n.depth && PolygonOf(st, n, i, deepest, pts, count)) {
            s.select_pen(Pen::Solid(n.thickness, Colour::Index(colour)));
            DrawOutline(*m, st, n, pts, count);
        }
    }
    s.select_pen(Pen::StockBlack());
    s.select_brush(Brush::StockBlack());
}

// Every chain still on the screen, oldest first.
void EraseTrail(Module* m, FlowState& st) {
    // After the shift in DrawFlow the visible chains are in history[1] to history[trail_frames].
    // history[0] has not been drawn yet and is left out.
    for (int32_t k = st.trail_frames; k >= 1; --k) DrawChains(m, st, FlowRecord{}, st.history[k], true);
}

int32_t DrawFlow(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    FlowState* st = StateOf(m);
    if (st == nullptr) return 0;
    EvaluateLiveControls(ctx, m, *st);
    const int32_t trail = std::clamp(st->trail_frames, 1, kFlowMaxTrail);
    // Before the shift, history[trail] is the chain drawn that many frames ago. With a trail of 1
    // this is the previous frame's chain, so one chain stays visible.
    DrawChains(m, *st, st->history[0], st->history[trail], false);
    // Copying from the oldest end down saves each record before it is overwritten. history[0]
    // keeps its values and becomes the starting point of the next chain.
    for (int32_t k = kFlowHistory - 1; k >= 1; --k) st->history[k] = st->history[k - 1];
    FlowRecord& q = st->history[0];
    // The phase grows by the same rate that separates neighbouring polygons. With unchanged rates
    // and spans, polygon i therefore moves to where polygon i + 1 was, and the chain slides along
    // its path.
    q.x_phase += q.x_rate;
    q.y_phase += q.y_rate;
    q.turn_phase += q.turn_rate;
    q.tilt_x += st->tilt_rate_x;
    q.tilt_y += st->tilt_rate_y;
    q.tilt_z += st->tilt_rate_z;
    if (DurationPassed(ctx.now(), st->end_time)) {
        // This must come before InitializeFlow, which clears the records needed for erasing.
        EraseTrail(m, *st);
        InitializeFlow(m);
    }
    return 0;
}

int32_t FreeFlow(Module* m) {
    FlowState* st = StateOf(m);
    // Once the run loop has stopped, the state is released without painting.
    if (st != nullptr && ContextOf(*m).is_running()) EraseTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

// Computes the vertices from the record, the frame size, the tilt mode and the projector. On
// false, count is unchanged and out may already hold some vertices, so the caller must not draw
// them.
bool PolygonOf(FlowState& st, const FlowRecord& q, int32_t i, int32_t deepest, Point* out, int32_t& count) {
    // FlowPolygon passes in records that have not been through KeepInRange, so the side count is
    // bounded here as well.
    const int32_t sides = std::clamp(q.sides, 1, kFlowMaxSides);
    const float fi = static_cast<float>(i);
    const int64_t x = int64_t{st.width / 2} + Trunc(std::sin(fi * q.x_rate + q.x_phase) * q.x_amplitude);
    const int64_t y = int64_t{st.height / 2} + Trunc(std::sin(fi * q.y_rate + q.y_phase) * q.y_amplitude);
    // Three parts add up: a slow sway along the chain set by flux, a constant twist from one
    // polygon to the next, and the turn accumulated over the frames.
    const float turn = std::sin(fi / q.flux) + fi * q.turn_rate + q.turn_phase;
    // Tilted polygons share one size and leave the differences to the projection. Flat ones grow
    // from 0 at polygon 0: with size 960 and depth 32, polygon 16 has radius 480.
    const float size = st.tilt ? st.size * 0.33333334f
                               : (q.depth > 0 ? fi * st.size / static_cast<float>(q.depth) : 0.0f);
    const int64_t depth_step = q.depth_step;
    // Shifts the chain so that it lies around z = 0. With deepest 32 and a step of 500, polygon 0
    // is at -8000 and polygon 31 at 7500.
    const double z = static_cast<double>(i * depth_step - (deepest * depth_step) / 2);
    for (int32_t v = 0; v < sides; ++v) {
        const float a = static_cast<float>(v) * 6.2831855f / static_cast<float>(sides) + turn;
        const int64_t vx = x + Trunc(std::sin(a) * size);
        const int64_t vy = y + Trunc(std::cos(a) * size);
        if (!st.tilt) {
            out[v] = Point{Sat(vx), Sat(vy)};
            continue;
        }
        // The frame's middle becomes the origin, so the tilt turns the whole chain about it and
        // not each polygon about its own centre.
        Vec3 p{static_cast<double>(vx - st.width / 2), static_cast<double>(vy - st.height / 2), z};
        Rotate3(p, q.tilt_x, q.tilt_y, q.tilt_z);
        const Projection s = Project(st.projector, p);
        // One unusable vertex drops the whole polygon, and a projection to exactly (0, 0) counts
        // as unusable.
        if (s.rejected || (s.x == 0 && s.y == 0)) return false;
        if (s.x > kFlowWildLimit || s.x < -kFlowWildLimit || s.y > kFlowWildLimit || s.y < -kFlowWildLimit) return false;
        out[v] = Point{s.x, s.y};
    }
    count = sides;
    return true;
}

}  // namespace

bool FlowPolygon(Module* m, const FlowRecord& q, int32_t i, int32_t deepest, Point* out, int32_t& count) {
    auto* st = static_cast<FlowState*>(m->state);
    return st != nullptr && PolygonOf(*st, q, i, deepest, out, count);
}

bool InspectFlow(const Module* m, FlowView& out) {
    const auto* st = static_cast<const FlowState*>(m->state);
    if (st == nullptr) return false;
    std::copy(std::begin(st->history), std::end(st->history), out.history);
    out.colour = st->colour;
    out.colour_step = st->colour_step;
    out.end_time = st->end_time;
    out.tilt = st->tilt;
    out.size = st->size;
    return true;
}

// The entries are positional and the five callbacks share one signature, so swapping two of them
// would still compile.
const ModuleOps kFlowOps = {DefineFlowControls, DrawFlow, AllocateFlow, InitializeFlow, FreeFlow, nullptr};

}  // namespace mandra

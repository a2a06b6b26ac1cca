/*
 * Moves points that bounce around the frame, stamps curves through them and blacks the same curves
 * out again some frames later. DrawWhip stores the frame's WhipRecord in the ring and draws;
 * EraseStep takes an older record, moves a second point set by the speed recorded there and
 * repeats the drawing in black. Both point sets must go through the same moves, so whatever the
 * record lacks (whip count, angularity, limits, centre) has to stay fixed until FlushTrail has
 * run. Once the duration has passed, DrawWhip flushes the trail and calls InitializeWhip for new
 * points.
 */
#include "modules/whip.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// Owned by the module through its state pointer: AllocateWhip creates it and FreeWhip deletes it.
// The pointer may be null, so the entry points test it before use.
struct WhipState {
    int32_t whip_count;   // "Whips" at initialization
    // At most 2 * 20 + 4 = 44, well inside the kWhipPointSlots entries of the arrays below.
    int32_t point_count;  // 2 * whip_count + 4
    int32_t angularity;   // segments per whip
    BounceLimits limits;  // kWhipMargin beyond each edge
    Point centre;
    int32_t colour, colour_step;
    Point points[kWhipPointSlots], directions[kWhipPointSlots];
    // The eraser's own copy of the motion: it starts equal to points and directions and follows
    // the same path later, at the recorded speeds.
    Point erase_points[kWhipPointSlots], erase_directions[kWhipPointSlots];
    Tick end_time;
    WhipRecord record;                               // the current record
    ParameterRing<WhipRecord, kWhipRingSize> ring;   // trail_frames = "Trail Length"
    float phase_sum[kShapeLevels];                   // kept across restarts: the shapes turn on smoothly
};

// The controls marked animatable are the ones EvaluateLiveControls reads for each drawn frame. The
// limits of Whips and Angularity equal kWhipMaxWhips and kWhipMaxAngularity, to which
// InitializeWhip clamps again.
const ControlDef kWhipControls[] = {
    {.slot = kWhipSlotWhips, .name = "Whips", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 0, .store_number = 0},
    {.slot = kWhipSlotTrailLength, .name = "Trail Length", .limit_lo = 1, .limit_hi = 100, .value = 2, .animatable = 0, .store_number = 2},
    {.slot = kWhipSlotSpeed, .name = "Speed", .limit_lo = 1, .limit_hi = 320, .value = 6, .animatable = 1, .store_number = 4},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 5},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 32, .value = 1, .animatable = 1, .store_number = 1},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kWhipSlotAngularity, .name = "Angularity", .limit_lo = 1, .limit_hi = 100, .value = 60, .animatable = 0, .store_number = 14},
    {.slot = kWhipSlotDensity, .name = "Density", .limit_lo = 1, .limit_hi = 1000, .value = 100, .animatable = 0, .store_number = 15},
    {.slot = kWhipSlotFrequency, .name = "Frequency", .limit_lo = 1, .limit_hi = 30, .value = 8, .animatable = 1, .store_number = 16},
    {.slot = kWhipSlotOffset, .name = "Offset", .limit_lo = 1, .limit_hi = 30, .value = 2, .animatable = 1, .store_number = 17},
    {.slot = kSlotShapeType, .name = "Type", .limit_lo = 0, .limit_hi = 17, .value = 2, .animatable = 0, .store_number = 8},
    {.slot = kSlotDiameter, .name = "Diameter", .limit_lo = 1, .limit_hi = 200, .value = 60, .animatable = 1, .store_number = 3},
    {.slot = kSlotRotation, .name = "Rotation", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 6},
    {.slot = kSlotSides, .name = "Sides", .limit_lo = 1, .limit_hi = 10, .value = 4, .animatable = 0, .store_number = 7},
    {.slot = kSlotDiameter2, .name = "Diameter (2)", .limit_lo = 1, .limit_hi = 200, .value = 60, .animatable = 1, .store_number = 20},
    {.slot = kSlotRotation2, .name = "Rotation  (2)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 21},
    {.slot = kSlotSides2, .name = "Sides (2)", .limit_lo = 1, .limit_hi = 10, .value = 4, .animatable = 0, .store_number = 22},
    {.slot = kSlotDiameter3, .name = "Diameter (3)", .limit_lo = 1, .limit_hi = 200, .value = 60, .animatable = 1, .store_number = 23},
    {.slot = kSlotRotation3, .name = "Rotation  (3)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 24},
    {.slot = kSlotSides3, .name = "Sides (3)", .limit_lo = 1, .limit_hi = 10, .value = 4, .animatable = 0, .store_number = 25},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

// Indexed by shape level, so one k selects the diameter, rotation and sides of the same shape; the
// three tables have to keep the same order.
constexpr int kDiameterSlots[kShapeLevels] = {kSlotDiameter, kSlotDiameter2, kSlotDiameter3};
constexpr int kRotationSlots[kShapeLevels] = {kSlotRotation, kSlotRotation2, kSlotRotation3};
constexpr int kSidesSlots[kShapeLevels] = {kSlotSides, kSlotSides2, kSlotSides3};

WhipState* StateOf(Module* m) { return static_cast<WhipState*>(m->state); }

// Takes 64 bits so that a sum such as width plus margin can be formed without overflow before it
// is narrowed.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

int32_t DefineWhipControls(Module* m) {
    DefineControls(*m, kWhipControls);
    return 0;
}

// The whip curve through four placed points, sampled angularity + 1 times; every sample is joined
// to the one before by a stamped line whose shapes pulse in size. r is the whip's private record.
void DrawWhipCurve(WhipRecord& r, int32_t angularity, const Point (&q)[4], int32_t colour, int32_t step, bool erase) {
    ShapePen& pen = r.pen;
    // Kept aside because the loop overwrites pen.size for each sample; scaling the already scaled
    // size would make the shapes shrink along the curve.
    const float base[kShapeLevels] = {pen.size[0], pen.size[1], pen.size[2]};
    const float n = static_cast<float>(angularity);
    // The sample at t = 0 lands on q[0], so the first line has no length and stamps the start of
    // the curve.
    Point prev = q[0];
    for (int32_t t = 0; t <= angularity; ++t) {
        const float a = static_cast<float>(angularity - t);
        const float b = static_cast<float>(t);
        float px[4], py[4];
        for (int i = 0; i < 4; ++i) px[i] = static_cast<float>(q[i].x), py[i] = static_cast<float>(q[i].y);
        // De Casteljau's scheme: each round replaces neighbours by their weighted mean until px[0]
        // is the curve point. Going upwards in place works because px[i + 1] is still the old
        // value when px[i] is written. With angularity 2, t = 1 and x values 0, 0, 8, 8 the rounds
        // give 0, 4, 8, then 2, 6, then 4.
        for (int pairs = 3; pairs >= 1; --pairs) {
            for (int i = 0; i < pairs; ++i) {
                px[i] = (a * px[i] + b * px[i + 1]) / n;
                py[i] = (a * py[i] + b * py[i + 1]) / n;
            }
        }
        for (int k = 0; k < kShapeLevels; ++k) {
            // Swings between 0.33 and 0.99 of the base size, so a diameter of 60 runs from about
            // 20 to 59. The frequency sets how far the levels are out of step; level 0 follows
            // pulse_phase alone.
            pen.size[k] = base[k] * 0.66f +
                          base[k] * 0.33f * std::sin(static_cast<float>(k) * r.pulse_frequency + r.pulse_phase);
        }
        if (erase) {
            ShapePenSelect(pen, Colour::Black());
        } else {
            // colour and step are this call's own copies: the colour runs along the curve, and the
            // next curve starts from the frame's colour again.
            CycleBouncing(colour, step);
            ShapePenSelect(pen, Colour::Index(colour));
        }
        // Samples lie within the margin of the frame, so truncation cannot overflow.
        const Point here{static_cast<int32_t>(px[0]), static_cast<int32_t>(py[0])};
        ShapePenLine(pen, here.x, here.y, prev.x, prev.y);
        ShapePenRelease(pen);
        prev = here;
        for (int k = 0; k < kShapeLevels; ++k) pen.phase[k] += pen.rate[k];
        r.pulse_phase += r.pulse_step;
    }
}

// The whips of one point set (points k..k+3 for even k below whip_count) in every drawn tile.
void DrawWhips(const WhipState& st, WhipRecord& record, const Point* pts, const TileGrid& grid, int32_t colour,
               int32_t step, bool erase) {
    // Curve k ends on the two points that curve k + 2 starts with, so neighbouring whips hang
    // together. A whip_count of 5 draws k = 0, 2 and 4 and reads points 0 to 7, of the 14 that
    // point_count provides.
    for (int32_t k = 0; k < st.whip_count; k += 2) {
        Point scaled[4];
        for (int i = 0; i < 4; ++i) scaled[i] = ScaleToTile(pts[k + i], grid);
        ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
            Point placed[4];
            for (int i = 0; i < 4; ++i) placed[i] = PlaceInTile(scaled[i], c, r, grid);
            // The curve advances phases and sizes in its record, so each tile gets a fresh copy;
            // otherwise the tiles of one whip would differ.
            WhipRecord copy = record;
            DrawWhipCurve(copy, st.angularity, placed, colour, step, erase);
        });
        // Advances once per whip, however many tiles were drawn. The caller's record keeps the
        // sum, so the pulse travels on from frame to frame.
        record.pulse_phase += record.pulse_step;
    }
}

// Draws one frame's curves, as they stand or in rotated copies about the centre. Tiling and
// symmetry come from the record, not the controls, so the eraser covers what was drawn even after
// a control has changed.
void DrawSet(const Module& m, const WhipState& st, WhipRecord& record, const Point* pts, bool erase) {
    const TileGrid grid = MakeTileGrid(m.width, m.height, record.x_tiling, record.y_tiling, record.tile_type);
    if (record.symmetry <= 1) {
        DrawWhips(st, record, pts, grid, st.colour, st.colour_step, erase);
        return;
    }
    const SymmetricCopies copies(record.symmetry, record.sweep, st.centre);
    Point turned[kWhipPointSlots];
    for (int32_t j = 0; j < copies.count; ++j) {
        copies.Rotate(j, pts, turned, st.point_count);
        DrawWhips(st, record, turned, grid, st.colour, st.colour_step, erase);
    }
}

// The eraser's step: replays the motion of the frame recorded in r and draws it in black.
void EraseStep(const Module& m, WhipState& st, const WhipRecord& r) {
    MovePoints(st.erase_points, st.erase_directions, st.point_count, r.speed, st.limits);
    // Drawing advances pulse_phase, so the replay works on a copy, and it paints on the module's
    // present surface instead of the recorded one.
    WhipRecord replay = r;
    replay.pen.surface = m.surface;
    DrawSet(m, st, replay, st.erase_points, true);
}

void FlushTrail(Module* m, WhipState& st) {
    st.ring.Flush(ContextOf(*m), [&](const WhipRecord& r) { EraseStep(*m, st, r); });
}

// A failed allocation leaves the state null and still returns 0; the other functions then do
// nothing with the module.
int32_t AllocateWhip(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state != nullptr) {
        *StateOf(m) = WhipState{};
        return 0;
    }
    m->state = new (std::nothrow) WhipState{};
    return 0;
}

// Also restarts a running whip. It overwrites the eraser's points and restarts the ring, so the
// old trail has to be flushed first. phase_sum is left alone.
int32_t InitializeWhip(Module* m) {
    WhipState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // The controls are clamped at load; a value outside the limits here would overrun the points.
    st->whip_count = Clamp(c[kWhipSlotWhips].value, 1, kWhipMaxWhips);
    // At least 1, because DrawWhipCurve divides by it.
    st->angularity = Clamp(c[kWhipSlotAngularity].value, 1, kWhipMaxAngularity);
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);

    WhipRecord& r = st->record;
    r.speed = c[kWhipSlotSpeed].value;
    r.x_tiling = c[kSlotXTiling].value;
    r.y_tiling = c[kSlotYTiling].value;
    r.tile_type = c[kSlotTileType].value;
    r.symmetry = c[kSlotSymmetry].value;
    r.sweep = c[kSlotSweep].value;
    r.pulse_frequency = static_cast<float>(c[kWhipSlotFrequency].value) * kWhipFrequencyToPulse;
    r.pulse_step = static_cast<float>(c[kWhipSlotOffset].value) * kWhipOffsetToStep;
    r.pulse_phase = kWhipPulseStart;

    int32_t sides[kShapeLevels], sizes[kShapeLevels];
    float rates[kShapeLevels];
    for (int k = 0; k < kShapeLevels; ++k) {
        sides[k] = c[kSidesSlots[k]].value;
        sizes[k] = c[kDiameterSlots[k]].value;
        rates[k] = static_cast<float>(c[kRotationSlots[k]].value) * kRotationToRate;
    }
    ShapePenInit(ctx, r.pen, m->surface, sides, c[kSlotShapeType].value, c[kWhipSlotDensity].value, sizes, rates);

    st->point_count = 2 * st->whip_count + 4;
    st->centre = FrameCentre(m->width, m->height);
    // Summed in 64 bits and then limited, so a huge frame cannot overflow. A width of 640 gives
    // -70 to 710.
    auto limit = [](int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); };
    st->limits = BounceLimits{-kWhipMargin, limit(static_cast<int64_t>(m->width) + kWhipMargin), -kWhipMargin,
                              limit(static_cast<int64_t>(m->height) + kWhipMargin)};
    ScatterPoints(ctx, st->points, st->directions, st->point_count, m->width, m->height);
    // The eraser has to start from the very points and directions the drawing starts from, or its
    // black curves would miss the trail.
    std::copy_n(st->points, st->point_count, st->erase_points);
    std::copy_n(st->directions, st->point_count, st->erase_directions);

    st->ring.Start(c[kWhipSlotTrailLength].value);
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

void EvaluateLiveControls(EngineContext& ctx, Module* m, WhipRecord& r) {
    Control* c = m->controls;
    LiveInt(ctx, c[kWhipSlotSpeed], r.speed);
    LiveInt(ctx, c[kSlotXTiling], r.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], r.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], r.symmetry);
    LiveInt(ctx, c[kSlotSweep], r.sweep);
    int32_t v = 0;
    // Frequency and Offset need scaling, so they pass through v, which is used only when LiveInt
    // reports a value.
    if (LiveInt(ctx, c[kWhipSlotFrequency], v)) r.pulse_frequency = static_cast<float>(v) * kWhipFrequencyToPulse;
    if (LiveInt(ctx, c[kWhipSlotOffset], v)) r.pulse_step = static_cast<float>(v) * kWhipOffsetToStep;
    for (int k = 0; k < kShapeLevels; ++k) {
        LiveReal(ctx, c[kDiameterSlots[k]], r.pen.size[k]);
        float rotation = 0.0f;
        if (LiveReal(ctx, c[kRotationSlots[k]], rotation)) r.pen.rate[k] = rotation * kRotationToRate;
    }
}

int32_t DrawWhip(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    WhipState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleBouncing(st->colour, st->colour_step);
    WhipRecord& r = st->record;
    EvaluateLiveControls(ctx, m, r);
    r.pen.surface = m->surface;
    // The running sum lives in the state, outside the record, so a restart that sets up the pen
    // anew does not make the shapes jump.
    for (int k = 0; k < kShapeLevels; ++k) {
        st->phase_sum[k] += r.pen.rate[k];
        r.pen.phase[k] = st->phase_sum[k];
    }
    // Stored before DrawSet, which advances r.pulse_phase: the eraser has to begin with the phase
    // this frame began with.
    st->ring.Store(r);

    MovePoints(st->points, st->directions, st->point_count, r.speed, st->limits);
    DrawSet(*m, *st, r, st->points, false);
    st->ring.FinishFrame([&](const WhipRecord& rec) { EraseStep(*m, *st, rec); });

    if (DurationPassed(ctx.now(), st->end_time)) {
        // Flushing comes first, since it needs the point counts, limits and eraser points that
        // InitializeWhip replaces.
        FlushTrail(m, *st);
        InitializeWhip(m);
    }
    return 0;
}

int32_t FreeWhip(Module* m) {
    WhipState* st = StateOf(m);
    if (st == nullptr) return 0;
    // Erasing needs the state, so the trail is flushed before the delete.
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

bool InspectWhip(const Module* m, WhipView& out) {
    const auto* st = static_cast<const WhipState*>(m->state);
    if (st == nullptr) return false;
    out.point_count = st->point_count;
    out.limits = st->limits;
    out.centre = st->centre;
    out.colour = st->colour;
    out.colour_step = st->colour_step;
    std::copy(std::begin(st->points), std::end(st->points), out.points);
    std::copy(std::begin(st->erase_points), std::end(st->erase_points), out.erase_points);
    out.end_time = st->end_time;
    out.record = st->record;
    out.ring = st->ring.View();
    std::copy(std::begin(st->phase_sum), std::end(st->phase_sum), out.phase_sum);
    return true;
}

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this source file.
const ModuleOps kWhipOps = {DefineWhipControls, DrawWhip, AllocateWhip, InitializeWhip, FreeWhip, nullptr};

}  // namespace mandra

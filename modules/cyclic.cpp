/*
 * Moves a set of objects along slowly changing orbits and stamps a shape along each step, leaving
 * a trail that is erased by replaying the motion. Two object lists start alike: DrawCyclic
 * advances one with the current record, and EraseStep advances the other with the stored records,
 * later and in black. On the orbits both lists go through the same positions only if each record
 * is applied to the eraser once, in order, by the same arithmetic. InitializeCyclic restarts both
 * lists and the ring together, so FlushTrail has to run before it.
 */
#include "modules/cyclic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// Values outside record are shared by drawing and erasing. Those that shape the picture, such as
// n, the centre and the two types, must not change while the ring still holds frames.
struct CyclicState {
    int32_t n;
    int32_t cx, cy;
    int32_t type_i, type_ii;
    int32_t colour, colour_step;
    CyclicObjectList drawn;
    // Runs behind drawn by the length of the trail. It has its own angles and previous positions,
    // because the records hold only rates and pen settings.
    CyclicObjectList eraser;
    ParameterRing<CyclicRecord, kCyclicRingSize> ring;  // trail_frames = "Trail Length" * 3
    CyclicRecord record;                                // the current record
    Tick end_time;
    float spast;  // 1 (fastest) .. 751 (slowest)
    bool pulse;
    float pulse_angle, pulse_rate;
    int32_t use_mouse;
    int32_t clip_tiles;
};

// Store numbers 3..6 appear twice (Type I / Diameter, Type II / Symmetry, Use Mouse / Rotation,
// Reflect / Sides): that is how older stored displays numbered them, so they stay.
const ControlDef kCyclicControls[] = {
    {.slot = kCyclicSlotObjects, .name = "Objects", .limit_lo = 1, .limit_hi = 99, .value = 4, .animatable = 0, .store_number = 0},
    {.slot = kCyclicSlotSpasticity, .name = "Spasticity", .limit_lo = -50, .limit_hi = 50, .value = 25, .animatable = 1, .store_number = 1},
    {.slot = kCyclicSlotTrailLength, .name = "Trail Length", .limit_lo = 1, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = 2},
    {.slot = kCyclicSlotTypeI, .name = "Type I", .limit_lo = 1, .limit_hi = 8, .value = 1, .animatable = 0, .store_number = 3, .source = kSourceRandom},
    {.slot = kCyclicSlotTypeII, .name = "Type II", .limit_lo = 1, .limit_hi = 8, .value = 1, .animatable = 0, .store_number = 4, .source = kSourceRandom},
    {.slot = kCyclicSlotUseMouse, .name = "Use Mouse", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 5},
    {.slot = kCyclicSlotReflect, .name = "Reflect", .limit_lo = 1, .limit_hi = 15, .value = 1, .animatable = 1, .store_number = 6},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 8},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotClipTiles, .name = "Clip Tiles", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 32, .value = 1, .animatable = 1, .store_number = 4},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kCyclicSlotRadiusScale, .name = "Radius Scale", .limit_lo = 1, .limit_hi = 100, .value = 100, .animatable = 1, .store_number = -1},
    {.slot = kSlotShapeType, .name = "Type", .limit_lo = 0, .limit_hi = 17, .value = 0, .animatable = 0, .store_number = 7},
    {.slot = kSlotDiameter, .name = "Diameter", .limit_lo = 0, .limit_hi = 320, .value = 100, .animatable = 1, .store_number = 3},
    {.slot = kSlotRotation, .name = "Rotation", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 5},
    {.slot = kSlotSides, .name = "Sides", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 6},
    {.slot = kSlotDiameter2, .name = "Diameter (2)", .limit_lo = 0, .limit_hi = 320, .value = 100, .animatable = 1, .store_number = 14},
    {.slot = kSlotRotation2, .name = "Rotation  (2)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 15},
    {.slot = kSlotSides2, .name = "Sides (2)", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 16},
    {.slot = kSlotDiameter3, .name = "Diameter (3)", .limit_lo = 0, .limit_hi = 320, .value = 100, .animatable = 1, .store_number = 17},
    {.slot = kSlotRotation3, .name = "Rotation  (3)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 18},
    {.slot = kSlotSides3, .name = "Sides (3)", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 19},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

// Indexed by shape level, in step with the size, rate and phase arrays of the pen.
constexpr int kDiameterSlots[kShapeLevels] = {kSlotDiameter, kSlotDiameter2, kSlotDiameter3};
constexpr int kRotationSlots[kShapeLevels] = {kSlotRotation, kSlotRotation2, kSlotRotation3};
constexpr int kSidesSlots[kShapeLevels] = {kSlotSides, kSlotSides2, kSlotSides3};

constexpr float kUnit = 3.051851e-5f;  // rand() * kUnit is rand() / 32767

CyclicState* StateOf(Module* m) { return static_cast<CyclicState*>(m->state); }

// Takes 64 bits so that a sum or product too large for int32 can be limited instead of wrapping.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

// Converting a float outside the int32 range is undefined in C++, so the ends are caught first and
// NaN becomes 0. The literal 2147483647.0f is rounded to 2147483648, the first value that no
// longer fits.
int32_t TruncSaturate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t DefineCyclicControls(Module* m) {
    DefineControls(*m, kCyclicControls);
    return 0;
}

// New random speeds for the three running angles; spast must not be 0. At the default Spasticity
// of 25 spast is 26, so a random part between 0 and 1 puts r0 between 0.05 / 78 and 1.05 / 78,
// about 0.0006 to 0.0135 radians per frame.
void DrawOrbitRates(EngineContext& ctx, CyclicRecord& r, float spast) {
    r.r0 = (static_cast<float>(ctx.rand()) * kUnit + 0.05f) / (spast * 3.0f);
    r.r1 = (static_cast<float>(ctx.rand()) * kUnit + 0.05f) / (spast * 5.0f);
    r.r2 = (static_cast<float>(ctx.rand()) * kUnit + 0.05f) / (spast * 4.0f);
}

// Use Mouse: the objects line up between the centre and the pointer, the last one nearest the
// pointer. The orbit angles stand still.
void LineUpWithPointer(const Module& m, CyclicState& st, CyclicObjectList& list) {
    const EngineContext& ctx = ContextOf(m);
    // The two coordinates are read separately with no ordering between them, so a pointer in
    // motion can give an x and a y from different moments.
    const int64_t mx = std::min(ctx.pointer_x.load(std::memory_order_relaxed), m.width);
    const int64_t my = std::min(ctx.pointer_y.load(std::memory_order_relaxed), m.height);
    const int64_t n = st.n;
    for (int32_t j = st.n - 1; j >= 0; --j) {
        CyclicObject& o = list.objects[j];
        o.prev_x = o.x;
        o.prev_y = o.y;
        // A weighted mean whose weights add up to n + 3. With four objects, centre 400 and pointer
        // 800, object 3 gets (400 + 6 * 800) / 7 = 742 and object 0 gets (4 * 400 + 3 * 800) / 7 =
        // 571.
        o.x = static_cast<int32_t>(((n - j) * st.cx + (j + 3) * mx) / (n + 3));
        o.y = static_cast<int32_t>(((n - j) * st.cy + (j + 3) * my) / (n + 3));
    }
}

// Moves every object of the list one step along its orbit with record q.
void ComputePositions(const Module& m, CyclicState& st, CyclicObjectList& list, const CyclicRecord& q) {
    if (st.use_mouse != 0) {
        LineUpWithPointer(m, st, list);
        return;
    }
    // Both terms are taken from the angles as they stand before this step. Advancing the angles
    // first would be harmless only if it were done for both lists.
    const OrbitTerm tx = CyclicOrbitTerm(st.type_i, list);
    const OrbitTerm ty = CyclicOrbitTerm(st.type_ii, list);
    const float rx = q.radius * tx.factor;
    const float ry = q.radius * ty.factor;
    for (int32_t j = 0; j < st.n; ++j) {
        CyclicObject& o = list.objects[j];
        // The old position is saved before it is overwritten, because DrawObjects draws the line
        // between the two.
        o.prev_x = o.x;
        o.prev_y = o.y;
        // The factor scales the radius and the frequency multiplies the object's phase, so all
        // objects share one curve and differ in where they are on it. The sum is 64-bit, since a
        // saturated offset plus the centre would overflow int32.
        o.x = Clamp(static_cast<int64_t>(st.cx) + TruncSaturate(rx * std::sin(o.phi * tx.frequency)), INT32_MIN,
                    INT32_MAX);
        o.y = Clamp(static_cast<int64_t>(st.cy) + TruncSaturate(ry * std::cos(o.phi * ty.frequency)), INT32_MIN,
                    INT32_MAX);
    }
    list.g0 += q.r0;
    list.g1 += q.r1;
    list.g2 += q.r2;
    // Follows the step of g2, so the next frame's formulas see a g3 that belongs to the new angle.
    list.g3 = std::sin(list.g2);
    // The phases swing by at most 0.01 radians a frame, in either direction. All objects move by
    // the same amount and so keep their spacing.
    const float dphi = std::sin(list.g0 + list.g1) * 0.01f;
    for (int32_t j = 0; j < st.n; ++j) list.objects[j].phi += dphi;
}

// One stamped line in every drawn tile, and in each tile once per bit of Reflect: as placed,
// mirrored across the tile's vertical centre line (2), its horizontal one (4), and both (8).
void ReflectedTiledLine(FrameSurface* surface, const CyclicState& st, const CyclicRecord& q, const TileGrid& grid,
                        Point from, Point to) {
    // Works on a copy, so the reduced rates do not reach the record, whose phases DrawObjects
    // advances with the full ones.
    ShapePen copy = q.pen;
    // A 4 x 2 grid divides the rates by 3. A single tile gives (1 + 1) / 2 = 1 and leaves them
    // unchanged.
    const int32_t halves = (grid.columns + grid.rows) / 2;
    for (float& r : copy.rate) r /= static_cast<float>(halves < 1 ? 1 : halves);
    const Point a = ScaleToTile(from, grid);
    const Point b = ScaleToTile(to, grid);
    const int32_t tw = grid.tile_width;
    const int32_t th = grid.tile_height;
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        if (surface == nullptr) return;
        if (st.clip_tiles != 0) ClipToTile(*surface, c, r, grid);
        // Mirroring by tile type comes before Reflect and combines with it. In column 1 of tiles
        // 100 wide, x = 30 is drawn at 130 for bit 1 and at 170 for bit 2; in a tile mirrored
        // left-right the two change places.
        const bool mx = (c & 1) != 0 && MirrorColumns(grid.tile_type);
        const bool my = (r & 1) != 0 && MirrorRows(grid.tile_type);
        const int32_t x1 = mx ? tw - a.x : a.x, x2 = mx ? tw - b.x : b.x;
        const int32_t y1 = my ? th - a.y : a.y, y2 = my ? th - b.y : b.y;
        const int32_t left = c * tw, right = (c + 1) * tw, top = r * th, bottom = (r + 1) * th;
        if (q.reflect & 1) ShapePenLine(copy, left + x1, top + y1, left + x2, top + y2);
        if (q.reflect & 2) ShapePenLine(copy, right - x1, top + y1, right - x2, top + y2);
        if (q.reflect & 4) ShapePenLine(copy, left + x1, bottom - y1, left + x2, bottom - y2);
        if (q.reflect & 8) ShapePenLine(copy, right - x1, bottom - y1, right - x2, bottom - y2);
        // Takes the tile's clip off again, so that it does not limit the next tile or later
        // drawing.
        surface->reset_clip();
    });
}

// Every object's line from its current to its previous position, in Symmetry rotated copies; the
// copy angle runs on from one object to the next. Then the pen's phases move on by its rates.
void DrawObjects(FrameSurface* surface, const Module& m, const CyclicState& st, const CyclicObjectList& list,
                 CyclicRecord& q) {
    const TileGrid grid = MakeTileGrid(m.width, m.height, q.x_tiling, q.y_tiling, q.tile_type);
    // Fewer than two copies take the direct path below, without any rotation.
    const int32_t copies = std::min(q.symmetry, kMaxSymmetry);
    const float step = SymmetryStep(copies, q.sweep);
    const Point centre{st.cx, st.cy};
    float angle = 0.0f;
    for (int32_t j = st.n - 1; j >= 0; --j) {
        const CyclicObject& o = list.objects[j];
        const Point current{o.x, o.y};
        const Point previous{o.prev_x, o.prev_y};
        if (copies < 2) {
            ReflectedTiledLine(surface, st, q, grid, current, previous);
            continue;
        }
        for (int32_t k = 0; k < copies; ++k) {
            const Rotation rot = Rotation::Of(static_cast<double>(angle));
            ReflectedTiledLine(surface, st, q, grid, RotateAbout(current, centre, rot),
                               RotateAbout(previous, centre, rot));
            // Not reset for the next object, so the order in which objects are visited affects the
            // picture and must be the same for drawing and erasing.
            angle += step;
        }
    }
    // Changes the caller's record. For the current record this carries the pen's turning into the
    // next frame; for the eraser's replay the change is dropped with the copy.
    for (int k = 0; k < kShapeLevels; ++k) q.pen.phase[k] += q.pen.rate[k];
}

// The eraser's step: replays the motion of the frame recorded in r and draws it in black.
void EraseStep(Module* m, CyclicState& st, const CyclicRecord& r) {
    // A copy, because selecting a pen and advancing its phases both modify the record.
    CyclicRecord replay = r;
    // The stored pointer is the surface of the frame when it was recorded; erasing has to go to
    // the present one.
    replay.pen.surface = m->surface;
    ShapePenSelect(replay.pen, Colour::Black());
    ComputePositions(*m, st, st.eraser, replay);
    DrawObjects(m->surface, *m, st, st.eraser, replay);
    ShapePenRelease(replay.pen);
}

// Erases what is left of the trail. Each record advances the eraser list, so the centre, the
// object count and both types must still be those the trail was drawn with.
void FlushTrail(Module* m, CyclicState& st) {
    st.ring.Flush(ContextOf(*m), [&](const CyclicRecord& r) { EraseStep(m, st, r); });
}

int32_t AllocateCyclic(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state != nullptr) {
        *StateOf(m) = CyclicState{};
        return 0;
    }
    // On failure the state stays null, and the other entry points then do nothing.
    m->state = new (std::nothrow) CyclicState{};
    return 0;
}

// Puts all objects at the centre, so cx, cy and n must be set before. The phases divide the circle
// from the last object backwards: with n = 4, objects 3, 2, 1 and 0 get about 0, 1.57, 3.14 and
// 4.71.
void StartObjects(CyclicState& st, CyclicObjectList& list) {
    list.g0 = list.g1 = list.g2 = list.g3 = 0.0f;
    float phi = 0.0f;
    const float spread = 6.283184f / static_cast<float>(st.n);
    for (int32_t j = st.n - 1; j >= 0; --j) {
        list.objects[j] = CyclicObject{st.cx, st.cy, st.cx, st.cy, phi};
        phi += spread;
    }
}

// Starts a new display from the controls and fresh random numbers. The random numbers are taken in
// a fixed order, and changing that order changes the display a given random sequence produces.
int32_t InitializeCyclic(Module* m) {
    CyclicState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // The controls are clamped at load; a value outside the limits here would overrun the lists.
    st->n = Clamp(c[kCyclicSlotObjects].value, 1, kCyclicMaxObjects);
    // Spasticity has two effects: it sets the orbit speed through CyclicSpast and the stamp
    // spacing passed to ShapePenInit.
    const int32_t spasticity = c[kCyclicSlotSpasticity].value;
    st->spast = CyclicSpast(spasticity);
    // Three frames per unit of Trail Length, so the default of 100 asks for 300.
    const int32_t trail_frames = Clamp(static_cast<int64_t>(c[kCyclicSlotTrailLength].value) * 3, 0, INT32_MAX);
    st->type_i = c[kCyclicSlotTypeI].value;
    st->type_ii = c[kCyclicSlotTypeII].value;
    st->use_mouse = c[kCyclicSlotUseMouse].value;
    st->clip_tiles = c[kSlotClipTiles].value;
    CyclicRecord& r = st->record;
    r.reflect = c[kCyclicSlotReflect].value;
    r.x_tiling = c[kSlotXTiling].value;
    r.y_tiling = c[kSlotYTiling].value;
    r.tile_type = c[kSlotTileType].value;
    r.symmetry = c[kSlotSymmetry].value;
    r.sweep = c[kSlotSweep].value;
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);

    // The pulse rate's two random numbers are drawn numerator first.
    st->pulse_angle = 0.0f;
    const float numerator = static_cast<float>(ctx.rand()) * kUnit;
    // A random part between 0 and 1 divided by 5 to 9 radians per frame. Both numbers are taken
    // even when the pulse is off, so the ones that follow stay the same.
    st->pulse_rate = numerator / (static_cast<float>(ctx.rand() % 5) + 5.0f);
    // A Diameter of 0 does not mean an empty shape: it lets DrawCyclic vary the three sizes by
    // itself.
    st->pulse = c[kSlotDiameter].value == 0;

    int32_t sides[kShapeLevels], sizes[kShapeLevels];
    float rates[kShapeLevels];
    for (int k = 0; k < kShapeLevels; ++k) {
        sides[k] = Clamp(c[kSidesSlots[k]].value, 1, 10);
        sizes[k] = c[kDiameterSlots[k]].value;
        rates[k] = static_cast<float>(c[kRotationSlots[k]].value) * kRotationToRate;
    }
    if (st->pulse) sizes[0] = kCyclicPulseStartSize;
    // Spasticity -50 gives 1, 25 gives 76 / 10 + 1 = 8 and 50 gives 11.
    const int32_t spacing = Clamp((static_cast<int64_t>(spasticity) + 51) / 10 + 1, 1, INT32_MAX);
    ShapePenInit(ctx, r.pen, m->surface, sides, c[kSlotShapeType].value, spacing, sizes, rates);

    DrawOrbitRates(ctx, r, st->spast);

    st->cx = m->width / 2;
    st->cy = m->height / 2;
    // Radius Scale is a percentage of half the width, used for both axes: 100 at width 800 is 400.
    r.radius = static_cast<float>(c[kCyclicSlotRadiusScale].value) * static_cast<float>(st->cx) * 0.01f;

    StartObjects(*st, st->drawn);
    StartObjects(*st, st->eraser);
    // One step ahead for both lists, so the first line starts on the orbit and not at the centre.
    // With Type II at 6 and radius 400, this step already puts y 336 below the centre. Leaving out
    // either call would put the eraser one step out.
    ComputePositions(*m, *st, st->drawn, r);
    ComputePositions(*m, *st, st->eraser, r);

    st->ring.Start(trail_frames);
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

// Only the current record is changed. Frames already in the ring keep their own values, and the
// eraser list meets each change at the same frame as the drawn list did.
void EvaluateLiveControls(EngineContext& ctx, Module* m, CyclicState& st) {
    Control* c = m->controls;
    CyclicRecord& r = st.record;
    int32_t spasticity = 0;
    if (LiveInt(ctx, c[kCyclicSlotSpasticity], spasticity)) {
        st.spast = CyclicSpast(spasticity);
        // The rates depend on spast, so they are drawn anew; the angles themselves carry on, and
        // the motion changes speed without a jump.
        DrawOrbitRates(ctx, r, st.spast);
    }
    LiveInt(ctx, c[kCyclicSlotReflect], r.reflect);
    LiveInt(ctx, c[kSlotXTiling], r.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], r.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], r.symmetry);
    LiveInt(ctx, c[kSlotSweep], r.sweep);
    float scale = 0.0f;
    if (LiveReal(ctx, c[kCyclicSlotRadiusScale], scale)) r.radius = scale * static_cast<float>(st.cx) * 0.01f;
    for (int k = 0; k < kShapeLevels; ++k) {
        LiveReal(ctx, c[kDiameterSlots[k]], r.pen.size[k]);
        float rotation = 0.0f;
        if (LiveReal(ctx, c[kRotationSlots[k]], rotation)) r.pen.rate[k] = rotation * kRotationToRate;
    }
}

int32_t DrawCyclic(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    CyclicState* st = StateOf(m);
    if (st == nullptr) return 0;

    CyclicRecord& r = st->record;
    if (st->pulse) {
        st->pulse_angle += st->pulse_rate;
        const float w = st->pulse_angle;
        // The sizes swing between 70 and 140, 30 and 60, and 10 and 20, at different speeds. At w
        // = pi / 2 they are 140, 30 and 20. The live controls are read afterwards and can replace
        // them.
        r.pen.size[0] = std::fabs(std::sin(w) * 70.0f) + 70.0f;
        r.pen.size[1] = std::fabs(std::sin(2.0f * w) * 30.0f) + 30.0f;
        r.pen.size[2] = std::fabs(std::sin(3.0f * w) * 10.0f) + 10.0f;
    }
    EvaluateLiveControls(ctx, m, *st);
    CycleBouncing(st->colour, st->colour_step);
    r.pen.surface = m->surface;
    // Stored after the live controls and before drawing. DrawObjects moves the pen's phases on, so
    // a record stored later would make the eraser stamp shapes turned one step too far.
    st->ring.Store(r);

    ShapePenSelect(r.pen, Colour::Index(st->colour));
    ComputePositions(*m, *st, st->drawn, r);
    DrawObjects(m->surface, *m, *st, st->drawn, r);
    ShapePenRelease(r.pen);
    // Each frame stores one record and ends here, which keeps the eraser list a fixed trail
    // behind; leaving it out on some path would break that.
    st->ring.FinishFrame([&](const CyclicRecord& rec) { EraseStep(m, *st, rec); });

    // The flush needs the lists and settings that InitializeCyclic is about to replace.
    if (DurationPassed(ctx.now(), st->end_time)) {
        FlushTrail(m, *st);
        InitializeCyclic(m);
    }
    return 0;
}

// The flush draws with the state, so it has to come before the delete.
int32_t FreeCyclic(Module* m) {
    CyclicState* st = StateOf(m);
    if (st == nullptr) return 0;
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

// Gives the factor and frequency for one axis from the running angles alone, so both lists get
// equal terms for equal angles.
OrbitTerm CyclicOrbitTerm(int32_t formula, const CyclicObjectList& l) {
    using std::cos;
    using std::sin;
    // The outermost function is a sine or cosine in each case, so both parts stay within -1 and 1
    // and an object stays within the radius on each axis. Type 1 and any number outside 2 to 8 use
    // the default.
    switch (formula) {
        case 2: return {sin(l.g0), sin(l.g0 + l.g1)};
        case 3: return {sin(l.g0 + l.g1), sin(l.g1)};
        case 4: return {sin(l.g3 + l.g0), sin(l.g3 + l.g1)};
        case 5: return {sin(l.g0), sin(cos(l.g1) + l.g3)};
        case 6: return {sin(cos(l.g0) + l.g3), sin(l.g0)};
        case 7: return {sin(l.g3), sin(sin(l.g3) + l.g3)};
        case 8: return {sin(l.g3 + l.g1), sin(l.g3)};
        default: return {sin(l.g0), cos(l.g1)};
    }
}

// The divisor of the orbit rates, larger for slower motion: -50 gives 750 + 1 = 751, 25 gives 26
// and 50 gives 1. The argument must not be 51, which would give 0.
float CyclicSpast(int32_t spasticity) {
    if (spasticity < 1) return static_cast<float>(std::llabs(static_cast<int64_t>(spasticity) * 15) + 1);
    return static_cast<float>(51 - static_cast<int64_t>(spasticity));
}

// Returns false and leaves out untouched when there is no state. The object lists are copied, so
// later frames do not alter them.
bool InspectCyclic(const Module* m, CyclicView& out) {
    const auto* st = static_cast<const CyclicState*>(m->state);
    if (st == nullptr) return false;
    out.n = st->n;
    out.cx = st->cx;
    out.cy = st->cy;
    out.type_i = st->type_i;
    out.type_ii = st->type_ii;
    out.colour = st->colour;
    out.colour_step = st->colour_step;
    out.drawn = st->drawn;
    out.eraser = st->eraser;
    out.ring = st->ring.View();
    out.record = st->record;
    out.end_time = st->end_time;
    out.spast = st->spast;
    out.pulse = st->pulse;
    out.pulse_rate = st->pulse_rate;
    return true;
}

const ModuleOps kCyclicOps = {DefineCyclicControls, DrawCyclic, AllocateCyclic, InitializeCyclic, FreeCyclic, nullptr};

}  // namespace mandra

#include "modules/cyclic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// Store numbers 3..6 appear twice (Type I / Diameter, Type II / Symmetry, Use Mouse / Rotation,
// Reflect / Sides): that is how older stored displays numbered them, so they stay.
const ControlDef kCyclicControls[] = {
    {kCyclicSlotObjects, "Objects", 1, 99, 4, 0, 0},
    {kCyclicSlotSpasticity, "Spasticity", -50, 50, 25, 1, 1},
    {kCyclicSlotTrailLength, "Trail Length", 1, 100, 100, 0, 2},
    {kCyclicSlotTypeI, "Type I", 1, 8, 1, 0, 3, kSourceRandom},
    {kCyclicSlotTypeII, "Type II", 1, 8, 1, 0, 4, kSourceRandom},
    {kCyclicSlotUseMouse, "Use Mouse", 0, 1, 0, 0, 5},
    {kCyclicSlotReflect, "Reflect", 1, 15, 1, 1, 6},
    {kSlotDuration, "Duration", 1, 1000, 30, 0, 8},
    {kSlotStrength, "Strength", -10, 10, 1, 0, 9},
    {kSlotXTiling, "X Tiling", 1, 20, 1, 1, 10},
    {kSlotYTiling, "Y Tiling", 1, 20, 1, 1, 11},
    {kSlotTileType, "Tile Type", 0, 5, 0, 0, 12},
    {kSlotClipTiles, "Clip Tiles", 0, 1, 0, 0, -1},
    {kSlotSymmetry, "Symmetry", 1, 32, 1, 1, 4},
    {kSlotSweep, "Sweep", 1, 360, 360, 1, -1},
    {kCyclicSlotRadiusScale, "Radius Scale", 1, 100, 100, 1, -1},
    {kSlotShapeType, "Type", 0, 17, 0, 0, 7},
    {kSlotDiameter, "Diameter", 0, 320, 100, 1, 3},
    {kSlotRotation, "Rotation", -100, 100, 10, 1, 5},
    {kSlotSides, "Sides", 1, 10, 1, 0, 6},
    {kSlotDiameter2, "Diameter (2)", 0, 320, 100, 1, 14},
    {kSlotRotation2, "Rotation  (2)", -100, 100, 10, 1, 15},
    {kSlotSides2, "Sides (2)", 1, 10, 1, 0, 16},
    {kSlotDiameter3, "Diameter (3)", 0, 320, 100, 1, 17},
    {kSlotRotation3, "Rotation  (3)", -100, 100, 10, 1, 18},
    {kSlotSides3, "Sides (3)", 1, 10, 1, 0, 19},
    {kSlotDrawStart, "Draw Start", 0, 100, 0, 0, -1},
    {kSlotDrawStop, "Draw Stop", 0, 100, 100, 0, -1},
};

constexpr int kDiameterSlots[kShapeLevels] = {kSlotDiameter, kSlotDiameter2, kSlotDiameter3};
constexpr int kRotationSlots[kShapeLevels] = {kSlotRotation, kSlotRotation2, kSlotRotation3};
constexpr int kSidesSlots[kShapeLevels] = {kSlotSides, kSlotSides2, kSlotSides3};

constexpr float kUnit = 3.051851e-5f;  // rand() * kUnit is rand() / 32767

CyclicState* StateOf(Module* m) { return static_cast<CyclicState*>(m->state); }

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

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

void DrawOrbitRates(EngineContext& ctx, CyclicRecord& r, float spast) {
    r.r0 = (static_cast<float>(ctx.rand()) * kUnit + 0.05f) / (spast * 3.0f);
    r.r1 = (static_cast<float>(ctx.rand()) * kUnit + 0.05f) / (spast * 5.0f);
    r.r2 = (static_cast<float>(ctx.rand()) * kUnit + 0.05f) / (spast * 4.0f);
}

// Use Mouse: the objects line up between the centre and the pointer, the last one nearest the
// pointer. The orbit angles stand still.
void LineUpWithPointer(const Module& m, CyclicState& st, CyclicObjectList& list) {
    const EngineContext& ctx = ContextOf(m);
    const int64_t mx = std::min(ctx.pointer_x.load(std::memory_order_relaxed), m.width);
    const int64_t my = std::min(ctx.pointer_y.load(std::memory_order_relaxed), m.height);
    const int64_t n = st.n;
    for (int32_t j = st.n - 1; j >= 0; --j) {
        CyclicObject& o = list.objects[j];
        o.prev_x = o.x;
        o.prev_y = o.y;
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
    const OrbitTerm tx = CyclicOrbitTerm(st.type_i, list);
    const OrbitTerm ty = CyclicOrbitTerm(st.type_ii, list);
    const float rx = q.radius * tx.factor;
    const float ry = q.radius * ty.factor;
    for (int32_t j = 0; j < st.n; ++j) {
        CyclicObject& o = list.objects[j];
        o.prev_x = o.x;
        o.prev_y = o.y;
        o.x = Clamp(static_cast<int64_t>(st.cx) + TruncSaturate(rx * std::sin(o.phi * tx.frequency)), INT32_MIN,
                    INT32_MAX);
        o.y = Clamp(static_cast<int64_t>(st.cy) + TruncSaturate(ry * std::cos(o.phi * ty.frequency)), INT32_MIN,
                    INT32_MAX);
    }
    list.g0 += q.r0;
    list.g1 += q.r1;
    list.g2 += q.r2;
    list.g3 = std::sin(list.g2);
    const float dphi = std::sin(list.g0 + list.g1) * 0.01f;
    for (int32_t j = 0; j < st.n; ++j) list.objects[j].phi += dphi;
}

// One stamped line in every drawn tile, and in each tile once per bit of Reflect: as placed,
// mirrored across the tile's vertical centre line (2), its horizontal one (4), and both (8).
void ReflectedTiledLine(FrameSurface* surface, const CyclicState& st, const CyclicRecord& q, const TileGrid& grid,
                        Point from, Point to) {
    ShapePen copy = q.pen;
    const int32_t halves = (grid.columns + grid.rows) / 2;
    for (float& r : copy.rate) r /= static_cast<float>(halves < 1 ? 1 : halves);
    const Point a = ScaleToTile(from, grid);
    const Point b = ScaleToTile(to, grid);
    const int32_t tw = grid.tile_width;
    const int32_t th = grid.tile_height;
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        if (surface == nullptr) return;
        if (st.clip_tiles != 0) ClipToTile(*surface, c, r, grid);
        const bool mx = (c & 1) != 0 && MirrorColumns(grid.tile_type);
        const bool my = (r & 1) != 0 && MirrorRows(grid.tile_type);
        const int32_t x1 = mx ? tw - a.x : a.x, x2 = mx ? tw - b.x : b.x;
        const int32_t y1 = my ? th - a.y : a.y, y2 = my ? th - b.y : b.y;
        const int32_t left = c * tw, right = (c + 1) * tw, top = r * th, bottom = (r + 1) * th;
        if (q.reflect & 1) ShapePenLine(copy, left + x1, top + y1, left + x2, top + y2);
        if (q.reflect & 2) ShapePenLine(copy, right - x1, top + y1, right - x2, top + y2);
        if (q.reflect & 4) ShapePenLine(copy, left + x1, bottom - y1, left + x2, bottom - y2);
        if (q.reflect & 8) ShapePenLine(copy, right - x1, bottom - y1, right - x2, bottom - y2);
        surface->reset_clip();
    });
}

// Every object's line from its current to its previous position, in Symmetry rotated copies; the
// copy angle runs on from one object to the next. Then the pen's phases move on by its rates.
void DrawObjects(FrameSurface* surface, const Module& m, const CyclicState& st, const CyclicObjectList& list,
                 CyclicRecord& q) {
    const TileGrid grid = MakeTileGrid(m.width, m.height, q.x_tiling, q.y_tiling, q.tile_type);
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
            angle += step;
        }
    }
    for (int k = 0; k < kShapeLevels; ++k) q.pen.phase[k] += q.pen.rate[k];
}

// The eraser's step: replays the motion of the frame recorded in r and draws it in black.
void EraseStep(Module* m, CyclicState& st, const CyclicRecord& r) {
    CyclicRecord replay = r;
    replay.pen.surface = m->surface;
    ShapePenSelect(replay.pen, Colour::Black());
    ComputePositions(*m, st, st.eraser, replay);
    DrawObjects(m->surface, *m, st, st.eraser, replay);
    ShapePenRelease(replay.pen);
}

void FlushTrail(Module* m, CyclicState& st) {
    st.ring.Flush(ContextOf(*m), [&](const CyclicRecord& r) { EraseStep(m, st, r); });
}

int32_t AllocateCyclic(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state != nullptr) {
        *StateOf(m) = CyclicState{};
        return 0;
    }
    m->state = new (std::nothrow) CyclicState{};
    return 0;
}

void StartObjects(CyclicState& st, CyclicObjectList& list) {
    list.g0 = list.g1 = list.g2 = list.g3 = 0.0f;
    float phi = 0.0f;
    const float spread = 6.283184f / static_cast<float>(st.n);
    for (int32_t j = st.n - 1; j >= 0; --j) {
        list.objects[j] = CyclicObject{st.cx, st.cy, st.cx, st.cy, phi};
        phi += spread;
    }
}

int32_t InitializeCyclic(Module* m) {
    CyclicState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // The controls are clamped at load; a value outside the limits here would overrun the lists.
    st->n = Clamp(c[kCyclicSlotObjects].value, 1, kCyclicMaxObjects);
    const int32_t spasticity = c[kCyclicSlotSpasticity].value;
    st->spast = CyclicSpast(spasticity);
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
    st->pulse_rate = numerator / (static_cast<float>(ctx.rand() % 5) + 5.0f);
    st->pulse = c[kSlotDiameter].value == 0;

    int32_t sides[kShapeLevels], sizes[kShapeLevels];
    float rates[kShapeLevels];
    for (int k = 0; k < kShapeLevels; ++k) {
        sides[k] = Clamp(c[kSidesSlots[k]].value, 1, 10);
        sizes[k] = c[kDiameterSlots[k]].value;
        rates[k] = static_cast<float>(c[kRotationSlots[k]].value) * kRotationToRate;
    }
    if (st->pulse) sizes[0] = kCyclicPulseStartSize;
    const int32_t spacing = Clamp((static_cast<int64_t>(spasticity) + 51) / 10 + 1, 1, INT32_MAX);
    ShapePenInit(ctx, r.pen, m->surface, sides, c[kSlotShapeType].value, spacing, sizes, rates);

    DrawOrbitRates(ctx, r, st->spast);

    st->cx = m->width / 2;
    st->cy = m->height / 2;
    r.radius = static_cast<float>(c[kCyclicSlotRadiusScale].value) * static_cast<float>(st->cx) * 0.01f;

    StartObjects(*st, st->drawn);
    StartObjects(*st, st->eraser);
    ComputePositions(*m, *st, st->drawn, r);
    ComputePositions(*m, *st, st->eraser, r);

    st->ring.Start(trail_frames);
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

void EvaluateLiveControls(EngineContext& ctx, Module* m, CyclicState& st) {
    Control* c = m->controls;
    CyclicRecord& r = st.record;
    int32_t spasticity = 0;
    if (LiveInt(ctx, c[kCyclicSlotSpasticity], spasticity)) {
        st.spast = CyclicSpast(spasticity);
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
        r.pen.size[0] = std::fabs(std::sin(w) * 70.0f) + 70.0f;
        r.pen.size[1] = std::fabs(std::sin(2.0f * w) * 30.0f) + 30.0f;
        r.pen.size[2] = std::fabs(std::sin(3.0f * w) * 10.0f) + 10.0f;
    }
    EvaluateLiveControls(ctx, m, *st);
    CycleBouncing(st->colour, st->colour_step);
    r.pen.surface = m->surface;
    st->ring.Store(r);

    ShapePenSelect(r.pen, Colour::Index(st->colour));
    ComputePositions(*m, *st, st->drawn, r);
    DrawObjects(m->surface, *m, *st, st->drawn, r);
    ShapePenRelease(r.pen);
    st->ring.FinishFrame([&](const CyclicRecord& rec) { EraseStep(m, *st, rec); });

    if (DurationPassed(ctx.now(), st->end_time)) {
        FlushTrail(m, *st);
        InitializeCyclic(m);
    }
    return 0;
}

int32_t FreeCyclic(Module* m) {
    CyclicState* st = StateOf(m);
    if (st == nullptr) return 0;
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

OrbitTerm CyclicOrbitTerm(int32_t formula, const CyclicObjectList& l) {
    using std::cos;
    using std::sin;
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

float CyclicSpast(int32_t spasticity) {
    if (spasticity < 1) return static_cast<float>(std::llabs(static_cast<int64_t>(spasticity) * 15) + 1);
    return static_cast<float>(51 - static_cast<int64_t>(spasticity));
}

const ModuleOps kCyclicOps = {DefineCyclicControls, DrawCyclic, AllocateCyclic, InitializeCyclic, FreeCyclic, nullptr};

}  // namespace mandra

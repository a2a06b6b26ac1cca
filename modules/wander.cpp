#include "modules/wander.h"

#include <algorithm>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

const ControlDef kWanderControls[] = {
    {kWanderSlotXSpeed, "X Speed", 1, 60, 5, 0, 1},
    {kWanderSlotYSpeed, "Y Speed", 1, 60, 5, 0, 2},
    {kSlotStrength, "Strength", -10, 10, 1, 0, 9},
    {kSlotXTiling, "X Tiling", 1, 20, 2, 1, 10},
    {kSlotYTiling, "Y Tiling", 1, 20, 2, 1, 11},
    {kSlotTileType, "Tile Type", 0, 5, 0, 0, 12},
    {kSlotSymmetry, "Symmetry", 1, 128, 8, 1, 14},
    {kSlotSweep, "Sweep", 1, 360, 360, 1, 15},
    {kSlotShapeType, "Type", 0, 17, 6, 0, 20},
    {kSlotDiameter, "Diameter", 1, 320, 80, 1, 21},
    {kSlotRotation, "Rotation", -100, 100, 10, 1, 22},
    {kSlotSides, "Sides", 1, 10, 4, 0, 23},
    {kSlotDiameter2, "Diameter (2)", 1, 320, 1, 1, 24},
    {kSlotRotation2, "Rotation  (2)", -100, 100, 10, 1, 25},
    {kSlotSides2, "Sides (2)", 1, 10, 1, 0, 26},
    {kSlotDiameter3, "Diameter (3)", 1, 320, 1, 1, 27},
    {kSlotRotation3, "Rotation  (3)", -100, 100, 10, 1, 28},
    {kSlotSides3, "Sides (3)", 1, 10, 1, 0, 29},
    {kSlotDrawStart, "Draw Start", 0, 100, 0, 0, -1},
    {kSlotDrawStop, "Draw Stop", 0, 100, 100, 0, -1},
};

constexpr int kDiameterSlots[kShapeLevels] = {kSlotDiameter, kSlotDiameter2, kSlotDiameter3};
constexpr int kRotationSlots[kShapeLevels] = {kSlotRotation, kSlotRotation2, kSlotRotation3};
constexpr int kSidesSlots[kShapeLevels] = {kSlotSides, kSlotSides2, kSlotSides3};

WanderState* StateOf(Module* m) { return static_cast<WanderState*>(m->state); }

int32_t DefineWanderControls(Module* m) {
    DefineControls(*m, kWanderControls);
    return 0;
}

int32_t AllocateWander(Module* m) {
    if (m->state != nullptr) {
        *StateOf(m) = WanderState{};
        return 0;
    }
    m->state = new (std::nothrow) WanderState{};
    return 0;
}

// A start coordinate in the second sixth of the frame: half / 3 + rand() mod (half / 3). In a
// frame under six pixels wide that range is empty and the point starts at half / 3.
int32_t StartCoordinate(EngineContext& ctx, int32_t half) {
    const int32_t third = half / 3;
    const int32_t r = ctx.rand();
    return third > 0 ? third + r % third : third;
}

int32_t InitializeWander(Module* m) {
    WanderState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    // Within the limits a bounce can always reverse the velocity; a damaged value could not
    // (-INT32_MIN).
    const int32_t x_speed = std::clamp(c[kWanderSlotXSpeed].value, 1, kWanderMaxSpeed);
    const int32_t y_speed = std::clamp(c[kWanderSlotYSpeed].value, 1, kWanderMaxSpeed);
    st->velocity = Point{x_speed, y_speed};
    st->x_tiling = c[kSlotXTiling].value;
    st->y_tiling = c[kSlotYTiling].value;
    st->tile_type = c[kSlotTileType].value;
    st->symmetry = c[kSlotSymmetry].value;
    st->sweep = c[kSlotSweep].value;
    int32_t sizes[kShapeLevels];
    for (int k = 0; k < kShapeLevels; ++k) {
        sizes[k] = c[kDiameterSlots[k]].value;
        st->sizes[k] = static_cast<float>(sizes[k]);
        st->rates[k] = static_cast<float>(c[kRotationSlots[k]].value) * kRotationToRate;
        st->sides[k] = c[kSidesSlots[k]].value;
    }
    ShapePenInit(ctx, st->pen, m->surface, st->sides, c[kSlotShapeType].value, (x_speed + y_speed) / 3 + 3, sizes,
                 st->rates);
    st->width = m->width;
    st->height = m->height;
    st->half_width = m->width / 2;
    st->half_height = m->height / 2;
    st->colour = 0;
    st->current.x = StartCoordinate(ctx, st->half_width);
    st->current.y = StartCoordinate(ctx, st->half_height);
    st->previous = st->current;
    return 0;
}

void EvaluateLiveControls(EngineContext& ctx, Module* m, WanderState& st) {
    Control* c = m->controls;
    LiveInt(ctx, c[kSlotXTiling], st.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], st.symmetry);
    for (int k = 0; k < kShapeLevels; ++k) {
        if (LiveReal(ctx, c[kDiameterSlots[k]], st.sizes[k])) st.pen.size[k] = st.sizes[k];
        float rotation = 0.0f;
        if (LiveReal(ctx, c[kRotationSlots[k]], rotation)) {
            st.rates[k] = rotation * kRotationToRate;
            st.pen.rate[k] = st.rates[k];
        }
    }
}

// One step of the point; it bounces off the frame's edges and never leaves 0..width x 0..height.
void MovePoint(WanderState& st) {
    st.previous = st.current;
    Point& p = st.current;
    Point& v = st.velocity;
    p.x = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(p.x) + v.x, INT32_MIN, INT32_MAX));
    p.y = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(p.y) + v.y, INT32_MIN, INT32_MAX));
    if (p.x > st.width) v.x = -v.x, p.x = st.width;
    if (p.y > st.height) v.y = -v.y, p.y = st.height;
    if (p.x < 0) p.x = 0, v.x = -v.x;
    if (p.y < 0) p.y = 0, v.y = -v.y;
}

int32_t DrawWander(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    WanderState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleWrapping(st->colour);
    st->pen.surface = m->surface;
    ShapePenSelect(st->pen, Colour::Index(st->colour));
    EvaluateLiveControls(ctx, m, *st);
    MovePoint(*st);

    const TileGrid grid = MakeTileGrid(st->width, st->height, st->x_tiling, st->y_tiling, st->tile_type);
    const SymmetricCopies copies(st->symmetry, st->sweep, Point{st->half_width, st->half_height});
    const Point ends[2] = {st->current, st->previous};
    for (int32_t k = 0; k < copies.count; ++k) {
        Point turned[2];
        copies.Rotate(k, ends, turned, 2);
        ShapePenTiledLine(st->pen, grid, turned[0], turned[1]);
    }
    for (int k = 0; k < kShapeLevels; ++k) st->pen.phase[k] += st->pen.rate[k];
    ShapePenRelease(st->pen);
    return 0;
}

int32_t FreeWander(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

const ModuleOps kWanderOps = {DefineWanderControls, DrawWander, AllocateWander, InitializeWander, FreeWander, nullptr};

}  // namespace mandra

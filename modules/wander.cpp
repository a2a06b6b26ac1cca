/*
 * Moves one point by a fixed velocity each frame, bounces it off the frame's edges and stamps a
 * line between its new and old positions in every rotated copy and tile. Initialization copies the
 * controls into the state and sets up the pen; drawing works from that state and refreshes just
 * the controls read by EvaluateLiveControls. The pen lives in the state, so its phases carry over
 * from frame to frame. Allocation must come first, then initialization, then drawing; the last two
 * do nothing useful without a state and return 0.
 */
#include "modules/wander.h"

#include <algorithm>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

struct WanderState {
    Point previous, current;
    Point velocity;  // ("X Speed", "Y Speed") with the signs of the bounces
    int32_t colour;
    int32_t x_tiling, y_tiling, tile_type;
    int32_t width, height, half_width, half_height;
    int32_t symmetry, sweep;
    // The pen holds its own copy of sizes and rates, so a change must be written to both places.
    float sizes[kShapeLevels];
    float rates[kShapeLevels];
    int32_t sides[kShapeLevels];
    ShapePen pen;
};

const ControlDef kWanderControls[] = {
    {.slot = kWanderSlotXSpeed, .name = "X Speed", .limit_lo = 1, .limit_hi = 60, .value = 5, .animatable = 0, .store_number = 1},
    {.slot = kWanderSlotYSpeed, .name = "Y Speed", .limit_lo = 1, .limit_hi = 60, .value = 5, .animatable = 0, .store_number = 2},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 2, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 2, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 128, .value = 8, .animatable = 1, .store_number = 14},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = 15},
    {.slot = kSlotShapeType, .name = "Type", .limit_lo = 0, .limit_hi = 17, .value = 6, .animatable = 0, .store_number = 20},
    {.slot = kSlotDiameter, .name = "Diameter", .limit_lo = 1, .limit_hi = 320, .value = 80, .animatable = 1, .store_number = 21},
    {.slot = kSlotRotation, .name = "Rotation", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 22},
    {.slot = kSlotSides, .name = "Sides", .limit_lo = 1, .limit_hi = 10, .value = 4, .animatable = 0, .store_number = 23},
    {.slot = kSlotDiameter2, .name = "Diameter (2)", .limit_lo = 1, .limit_hi = 320, .value = 1, .animatable = 1, .store_number = 24},
    {.slot = kSlotRotation2, .name = "Rotation  (2)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 25},
    {.slot = kSlotSides2, .name = "Sides (2)", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 26},
    {.slot = kSlotDiameter3, .name = "Diameter (3)", .limit_lo = 1, .limit_hi = 320, .value = 1, .animatable = 1, .store_number = 27},
    {.slot = kSlotRotation3, .name = "Rotation  (3)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 28},
    {.slot = kSlotSides3, .name = "Sides (3)", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 29},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

// These three tables run in parallel: index k must name the same shape level in each, since the
// loops below use one k for all of them.
constexpr int kDiameterSlots[kShapeLevels] = {kSlotDiameter, kSlotDiameter2, kSlotDiameter3};
constexpr int kRotationSlots[kShapeLevels] = {kSlotRotation, kSlotRotation2, kSlotRotation3};
constexpr int kSidesSlots[kShapeLevels] = {kSlotSides, kSlotSides2, kSlotSides3};

WanderState* StateOf(Module* m) { return static_cast<WanderState*>(m->state); }

int32_t DefineWanderControls(Module* m) {
    DefineControls(*m, kWanderControls);
    return 0;
}

// An existing state is reset in place, so calling this twice does not leak. If the allocation
// fails the state stays null and the result is still 0; the later operations test for null
// themselves.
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
    // With a frame 640 wide, half is 320 and third is 106, so a draw of 1000 gives 106 + 1000 %
    // 106 = 152.
    const int32_t third = half / 3;
    // The number is drawn before the range is tested, so the random sequence advances equally for
    // every frame size.
    const int32_t r = ctx.rand();
    return third > 0 ? third + r % third : third;
}

int32_t InitializeWander(Module* m) {
    WanderState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    // Controls are settled before the first value is read, so everything below works from the same
    // settled set.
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
    // The speed argument uses integer division: speeds 5 and 5 pass 10 / 3 + 3 = 6, speeds 60 and
    // 60 pass 43.
    ShapePenInit(ctx, st->pen, m->surface, st->sides, c[kSlotShapeType].value, (x_speed + y_speed) / 3 + 3, sizes,
                 st->rates);
    st->width = m->width;
    st->height = m->height;
    // The half sizes bound the start position here and later give the centre about which the
    // copies are turned.
    st->half_width = m->width / 2;
    st->half_height = m->height / 2;
    st->colour = 0;
    st->current.x = StartCoordinate(ctx, st->half_width);
    st->current.y = StartCoordinate(ctx, st->half_height);
    st->previous = st->current;
    return 0;
}

// Tiling and symmetry go straight into the state, while a size or rotation also has to reach the
// pen, which happens when LiveReal returns true. Speeds, sweep, tile type and sides are not read
// here and keep their values from initialization.
void EvaluateLiveControls(EngineContext& ctx, Module* m, WanderState& st) {
    Control* c = m->controls;
    LiveInt(ctx, c[kSlotXTiling], st.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], st.symmetry);
    for (int k = 0; k < kShapeLevels; ++k) {
        if (LiveReal(ctx, c[kDiameterSlots[k]], st.sizes[k])) st.pen.size[k] = st.sizes[k];
        // Rotation goes through a local because the state holds the scaled rate, not the control's
        // value.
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
    // The sum is formed in 64 bits and clamped, so it cannot overflow int32_t before the edge
    // tests run.
    p.x = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(p.x) + v.x, INT32_MIN, INT32_MAX));
    p.y = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(p.y) + v.y, INT32_MIN, INT32_MAX));
    // The comma keeps both assignments under the one condition. With width 640, x 638 and speed 5,
    // the sum 643 is pulled back to 640 and the speed becomes -5, so the next step gives 635.
    // Landing exactly on 640 does not bounce until the following step.
    if (p.x > st.width) v.x = -v.x, p.x = st.width;
    if (p.y > st.height) v.y = -v.y, p.y = st.height;
    if (p.x < 0) p.x = 0, v.x = -v.x;
    if (p.y < 0) p.y = 0, v.y = -v.y;
}

int32_t DrawWander(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    // A closed gate returns before the colour, point and phases advance, so the motion resumes
    // where it stopped.
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    WanderState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleWrapping(st->colour);
    // The surface is taken afresh each frame, so the pen follows the module's current one and not
    // the one given at initialization.
    st->pen.surface = m->surface;
    // This is paired with ShapePenRelease below; an early return added between them would skip the
    // release.
    ShapePenSelect(st->pen, Colour::Index(st->colour));
    // Live values are read before the grid and the copies are built, so a changed tiling or
    // symmetry shows in this same frame.
    EvaluateLiveControls(ctx, m, *st);
    MovePoint(*st);

    const TileGrid grid = MakeTileGrid(st->width, st->height, st->x_tiling, st->y_tiling, st->tile_type);
    const SymmetricCopies copies(st->symmetry, st->sweep, Point{st->half_width, st->half_height});
    const Point ends[2] = {st->current, st->previous};
    for (int32_t k = 0; k < copies.count; ++k) {
        Point turned[2];
        // Each copy turns the original two ends, not the previous copy's result, so rounding does
        // not build up from copy to copy.
        copies.Rotate(k, ends, turned, 2);
        ShapePenTiledLine(st->pen, grid, turned[0], turned[1]);
    }
    // The phases advance once per frame, outside the copy loop, so the turning speed does not
    // depend on the symmetry.
    for (int k = 0; k < kShapeLevels; ++k) st->pen.phase[k] += st->pen.rate[k];
    ShapePenRelease(st->pen);
    return 0;
}

// Clearing the pointer makes a second call harmless and lets AllocateWander create a new state.
int32_t FreeWander(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

// Without a state this returns false and leaves out untouched.
bool InspectWander(const Module* m, WanderView& out) {
    const auto* st = static_cast<const WanderState*>(m->state);
    if (st == nullptr) return false;
    out.previous = st->previous;
    out.current = st->current;
    out.velocity = st->velocity;
    out.colour = st->colour;
    out.symmetry = st->symmetry;
    out.sweep = st->sweep;
    std::copy(std::begin(st->sizes), std::end(st->sizes), out.sizes);
    out.pen = st->pen;
    return true;
}

// The entries are positional, and drawing comes before allocation and initialization in the table
// although it runs after them.
const ModuleOps kWanderOps = {DefineWanderControls, DrawWander, AllocateWander, InitializeWander, FreeWander, nullptr};

}  // namespace mandra

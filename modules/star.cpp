/*
 * Flies points through 3D space and draws the path of each across the screen from one frame to the
 * next. Everything hangs on one StarState, which allocate creates, initialize fills from the
 * controls, draw advances and free deletes. Initialize has to run between allocate and the first
 * draw, because it sets up the pen, the viewport and the star positions that draw relies on. A
 * frame moves, turns and projects the stars, then sends the old and new screen points through the
 * symmetry copies to the tiled pen.
 */
#include "modules/star.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// Owned by the module through its state pointer. Positions, colour and pen phases carry over
// between frames; the rest is derived from the controls or the module's size.
struct StarState {
    Star stars[kStarMaxStars];
    int32_t count;
    bool tunnel;
    double revolve[3];  // about x, y, z per frame
    int32_t speed;
    int32_t colour;
    int32_t x_tiling, y_tiling, tile_type;
    int32_t width, half_width, height, half_height;
    int32_t symmetry;
    float step;  // 6.2832 / Symmetry
    float sizes[kShapeLevels];
    float rates[kShapeLevels];
    int32_t sides[kShapeLevels];
    ShapePen pen;
    Projector projector;
};

// The entries with animatable 1 are exactly those EvaluateLiveControls reads on each frame, so a
// change to one has to be matched in the other.
const ControlDef kStarControls[] = {
    {.slot = kStarSlotStars, .name = "Stars", .limit_lo = 0, .limit_hi = 99, .value = 20, .animatable = 0, .store_number = 0},
    {.slot = kStarSlotSpeed, .name = "Speed", .limit_lo = kStarSpeedLo, .limit_hi = kStarSpeedHi, .value = 4, .animatable = 1, .store_number = 2},
    {.slot = kStarSlotXRevolve, .name = "X Revolve", .limit_lo = -99, .limit_hi = 99, .value = 0, .animatable = 1, .store_number = 3},
    {.slot = kStarSlotYRevolve, .name = "Y Revolve", .limit_lo = -99, .limit_hi = 99, .value = 0, .animatable = 1, .store_number = 4},
    {.slot = kStarSlotZRevolve, .name = "Z Revolve", .limit_lo = -99, .limit_hi = 99, .value = 0, .animatable = 1, .store_number = 5},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 128, .value = 1, .animatable = 1, .store_number = 13},
    {.slot = kSlotShapeType, .name = "Type", .limit_lo = 0, .limit_hi = 17, .value = 0, .animatable = 0, .store_number = 8},
    {.slot = kSlotDiameter, .name = "Diameter", .limit_lo = 1, .limit_hi = 320, .value = 1, .animatable = 1, .store_number = 1},
    {.slot = kSlotRotation, .name = "Rotation", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 6},
    {.slot = kSlotSides, .name = "Sides", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 7},
    {.slot = kSlotDiameter2, .name = "Diameter (2)", .limit_lo = 1, .limit_hi = 320, .value = 1, .animatable = 1, .store_number = 14},
    {.slot = kSlotRotation2, .name = "Rotation  (2)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 15},
    {.slot = kSlotSides2, .name = "Sides (2)", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 16},
    {.slot = kSlotDiameter3, .name = "Diameter (3)", .limit_lo = 1, .limit_hi = 320, .value = 1, .animatable = 1, .store_number = 17},
    {.slot = kSlotRotation3, .name = "Rotation  (3)", .limit_lo = -100, .limit_hi = 100, .value = 10, .animatable = 1, .store_number = 18},
    {.slot = kSlotSides3, .name = "Sides (3)", .limit_lo = 1, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 19},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

// The slot tables are indexed by shape level k, so entry k of all three must belong to the same
// level.
constexpr int kDiameterSlots[kShapeLevels] = {kSlotDiameter, kSlotDiameter2, kSlotDiameter3};
constexpr int kRotationSlots[kShapeLevels] = {kSlotRotation, kSlotRotation2, kSlotRotation3};
constexpr int kSidesSlots[kShapeLevels] = {kSlotSides, kSlotSides2, kSlotSides3};
// In x, y, z order, matching revolve[] and the arguments of Turn3::Of.
constexpr int kRevolveSlots[3] = {kStarSlotXRevolve, kStarSlotYRevolve, kStarSlotZRevolve};

// Screen positions are held within this many pixels of the origin, so that moving and turning
// them about the frame's centre stays within 32-bit integers. A star of the field lands far
// nearer than this; only one drifting sideways for days of frames could get there.
constexpr int32_t kFarthestScreenPosition = 1 << 26;

StarState* StateOf(Module* m) { return static_cast<StarState*>(m->state); }

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

// The factor is about 1/32767, so a draw of 32767 gives roughly 1.
double Unit(EngineContext& ctx) { return static_cast<double>(ctx.rand()) * 3.051851e-5; }

int32_t DefineStarControls(Module* m) {
    DefineControls(*m, kStarControls);
    return 0;
}

int32_t AllocateStar(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state == nullptr) m->state = new (std::nothrow) StarState{};
    StarState* st = StateOf(m);
    // A failed allocation still returns 0; the other functions cope by testing for a null state.
    if (st == nullptr) return 0;
    *st = StarState{};
    // Has to follow the reset above, which would wipe the projector.
    st->projector = ProjectorCreate(m->width, m->height);
    return 0;
}

Point ScreenPosition(const Projection& p) {
    return Point{std::clamp(p.x, -kFarthestScreenPosition, kFarthestScreenPosition),
                 std::clamp(p.y, -kFarthestScreenPosition, kFarthestScreenPosition)};
}

// A new star at index i, with its projection as its last screen position.
void NewStar(EngineContext& ctx, StarState& st, int32_t i) {
    Vec3& p = st.stars[i].position;
    // Tunnel stars start on the circle at a depth of 200 to 350. Their x and y come from one
    // angle, so only two random draws are used instead of three.
    if (st.tunnel) {
        const double theta = Unit(ctx) * 6.28;
        p.x = std::sin(theta) * kStarTunnelRadius;
        p.y = std::cos(theta) * kStarTunnelRadius;
        p.z = Unit(ctx) * 150.0 + 200.0;
    } else {
        // Spreads the field over four frame widths and heights, centred on the axis: with width
        // 640, x runs from -1280 to 1280 and z from 0 to 2560.
        const double w = st.width, h = st.height;
        p.x = Unit(ctx) * 4.0 * w - 4.0 * st.half_width;
        p.y = Unit(ctx) * 4.0 * h - 4.0 * st.half_height;
        p.z = Unit(ctx) * 4.0 * w;
    }
    // Starting last at the star's own projection keeps the next streak from reaching back to the
    // star that held this index before.
    st.stars[i].last = ScreenPosition(Project(st.projector, p));
}

int32_t InitializeStar(Module* m) {
    StarState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    const int32_t stars = c[kStarSlotStars].value;
    // 0 or less selects the tunnel with its own fixed count. Otherwise the count is capped at the
    // array size: 99 stays 99, 250 would become 100.
    st->tunnel = stars <= 0;
    st->count = st->tunnel ? kStarTunnelStars : std::min(stars, kStarMaxStars);
    st->speed = Clamp(c[kStarSlotSpeed].value, kStarSpeedLo, kStarSpeedHi);
    for (int i = 0; i < 3; ++i) st->revolve[i] = static_cast<double>(c[kRevolveSlots[i]].value) * kStarRevolveFactor;
    st->x_tiling = c[kSlotXTiling].value;
    st->y_tiling = c[kSlotYTiling].value;
    st->tile_type = c[kSlotTileType].value;
    // The lower bound of 1 also protects the division below; a symmetry of 4 gives a step of
    // 1.5708, a quarter turn.
    st->symmetry = Clamp(c[kSlotSymmetry].value, 1, kMaxSymmetry);
    st->step = 6.2832f / static_cast<float>(st->symmetry);
    int32_t sizes[kShapeLevels];
    for (int k = 0; k < kShapeLevels; ++k) {
        sizes[k] = c[kDiameterSlots[k]].value;
        st->sizes[k] = static_cast<float>(sizes[k]);
        st->rates[k] = static_cast<float>(c[kRotationSlots[k]].value) * kRotationToRate;
        st->sides[k] = Clamp(c[kSidesSlots[k]].value, 1, 10);
    }
    // Integer division: speed 4 gives a spacing of 4, speed 60 gives 23. It is worked out only
    // here, so a live speed change leaves it alone.
    const int32_t spacing = st->speed / 3 + 3;
    ShapePenInit(ctx, st->pen, m->surface, st->sides, c[kSlotShapeType].value, spacing, sizes, st->rates);
    st->width = m->width;
    st->height = m->height;
    st->half_width = m->width / 2;
    st->half_height = m->height / 2;
    // Must come before the stars are placed, since NewStar projects each one and also reads the
    // tunnel flag and the sizes set above.
    ProjectorSetViewport(st->projector, m->width, m->height);
    st->colour = 0;
    for (int32_t i = st->count - 1; i >= 0; --i) NewStar(ctx, *st, i);
    return 0;
}

// Overwrites the settings taken at initialize with live control values. Anything derived from a
// value is renewed with it, otherwise draw would go on using the old one.
void EvaluateLiveControls(EngineContext& ctx, Module* m, StarState& st) {
    Control* c = m->controls;
    if (LiveInt(ctx, c[kStarSlotSpeed], st.speed)) st.speed = std::clamp(st.speed, kStarSpeedLo, kStarSpeedHi);
    for (int i = 0; i < 3; ++i) {
        float v = 0.0f;
        if (LiveReal(ctx, c[kRevolveSlots[i]], v)) st.revolve[i] = static_cast<double>(v * kStarRevolveFactor);
    }
    LiveInt(ctx, c[kSlotXTiling], st.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st.y_tiling);
    // The step depends on the symmetry, so both change together, and the clamp comes first to keep
    // the divisor at 1 or more.
    if (LiveInt(ctx, c[kSlotSymmetry], st.symmetry)) {
        st.symmetry = std::clamp(st.symmetry, 1, kMaxSymmetry);
        st.step = 6.2832f / static_cast<float>(st.symmetry);
    }
    // The pen draws with its own copies of size and rate, so each new value is stored in the state
    // and in the pen.
    for (int k = 0; k < kShapeLevels; ++k) {
        int32_t diameter = 0;
        if (LiveInt(ctx, c[kDiameterSlots[k]], diameter)) {
            st.sizes[k] = static_cast<float>(diameter);
            st.pen.size[k] = st.sizes[k];
        }
        float rotation = 0.0f;
        if (LiveReal(ctx, c[kRotationSlots[k]], rotation)) {
            st.rates[k] = rotation * kRotationToRate;
            st.pen.rate[k] = st.rates[k];
        }
    }
}

// The borders count as outside: in a 640 by 480 frame x must be 1 to 639 and y 1 to 479.
bool InsideFrame(Point p, const StarState& st) { return p.x > 0 && p.x < st.width && p.y > 0 && p.y < st.height; }

int32_t DrawStar(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    // Tested before anything is touched, so a closed gate leaves stars, colour and phases as they
    // were.
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    StarState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleWrapping(st->colour);
    // Taken from the module again on each frame instead of relying on the surface seen at
    // initialize.
    st->pen.surface = m->surface;
    ShapePenSelect(st->pen, Colour::Index(st->colour));
    // Runs before the grid, the copies and the turn are built, so that live values already count
    // in this frame.
    EvaluateLiveControls(ctx, m, *st);

    const TileGrid grid = MakeTileGrid(st->width, st->height, st->x_tiling, st->y_tiling, st->tile_type);
    SymmetricCopies copies(st->symmetry, 360, Point{st->half_width, st->half_height});
    // Replaces the step set by the constructor with the one kept in the state.
    copies.step = st->step;
    const Turn3 turn = Turn3::Of(st->revolve[0], st->revolve[1], st->revolve[2]);
    for (int32_t i = 0; i < st->count; ++i) {
        Star& star = st->stars[i];
        // The star approaches along z first and is turned afterwards; swapping the two would
        // change its path whenever a revolve is set.
        star.position.z -= st->speed;
        const Point remembered = star.last;
        // The field keeps turning: the turn accumulates in the stars' positions.
        Rotate3(star.position, turn);
        const Projection p = Project(st->projector, star.position);
        // The replacement draws nothing in this frame; its first streak can come in the next one.
        if (p.rejected) {  // passed the eye
            NewStar(ctx, *st, i);
            continue;
        }
        const Point now = ScreenPosition(p);
        // Only the old end is tested. A star leaving the frame still draws its last streak, while
        // one coming in waits until its previous position lies inside.
        if (InsideFrame(remembered, *st)) {
            const Point ends[2] = {now, remembered};
            for (int32_t k = 0; k < copies.count; ++k) {
                Point turned[2];
                copies.Rotate(k, ends, turned, 2);
                ShapePenTiledLine(st->pen, grid, turned[0], turned[1]);
            }
        }
        // Updated even when nothing was drawn, so a star entering the frame later starts its
        // streak from the right place.
        star.last = now;
    }
    // Advanced once per frame after the star loop, so this step does not grow with the number of
    // stars.
    for (int k = 0; k < kShapeLevels; ++k) st->pen.phase[k] += st->pen.rate[k];
    // Pairs with ShapePenSelect above; an early return added between them would skip it.
    ShapePenRelease(st->pen);
    return 0;
}

// Clearing the pointer makes a later allocate create a new state, and makes draw and inspect see
// that there is none.
int32_t FreeStar(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

// Copies the whole star array, but only the first count entries are in use. Without a state, out
// is left untouched.
bool InspectStar(const Module* m, StarView& out) {
    const auto* st = static_cast<const StarState*>(m->state);
    if (st == nullptr) return false;
    std::copy(std::begin(st->stars), std::end(st->stars), out.stars);
    out.count = st->count;
    out.tunnel = st->tunnel;
    out.colour = st->colour;
    out.pen = st->pen;
    out.projector = st->projector;
    return true;
}

// Stores last as given, without the clamping that ScreenPosition applies; an index outside the
// running stars is ignored.
void PlaceStarForTests(Module* m, int32_t i, const Vec3& position, Point last) {
    auto* st = static_cast<StarState*>(m->state);
    if (st == nullptr || i < 0 || i >= st->count) return;
    st->stars[i].position = position;
    st->stars[i].last = last;
}

// Filled by position, so the order must follow the members of ModuleOps.
const ModuleOps kStarOps = {DefineStarControls, DrawStar, AllocateStar, InitializeStar, FreeStar, nullptr};

}  // namespace mandra

/*
 * Paints a still texture ring by ring, taking each pixel's colour index from one of ten formulas,
 * all but one built on distances to a few random nodes. Setup reads the controls, draws the random
 * parameters and fills two tables of squared coordinate differences. Drawing hands GrowFill the
 * ring count and a StainEdges painter, which asks the chosen formula for the colours along a ring.
 * When a texture is complete, the next is set up at once, but a hold delays its first ring for the
 * pause. Allocation must have sized the tables and edge buffers beforehand, which Ready checks.
 */
#include "modules/stain.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "modules/tiling.h"
#include "modules/family.h"
#include "modules/texture_maths.h"

namespace mandra {

// Declared ahead because StainFn takes a reference to the struct that also stores a StainFn.
struct StainState;
using StainFn = int32_t (*)(const StainState&, int32_t, int32_t);

// Also the row stride of both distance tables. At most four nodes are in use, so the last slot
// stays zero.
constexpr int32_t kStainNodeSlots = 5;

// Setup rewrites nearly all of this for each texture, while the tables and edge buffers keep the
// size given at allocation. ctx is borrowed, not owned; like pixel, it is null until Setup has
// run.
struct StainState {
    int32_t x_max = 0, y_max = 0;
    int32_t folding = 0;
    int32_t ring = 0;  // rings drawn of the current texture
    StainNode nodes[kStainNodeSlots] = {};
    int32_t type = 0;
    int32_t node_count = 2;
    int32_t x_tiles = 1, y_tiles = 1, tile_type = 0, diffuse = 0;
    int32_t diagonal = 1;
    float kx = 0.0f, ky = 0.0f;
    TextureHold hold;
    int32_t pause_ms = 0;
    int32_t turbulence_type = 0, parametric = 0, turbulent = 0;
    WarpParams warp{};
    std::vector<int32_t> column_distances;  // (width + 2) x 5: entry (x, i) = (x - node i's x)^2
    std::vector<int32_t> row_distances;     // (height + 2) x 5
    EdgeImages edges;
    StainFn pixel = nullptr;
    EngineContext* ctx = nullptr;
};

namespace {

// ---- pixel functions ----

int32_t Out(int32_t v) { return PositiveMod(v, kAnimatedIndexCount); }

// Gives the formulas shared access to the warp and the distance tables of one state.
struct Px {
    const StainState& s;

    // Changes x and y in place, so a formula calls it before looking up distances.
    void warp(int32_t& x, int32_t& y) const { ApplyWarp(s.warp, s.parametric, s.turbulent, s.turbulence_type, x, y); }
    static int32_t Lookup(const std::vector<int32_t>& table, int32_t at, int32_t i) {
        const int32_t entries = static_cast<int32_t>(table.size()) / kStainNodeSlots;
        // The unsigned comparison catches negative and too large positions in one test, and both
        // wrap round. For a width of 100 the table has 102 entries, so -1 reads entry 101, a spare
        // one that holds zeros.
        if (static_cast<uint32_t>(at) >= static_cast<uint32_t>(entries)) at = PositiveMod(at, entries);
        return table[static_cast<size_t>(at) * kStainNodeSlots + i];
    }
    // s_i: the squared distance of (x, y) to node i, from the tables.
    int32_t squared(int32_t x, int32_t y, int32_t i) const {
        return WrapAdd(Lookup(s.column_distances, x, i), Lookup(s.row_distances, y, i));
    }
    // d_i: the distance scaled so that the diagonal is 236.
    int32_t distance(int32_t x, int32_t y, int32_t i) const {
        // With a diagonal of 500, a squared distance of 62500 gives 250 / 500 * 236 = 118.
        return TruncToInt(std::sqrt(static_cast<double>(squared(x, y, i))) / s.diagonal * 236.0);
    }
};

int32_t Fn1(const StainState& s, int32_t x, int32_t y);

// Exclusive-ors the scaled distances: 118 and 59 give 77. The result can pass 235, hence the final
// Out.
int32_t Fn0(const StainState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    int32_t v = 0;
    for (int32_t i = 0; i < s.node_count; ++i) v ^= p.distance(x, y, i);
    return Out(v);
}
// An average of the node values weighted by squared distance, so farther nodes count more, and
// scaled by four through the shifted divisor. Values 200 and 20 at squared distances 100 and 300
// give 26000 / 100 = 260, which Out turns into 24.
int32_t Fn1(const StainState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    int32_t num = 0, total = 0;
    for (int32_t i = 0; i < s.node_count; ++i) {
        const int32_t si = p.squared(x, y, i);
        num = WrapAdd(num, WrapMul(s.nodes[i].value, si));
        total = WrapAdd(total, si);
    }
    // A total of 0 to 3 shifts down to 0, as when nodes coincide under the pixel; the test below
    // then returns colour 0 instead of dividing.
    const int32_t den = total >> 2;
    return den == 0 ? 0 : Out(WrapDiv(num, den));
}
int32_t Fn2(const StainState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    int32_t v = 0;
    for (int32_t i = 0; i < s.node_count; ++i) v = WrapAdd(v, p.distance(x, y, i));
    return Out(v);
}
int32_t Fn3(const StainState& s, int32_t x, int32_t y) {
    const Px p{s};
    // The row is taken before the warp and the column after it, so the warp does not affect the
    // row term. With ky = 0.1, about ten neighbouring rows share a value.
    const int32_t row = PositiveMod(TruncToInt(std::floor(static_cast<float>(y) * s.ky)), kAnimatedIndexCount);
    p.warp(x, y);
    const int32_t column = PositiveMod(TruncToInt(std::floor(static_cast<float>(x) * s.kx)), kAnimatedIndexCount);
    return Out(column ^ row);
}
// Like Fn0 but with a bitwise or: distances 118 and 59 give 127.
int32_t Fn4(const StainState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    int32_t v = 0;
    for (int32_t i = 0; i < s.node_count; ++i) v |= p.distance(x, y, i);
    return Out(v);
}
// A flow field: each node pulls with its value along its direction, weighted by distance.
int32_t Fn5(const StainState& s, int32_t x, int32_t y) {
    const Px p{s};
    p.warp(x, y);
    int32_t A = 0, B = 0;
    for (int32_t i = 0; i < s.node_count; ++i) {
        const int32_t dx = WrapSub(s.nodes[i].x, x);
        const int32_t dy = WrapSub(s.nodes[i].y, y);
        const int32_t si = p.squared(x, y, i);
        // On a node there is no direction and the division would be by zero, so the sums are
        // dropped and the pixel gets colour 0.
        if (si == 0) {
            A = B = 0;
            break;
        }
        // The factor 16 keeps four fractional bits through the integer divisions, and the shifts
        // after the loop remove them. A single node of value 200 at dx 30, dy 40 gives t = 240000,
        // A = 46080 and B = 61440, then 2880 and 3840, a length of 4800 and colour 37.
        const int32_t t = WrapMul(WrapMul(s.nodes[i].value, dy), dx);
        A = WrapAdd(A, WrapDiv(WrapMul(WrapMul(t, dx), 16), si));
        B = WrapAdd(B, WrapDiv(WrapMul(WrapMul(t, dy), 16), si));
    }
    A >>= 4;
    B >>= 4;
    const int32_t length2 = WrapAdd(WrapMul(B, B), WrapMul(A, A));
    return Out(TruncToInt(std::sqrt(static_cast<double>(length2))) >> 7);
}
// Bits 4 and 5 of function 1.
int32_t Band(const StainState& s, int32_t x, int32_t y) { return (Fn1(s, x, y) >> 4) & 3; }
// A one-pixel checkerboard of two formulas, chosen by the position before warping.
int32_t Fn6(const StainState& s, int32_t x, int32_t y) {
    return ((x + y) & 1) != 0 ? Fn2(s, x, y) : Fn1(s, x, y);
}
// Fn1's value picks the formula in bands 16 wide that repeat every 64: 100 >> 4 is 6, whose low
// bits are 2, so Fn4 is used. Bands 2 and 3 share the default.
int32_t Fn7(const StainState& s, int32_t x, int32_t y) {
    switch (Band(s, x, y)) {
        case 0: return Fn0(s, x, y);
        case 1: return Fn1(s, x, y);
        default: return Fn4(s, x, y);
    }
}
// Shows Fn0 as it is, mirrored left to right, or mirrored top to bottom, depending on the band at
// the unmirrored position.
int32_t Fn8(const StainState& s, int32_t x, int32_t y) {
    switch (Band(s, x, y)) {
        case 0: return Fn0(s, x, y);
        case 1: return Fn0(s, s.x_max - x, y);
        default: return Fn0(s, x, s.y_max - y);
    }
}
// The band comes from the plain position, but the colour is read at a mirrored one: across, down,
// or both.
int32_t Fn9(const StainState& s, int32_t x, int32_t y) {
    switch (Band(s, x, y)) {
        case 0: return Fn1(s, s.x_max - x, y);
        case 1: return Fn1(s, x, s.y_max - y);
        default: return Fn1(s, s.x_max - x, s.y_max - y);
    }
}

// Indexed by type, so order matters. The count of ten is repeated in Setup's random choice and in
// StainTypePixel's range check.
constexpr StainFn kStainFunctions[10] = {Fn0, Fn1, Fn2, Fn3, Fn4, Fn5, Fn6, Fn7, Fn8, Fn9};

// ---- edges ----

class StainEdges final : public RingEdgePainter {
public:
    // Holds references only, so the state and surface must outlive it; DrawStain builds one per
    // call.
    StainEdges(StainState& s, FrameSurface& surface) : s_(s), surface_(surface) {}

    void paint(const RingBounds& r) override {
        // The narrowing loses nothing, since the formulas return 0..235.
        auto pixel = [this](int32_t x, int32_t y) { return static_cast<uint8_t>(s_.pixel(s_, x, y)); };
        if (s_.folding > 0) {
            // The shorter period decides which neighbour the copied top line and right column
            // start from.
            const FoldPeriods periods = FoldPeriodsOf(r, s_.folding);
            // Must come before PutFoldedEdges, which takes its pixels from the edge images filled
            // here.
            FillFoldLine(s_.edges, *s_.ctx, s_.diffuse, r, periods, pixel);
            // Periods w = 40 and h = 60 give {-1, 0, 0, 0}; equal periods give all zeros.
            const FoldCopies copies{periods.h <= periods.w ? 0 : -1, 0, periods.w <= periods.h ? 0 : 1, 0};
            PutFoldedEdges(surface_, s_.edges, r, periods, copies);
        } else {
            PaintMirroredEdges(surface_, s_.edges, *s_.ctx, s_.diffuse, r, pixel);
        }
    }

private:
    StainState& s_;
    FrameSurface& surface_;
};

// ---- initialize ----

int32_t Value(const Module* m, int slot) { return LimitedValue(m->controls[slot]); }

// A node coordinate 4 pixels or more inside the module; a module too small for that margin
// takes any coordinate inside it.
int32_t NodeCoordinate(int32_t r, int32_t max) { return max - 8 > 0 ? r % (max - 8) + 4 : PositiveMod(r, max + 1); }

// Random numbers are drawn in a fixed order, so adding or moving a ctx.rand() call changes the
// texture that a given random sequence produces.
void Setup(Module* m, StainState& s) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    s.ctx = &ctx;
    s.node_count = Value(m, kStainSlotNodes);
    // Doubled, so the control's 0..20 becomes an even number from 0 to 40.
    s.folding = Value(m, kStainSlotFolding) * 2;
    s.type = Value(m, kStainSlotType);
    s.parametric = Value(m, kStainSlotParametric);
    const float T0 = static_cast<float>(Value(m, kStainSlotTurbulence)) * 0.01f;
    s.turbulence_type = Value(m, kStainSlotTurbulenceType);
    s.pause_ms = Value(m, kSlotDuration) * 1000;
    s.x_tiles = Value(m, kSlotXTiling);
    s.y_tiles = Value(m, kSlotYTiling);
    s.tile_type = Value(m, kSlotTileType);
    s.diffuse = Value(m, kStainSlotDiffuse);
    s.x_max = m->width - 1;
    s.y_max = m->height - 1;

    // Type 10 means a random choice. A node control of 4 gives rand() % 3 + 2, that is 2 to 4
    // nodes; the lower limit of 2 keeps the divisor at 1 or more. It comes first because the
    // formula, spread and nodes below depend on the outcome.
    if (s.type > 9) {
        s.node_count = ctx.rand() % (s.node_count - 1) + 2;
        s.type = ctx.rand() % 10;
    }
    s.pixel = kStainFunctions[s.type];
    s.ring = 0;
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);

    const float spread = static_cast<float>(4 * s.node_count) * 0.02f;
    s.kx = UnitRandom(ctx.rand()) * spread;
    s.ky = UnitRandom(ctx.rand()) * spread;

    WarpParams& w = s.warp;
    w.x_max = std::min(s.x_max, 2048);
    w.y_max = std::min(s.y_max, 2048);
    ChooseWarpShape(ctx, w);
    UseSineTables(w);
    // T0 is the percentage as a fraction, 25 becoming 0.25. The returned type replaces the one
    // read from the control.
    const TurbulenceChoice turbulence = ChooseTurbulence(ctx, T0, s.turbulence_type);
    s.turbulent = turbulence.turbulent;
    s.turbulence_type = turbulence.type;
    w.turbulence = turbulence.divisor;

    // A one-pixel module has no diagonal; 1 keeps the distances finite.
    s.diagonal = std::max(1, TruncToInt(std::sqrt(static_cast<double>(s.y_max) * s.y_max +
                                                  static_cast<double>(s.x_max) * s.x_max)));

    // Bright and dark blots alternate.
    for (int32_t i = 0; i < s.node_count; ++i) {
        StainNode& n = s.nodes[i];
        n.x = NodeCoordinate(ctx.rand(), s.x_max);
        n.y = NodeCoordinate(ctx.rand(), s.y_max);
        // Even nodes get 177..235 and odd ones 0..58.
        n.value = (i & 1) == 0 ? 235 - ctx.rand() % 59 : ctx.rand() % 59;
    }
    // Clears nodes left from a texture with a higher count, which InspectStain would otherwise
    // still show.
    for (int32_t i = s.node_count; i < kStainNodeSlots; ++i) s.nodes[i] = StainNode{};
    // Entry (v, i) is the squared offset from node i along one axis: a node at 10 gives 9 for v =
    // 7. A pixel's squared distance is then one addition per node.
    auto fill = [&](std::vector<int32_t>& table, int32_t count, auto coordinate) {
        // Zeroes the slots of unused nodes as well as the spare entries past the count.
        std::fill(table.begin(), table.end(), 0);
        for (int32_t v = 0; v < count; ++v) {
            for (int32_t i = 0; i < s.node_count; ++i) {
                const int32_t d = WrapSub(v, coordinate(s.nodes[i]));
                table[static_cast<size_t>(v) * kStainNodeSlots + i] = WrapMul(d, d);
            }
        }
    };
    // The tables are not resized here, so height and width must still fit what AllocateStain sized
    // them for.
    fill(s.row_distances, m->height, [](const StainNode& n) { return n.y; });
    fill(s.column_distances, m->width, [](const StainNode& n) { return n.x; });
}

StainState* StateOf(const Module* m) { return static_cast<StainState*>(m->state); }
bool Ready(const StainState* s) { return s != nullptr && s->edges.capacity() > 0; }

// ---- entry operations ----

constexpr ControlDef kStainControls[] = {
    {.slot = kStainSlotNodes, .name = "Nodes", .limit_lo = 2, .limit_hi = 4, .value = 2, .animatable = 0, .store_number = 0},
    {.slot = kStainSlotFolding, .name = "Folding", .limit_lo = 0, .limit_hi = 20, .value = 0, .animatable = 1, .store_number = 1},
    {.slot = kStainSlotType, .name = "Type", .limit_lo = 0, .limit_hi = 10, .value = 4, .animatable = 0, .store_number = 2},
    {.slot = kStainSlotParametric, .name = "Parametric", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 8},
    {.slot = kStainSlotTurbulence, .name = "Turbulence", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = 6},
    {.slot = kStainSlotTurbulenceType, .name = "Turbulence Type", .limit_lo = 0, .limit_hi = 5, .value = 1, .animatable = 0, .store_number = 7},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 20, .animatable = 0, .store_number = 3},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kStainSlotDiffuse, .name = "Diffuse", .limit_lo = 0, .limit_hi = 64, .value = 0, .animatable = 1, .store_number = 14},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

int32_t DefineStainControls(Module* m) {
    DefineControls(*m, kStainControls);
    return 0;
}

int32_t AllocateStain(Module* m) {
    AllocateTextureState<StainState>(*m, [m](StainState& s) {
        // The cast makes the size computation run in size_t, and the two extra entries lie past
        // the last column.
        s.column_distances.assign((static_cast<size_t>(m->width) + 2) * kStainNodeSlots, 0);
        s.row_distances.assign((static_cast<size_t>(m->height) + 2) * kStainNodeSlots, 0);
        // One length serves both horizontal and vertical edges, so the longer side decides.
        return s.edges.allocate(std::max(m->width, m->height) + 1);
    });
    return 0;
}

int32_t InitializeStain(Module* m) {
    StainState* s = StateOf(m);
    if (!Ready(s)) return 0;
    // Ends a pause left from the previous texture, which would otherwise delay the new one.
    s->hold.End();
    Setup(m, *s);
    return 0;
}

// Runs on each draw that gets past the hold, so folding, tiling and diffuse can change partway
// through a texture while nodes and formula stay.
void ReevaluateLive(Module* m, StainState& s) {
    EngineContext& ctx = ContextOf(*m);
    LiveInt(ctx, m->controls[kStainSlotFolding], s.folding);
    LiveInt(ctx, m->controls[kSlotXTiling], s.x_tiles);
    LiveInt(ctx, m->controls[kSlotYTiling], s.y_tiles);
    LiveInt(ctx, m->controls[kStainSlotDiffuse], s.diffuse);
    // A damaged range must not reach the divisions and the noise.
    s.folding = std::clamp(s.folding, 0, 40);
    s.x_tiles = std::clamp(s.x_tiles, 1, kMaxTiling);
    s.y_tiles = std::clamp(s.y_tiles, 1, kMaxTiling);
    s.diffuse = std::clamp(s.diffuse, 0, 64);
}

int32_t DrawStain(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    StainState* s = StateOf(m);
    if (!Ready(s) || m->surface == nullptr) return 0;
    const Tick now = ctx.now();
    // Tested before the live controls are read, so nothing changes during the pause.
    if (s->hold.Holds(now)) return kNotDrawn;
    ReevaluateLive(m, *s);
    GrowFillSetup setup;
    setup.x_max = s->x_max;
    setup.y_max = s->y_max;
    setup.x_tiles = s->x_tiles;
    setup.y_tiles = s->y_tiles;
    setup.tile_type = s->tile_type;
    StainEdges edges(*s, *m->surface);
    if (GrowFill(*m->surface, s->ring, setup, edges)) {
        // Uses the finished texture's pause, so it must precede Setup, which reads Duration again.
        // The default of 20 gives 20000 ms.
        s->hold.Start(now, s->pause_ms);
        Setup(m, *s);
    }
    return 0;
}

int32_t FreeStain(Module* m) {
    // Deleting a null state does nothing, and clearing the pointer makes a repeated call harmless.
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

bool InspectStain(const Module* m, StainView& out) {
    const StainState* s = StateOf(m);
    if (!Ready(s)) return false;
    out = StainView{};
    out.type = s->type;
    out.node_count = s->node_count;
    out.folding = s->folding;
    out.rings = s->ring;
    out.diagonal = s->diagonal;
    out.turbulence_type = s->turbulence_type;
    out.turbulent = s->turbulent;
    out.parametric = s->parametric;
    out.kx = s->kx;
    out.ky = s->ky;
    out.turbulence = s->warp.turbulence;
    for (int i = 0; i < 4; ++i) out.nodes[i] = s->nodes[i];
    return true;
}

// Returns -1 before allocation or initialization, which cannot be mistaken for a colour because
// those start at 0.
int32_t StainPixel(Module* m, int32_t x, int32_t y) {
    const StainState* s = StateOf(m);
    if (!Ready(s) || s->pixel == nullptr) return -1;
    return s->pixel(*s, x, y);
}

// Evaluates a chosen formula with the current nodes and warp, whatever type the texture itself
// uses. The pixel test is how it knows that Setup has filled them.
int32_t StainTypePixel(Module* m, int32_t type, int32_t x, int32_t y) {
    const StainState* s = StateOf(m);
    if (!Ready(s) || s->pixel == nullptr || type < 0 || type > 9) return -1;
    return kStainFunctions[type](*s, x, y);
}

const ModuleOps kStainOps = {DefineStainControls, DrawStain, AllocateStain, InitializeStain, FreeStain, nullptr};

}  // namespace mandra

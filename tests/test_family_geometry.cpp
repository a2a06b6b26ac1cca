// The shared geometry of the drawing modules: gate, tile rules and replication plans, rotation and
// symmetry, Duration, the parameter ring, the projector and the ShapePen's set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/context.h"
#include "modules/tiling.h"
#include "modules/family.h"
#include "modules/parameter_ring.h"
#include "modules/projector.h"
#include "modules/shape_pen.h"

using namespace mandra;

namespace {

// Checks the arithmetic that drawing code shares, by calling the functions directly and comparing
// coordinates, copy plans and state; no picture is drawn. Most tests walk a table of inputs with
// results worked out by hand, including damaged values that must be held in range. Functions that
// produce many results hand them to a callback, which the tests collect into a vector so that
// order counts as well. Tests that need random numbers, oscillation or sound figures use the
// Engine fixture, whose context carries state from one call to the next.
constexpr double kPi = 3.14159265358979323846;

// A new fixture is built for every test, so a phase or random state moved by one test does not
// reach the next.
struct Engine : ::testing::Test {
    // Declared before the context because the context is given its address: members are built in
    // this order and destroyed in reverse.
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
};

}  // namespace

namespace mandra {
// These operators live in the namespace of TileCopy so that gtest's templates and the vector
// comparison find them through the argument type.
bool operator==(const TileCopy& a, const TileCopy& b) {
    return a.dx == b.dx && a.dy == b.dy && a.dw == b.dw && a.dh == b.dh && a.sx == b.sx && a.sy == b.sy &&
           a.sw == b.sw && a.sh == b.sh;
}
// Used by gtest when a plan differs: the destination first, then the source. A negative width or
// height marks a mirrored copy.
std::ostream& operator<<(std::ostream& os, const TileCopy& c) {
    return os << "{" << c.dx << "," << c.dy << "," << c.dw << "," << c.dh << " <- " << c.sx << "," << c.sy << ","
              << c.sw << "," << c.sh << "}";
}
}  // namespace mandra

// ---- Draw gate -------------------------------------------------------------------------------

TEST_F(Engine, GateWindowAtTheExtremes) {
    // Force-extreme pins the level at 100 (1) or 0 (2).
    struct Case {
        // Both limits belong to the window. If start is above stop, the window wraps and is open
        // at or above start or at or below stop: 50..49 takes 100 through the first half and 0
        // through the second.
        int32_t start, stop;
        bool open_at_100, open_at_0;
    } cases[] = {
        {0, 100, true, true},     // the defaults never gate
        {80, 20, true, true},     // wrapped window: at or above 80, or at or below 20
        {20, 80, false, false},
        {21, 79, false, false},
        {100, 100, true, false},
        {0, 0, false, true},
        {50, 49, true, true},     // wrapped, excluding nothing in between
    };
    for (const Case& c : cases) {
        ctx.force_extreme = 1;
        EXPECT_EQ(DrawGateOpen(ctx, c.start, c.stop), c.open_at_100) << c.start << ".." << c.stop;
        ctx.force_extreme = 2;
        EXPECT_EQ(DrawGateOpen(ctx, c.start, c.stop), c.open_at_0) << c.start << ".." << c.stop;
    }
    EXPECT_EQ(ctx.gate_phase, 50.0f);  // force-extreme does not move the phase
}

TEST_F(Engine, WrappedWindowIsTheComplementOfTheInnerOne) {
    // Over one slow oscillation (about 133 calls at sense 3), 80..20 is open exactly when 21..79 is
    // closed; both see the same levels because each run restarts the shared phase.
    auto run = [&](int32_t start, int32_t stop) {
        // Without this the second run would begin where the first one stopped, and the calls could
        // not be compared one by one.
        ctx.gate_phase = 50.0f;
        std::vector<bool> open;
        for (int i = 0; i < 140; ++i) open.push_back(DrawGateOpen(ctx, start, stop));
        return open;
    };
    const std::vector<bool> outer = run(80, 20);
    const std::vector<bool> inner = run(21, 79);
    int outer_open = 0;
    for (size_t i = 0; i < outer.size(); ++i) {
        // The two windows are exact opposites only for whole levels: 20.5 would lie in neither,
        // and both gates would be closed.
        EXPECT_NE(outer[i], inner[i]) << "call " << i;
        outer_open += outer[i] ? 1 : 0;
    }
    // Shows that the level really travelled; a level that stood still would leave the gate open
    // for all 140 calls or for none.
    EXPECT_GT(outer_open, 20);
    EXPECT_LT(outer_open, 120);
}

TEST_F(Engine, EveryGateCallMovesTheOnePhase) {
    DrawGateOpen(ctx, 0, 100);
    DrawGateOpen(ctx, 10, 90);  // another module in the same frame
    // Each call adds 3 * 0.0025 = 0.0075 whatever window it asks for, so two calls give 50.015.
    // How fast the gate moves therefore depends on the number of calls in a frame.
    EXPECT_FLOAT_EQ(ctx.gate_phase, 50.0f + 2 * 3 * 0.0025f);
}

TEST_F(Engine, GateKeepsMovingInALongRun) {
    // Far into a run the phase is large; adding 0.0075 to it must still change the level.
    ctx.gate_phase = 200000.0f;
    int open = 0;
    // At about 133 calls per oscillation, 300 calls pass through the level's whole range at least
    // twice.
    for (int i = 0; i < 300; ++i) open += DrawGateOpen(ctx, 0, 50) ? 1 : 0;
    EXPECT_GT(open, 0);
    EXPECT_LT(open, 300);
    EXPECT_LT(ctx.gate_phase, 1024.0f);
}

TEST_F(Engine, GateFollowsTheVolumeWhileSoundArrives) {
    // With both channels equal to the full-scale figure the level is at the top: a window ending
    // at 50 is closed and one from 90 to 100 is open.
    ctx.frame->sound_arriving.store(1);
    ctx.frame->auto_gain.store(0);
    ctx.frame->full_scale_energy.store(100.0f);
    ctx.frame->left_energy.store(100.0f);
    ctx.frame->right_energy.store(100.0f);
    EXPECT_FALSE(DrawGateOpen(ctx, 0, 50));
    EXPECT_TRUE(DrawGateOpen(ctx, 90, 100));
    // Silence in both channels takes the level to 0 on the very next call, with no gliding down.
    ctx.frame->left_energy.store(0.0f);
    ctx.frame->right_energy.store(0.0f);
    EXPECT_TRUE(DrawGateOpen(ctx, 0, 50));  // sense 10 follows the sound at once
}

TEST_F(Engine, DamagedSoundFiguresNeitherHangNorBreakTheGate) {
    ctx.frame->sound_arriving.store(1);
    ctx.frame->auto_gain.store(0);
    // The first pair has a ratio of 1e60, beyond what a float can hold; the others bring a zero
    // full scale, a negative energy and a value that is not a number.
    struct Case {
        float full_scale, energy;
    } cases[] = {{1e-30f, 1e30f}, {0.0f, 5.0f}, {1.0f, -1e30f}, {1.0f, std::nanf("")}};
    for (const Case& c : cases) {
        ctx.frame->full_scale_energy.store(c.full_scale);
        ctx.frame->left_energy.store(c.energy);
        ctx.frame->right_energy.store(c.energy);
        // Repeated so that a bad value kept from the first call would show in the following ones.
        for (int i = 0; i < 3; ++i) DrawGateOpen(ctx, 20, 80);
        EXPECT_TRUE(std::isfinite(ctx.gate_phase)) << c.full_scale << " " << c.energy;
        EXPECT_LT(std::abs(ctx.gate_phase), 1024.0f);
    }
    // Once the block is sane again the gate follows it.
    ctx.frame->full_scale_energy.store(100.0f);
    // The phase is not reset here on purpose: the gate has to recover from whatever the damaged
    // figures left behind.
    ctx.frame->left_energy.store(100.0f);
    ctx.frame->right_energy.store(100.0f);
    EXPECT_TRUE(DrawGateOpen(ctx, 90, 100));
}

// ---- Tile rules ------------------------------------------------------------------------------

TEST(TileRules, Table) {
    // Type 1 draws the tiles whose column and row add up to an odd number, type 2 those with an
    // even sum. Type 3 mirrors nothing, 4 only rows, 5 only columns. Values outside 0..5 behave
    // like type 0.
    struct Case {
        int32_t type;
        bool drawn[4];  // (0,0) (1,0) (0,1) (1,1)
        bool mirror_columns, mirror_rows;
    } cases[] = {
        {0, {true, true, true, true}, true, true},
        {1, {false, true, true, false}, true, true},
        {2, {true, false, false, true}, true, true},
        {3, {true, true, true, true}, false, false},
        {4, {true, true, true, true}, false, true},
        {5, {true, true, true, true}, true, false},
        {6, {true, true, true, true}, true, true},
        {-1, {true, true, true, true}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TileDrawn(0, 0, c.type), c.drawn[0]) << c.type;
        EXPECT_EQ(TileDrawn(1, 0, c.type), c.drawn[1]) << c.type;
        EXPECT_EQ(TileDrawn(0, 1, c.type), c.drawn[2]) << c.type;
        EXPECT_EQ(TileDrawn(1, 1, c.type), c.drawn[3]) << c.type;
        EXPECT_EQ(MirrorColumns(c.type), c.mirror_columns) << c.type;
        EXPECT_EQ(MirrorRows(c.type), c.mirror_rows) << c.type;
    }
}

TEST(TileRules, GridAndPlacement) {
    const TileGrid g = MakeTileGrid(640, 480, 4, 3, 0);
    EXPECT_EQ(g.tile_width, 160);
    EXPECT_EQ(g.tile_height, 160);
    // Each coordinate is divided by its tile count: -7 / 4 is -1.75 and becomes -1, 300 / 3 is
    // 100.
    const Point s = ScaleToTile(Point{-7, 300}, g);
    EXPECT_EQ(s.x, -1);  // truncates toward zero
    EXPECT_EQ(s.y, 100);
    // A plain tile adds its origin; a mirrored one measures back from its far edge. In column 1
    // the x of -1 becomes 2 * 160 - (-1) = 321, and in row 1 the y of 100 becomes 320 - 100 = 220.
    struct Case {
        int32_t c, r, type;
        Point want;
    } cases[] = {
        {0, 0, 0, {-1, 100}},
        {1, 0, 0, {2 * 160 + 1, 100}},       // mirrored column
        {1, 1, 0, {321, 2 * 160 - 100}},     // mirrored both ways
        {2, 1, 4, {320 - 1, 320 - 100}},     // type 4: rows only
        {3, 2, 3, {480 - 1, 320 + 100}},     // type 3: never mirrored
    };
    for (const Case& c : cases) {
        // The mirroring rule is part of the grid, so each type needs its own; the scaled point can
        // be shared because the tile counts are the same.
        const TileGrid gt = MakeTileGrid(640, 480, 4, 3, c.type);
        const Point p = PlaceInTile(s, c.c, c.r, gt);
        EXPECT_EQ(p.x, c.want.x) << c.c << "," << c.r << " type " << c.type;
        EXPECT_EQ(p.y, c.want.y) << c.c << "," << c.r << " type " << c.type;
    }
}

TEST(TileRules, AbsurdTilingsAndNarrowFrames) {
    // Counts below 1 are raised to 1 and counts that are too high are cut to kMaxTiling. The 20
    // used below passes as it is.
    const TileGrid low = MakeTileGrid(100, 100, 0, -5, 0);
    EXPECT_EQ(low.columns, 1);
    EXPECT_EQ(low.rows, 1);
    const TileGrid high = MakeTileGrid(100, 100, 1000000, 21, 0);
    EXPECT_EQ(high.columns, kMaxTiling);
    EXPECT_EQ(high.rows, kMaxTiling);
    const TileGrid narrow = MakeTileGrid(5, 3, 20, 20, 0);
    // 5 / 20 in whole numbers is 0. The tiles are still visited, 20 * 20 = 400 of them, but
    // copying tiles without an area produces no plan at all.
    EXPECT_EQ(narrow.tile_width, 0);
    int tiles = 0;
    ForEachDrawnTile(narrow, [&](int32_t, int32_t) { ++tiles; });
    EXPECT_EQ(tiles, 400);
    std::vector<TileCopy> copies;
    ForEachTileCopy(20, 20, 0, 0, 0, [&](const TileCopy& c) { copies.push_back(c); });
    EXPECT_TRUE(copies.empty());
}

TEST(TileRules, ReplicateTilesPlans) {
    // Width and height differ so that mixing up the two axes cannot go unnoticed.
    constexpr int32_t tw = 10, th = 8;
    // A mirrored copy starts at its last pixel and runs backwards: 2 * 10 - 1 = 19 with width -10
    // covers 19 down to 10. The tile used as the source is not copied onto itself, which is why a
    // full 2 x 2 plan has three entries.
    struct Case {
        const char* what;
        int32_t columns, rows, type;
        std::vector<TileCopy> want;
    } cases[] = {
        // Only tile (1, 0) is drawn and it is the source; (0, 0) and (2, 0) stay undrawn.
        {"type 1, 3 x 1", 3, 1, 1, {}},
        {"type 4, 2 x 2: bottom row mirrored top-bottom only",
         2, 2, 4,
         {{tw, 0, tw, th, 0, 0, tw, th}, {0, 2 * th - 1, tw, -th, 0, 0, tw, th},
          {tw, 2 * th - 1, tw, -th, 0, 0, tw, th}}},
        {"type 0, 2 x 2",
         2, 2, 0,
         {{2 * tw - 1, 0, -tw, th, 0, 0, tw, th}, {0, 2 * th - 1, tw, -th, 0, 0, tw, th},
          {2 * tw - 1, 2 * th - 1, -tw, -th, 0, 0, tw, th}}},
        {"type 1, 2 x 2: source at (1, 0)", 2, 2, 1, {{0, 2 * th - 1, tw, -th, tw, 0, tw, th}}},
        {"type 1 with one column counts as 2", 1, 3, 1, {{0, 2 * th, tw, th, 0, 0, tw, th}}},
        {"type 3, 3 x 1: plain copies", 3, 1, 3, {{tw, 0, tw, th, 0, 0, tw, th}, {2 * tw, 0, tw, th, 0, 0, tw, th}}},
    };
    for (const Case& c : cases) {
        std::vector<TileCopy> got;
        ForEachTileCopy(c.columns, c.rows, tw, th, c.type, [&](const TileCopy& t) { got.push_back(t); });
        // Comparing whole vectors checks the order too: row by row, and from left to right within
        // a row.
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(TileRules, ReplicateRingPlans) {
    // A ring two pixels inside a 10 x 8 tile: left 2, right 7, top 2, bottom 5 (w 6, h 4).
    const RingBounds s{2, 2, 7, 5};
    // Each tile gets four thin copies: top row, bottom row, left column, right column. In mirrored
    // column 1 a source x lands at 19 - x, so left edge 2 goes to 17 and right edge 7 to 12. The
    // left strip must then come from the source's right one, and the rows run backwards with width
    // -6. Rows mirror in the same way with 15 - y.
    struct Case {
        const char* what;
        int32_t columns, rows, type;
        std::vector<TileCopy> want;
    } cases[] = {
        {"2 x 1, type 0: the source is skipped, column 1 mirrored",
         2, 1, 0,
         {{17, 2, -6, 1, 2, 2, 6, 1},    // top row reversed
          {17, 5, -6, 1, 2, 5, 6, 1},    // bottom row reversed
          {12, 2, 1, 4, 7, 2, 1, 4},     // left column from the right one
          {17, 2, 1, 4, 2, 2, 1, 4}}},   // right column from the left one
        {"1 x 2, type 0: row 1 mirrored",
         1, 2, 0,
         {{2, 10, 6, 1, 2, 5, 6, 1},     // top row from the bottom one
          {2, 13, 6, 1, 2, 2, 6, 1},
          {2, 13, 1, -4, 2, 2, 1, 4},    // columns reversed
          {7, 13, 1, -4, 7, 2, 1, 4}}},
        {"2 x 1, type 3: plain",
         2, 1, 3,
         {{12, 2, 6, 1, 2, 2, 6, 1}, {12, 5, 6, 1, 2, 5, 6, 1}, {12, 2, 1, 4, 2, 2, 1, 4}, {17, 2, 1, 4, 7, 2, 1, 4}}},
        {"no rows", 2, 0, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<TileCopy> got;
        ForEachRingCopy(c.columns, c.rows, 10, 8, c.type, s, s, [&](const TileCopy& t) { got.push_back(t); });
        EXPECT_EQ(got, c.want) << c.what;
    }
    // The outermost ring (left edge 0) starts in tile (0, 0), which is then not skipped.
    int copies = 0;
    // Four strips for each of the two tiles make 8. If tile (0, 0) were skipped as above, there
    // would be 4.
    ForEachRingCopy(2, 1, 10, 8, 0, RingBounds{0, 0, 9, 7}, RingBounds{0, 0, 9, 7}, [&](const TileCopy&) { ++copies; });
    EXPECT_EQ(copies, 8);
}

// ---- Rotation and symmetry -------------------------------------------------------------------

TEST(Rotation, RotatePoint) {
    // The new x is x cos + y sin and the new y is y cos - x sin. At 45 degrees 10 becomes 7.07 and
    // -7.07, which are cut to 7 and -7; rounding down would give -8 for the second.
    struct Case {
        Point p;
        double angle;
        Point want;
    } cases[] = {
        {{10, 0}, kPi / 2, {0, -10}},  // y grows downwards: anticlockwise on screen
        {{0, 10}, kPi / 2, {10, 0}},
        {{10, 0}, kPi, {-10, 0}},
        {{7, 3}, 0.0, {7, 3}},
        {{10, 0}, kPi / 4, {7, -7}},   // truncated toward zero on both sides
    };
    for (const Case& c : cases) {
        const Point r = RotatePoint(c.p, c.angle);
        EXPECT_EQ(r.x, c.want.x) << c.p.x << "," << c.p.y << " by " << c.angle;
        EXPECT_EQ(r.y, c.want.y) << c.p.x << "," << c.p.y << " by " << c.angle;
    }
}

TEST(Rotation, SymmetryFourOverHalfATurn) {
    // Symmetry 4 with Sweep 180: four copies 45 degrees apart, all in one half-turn.
    EXPECT_NEAR(SymmetryStep(4, 180), kPi / 4, 1e-3);
    // The angle between copies is the sweep divided by their number, 180 / 4 = 45 degrees, and
    // copy k is turned by k steps about the given centre.
    const SymmetricCopies copies(4, 180, Point{100, 100});
    const Point in[1] = {{200, 100}};
    // The offset from the centre is (100, 0). Copy 1 moves it to 70.7 and -70.7, cut to 70 and
    // -70, hence (170, 30). Copy 2 is a hair short of a right angle, so its height is just below
    // 100 and is cut to 99, which gives y = 1 and not 0.
    const Point want[4] = {{200, 100}, {170, 30}, {100, 1}, {30, 30}};
    for (int k = 0; k < 4; ++k) {
        Point out[1];
        copies.Rotate(k, in, out, 1);
        EXPECT_EQ(out[0].x, want[k].x) << "copy " << k;
        EXPECT_EQ(out[0].y, want[k].y) << "copy " << k;
    }
}

TEST(Rotation, SweepAndSymmetryEdges) {
    // The constant 6.283 leaves a full sweep slightly short of a turn.
    const float step = SymmetryStep(10, 360);
    // The product is compared in float, where the gap between 6.283 and the full 6.28319 is still
    // large enough to see.
    EXPECT_LT(step * 10.0f, 2.0f * static_cast<float>(kPi));
    EXPECT_NEAR(step * 10.0f, 6.283f, 1e-4f);
    // Symmetry 1 draws the set as it is, whatever the centre and sweep.
    const SymmetricCopies one(1, 77, Point{-5000, 9999});
    const Point in[2] = {{3, 4}, {-8, 9}};
    Point out[2];
    one.Rotate(0, in, out, 2);
    EXPECT_EQ(out[1].x, -8);
    EXPECT_EQ(out[1].y, 9);
    // Absurd symmetry values neither divide by zero nor loop for ever.
    EXPECT_EQ(SymmetricCopies(0, 360, Point{}).count, 1);
    // Zero and negative counts become a single copy, huge ones are cut to kMaxSymmetry.
    EXPECT_EQ(SymmetricCopies(-3, 360, Point{}).count, 1);
    EXPECT_EQ(SymmetricCopies(1 << 30, 360, Point{}).count, kMaxSymmetry);
    // The centre is given in percent of the frame and cut to whole pixels: half of 641 is 320.5,
    // giving 320, and a quarter of 481 is 120.25, giving 120.
    EXPECT_EQ(SymmetryCentre(50, 25, 641, 481).x, 320);
    EXPECT_EQ(SymmetryCentre(50, 25, 641, 481).y, 120);
}

// ---- Duration --------------------------------------------------------------------------------

TEST(Duration, DeadlineAndWrap) {
    // Seconds are turned into milliseconds and added to the starting tick; a negative Duration
    // counts as 0 and ends at once.
    EXPECT_EQ(DurationEnd(1000, 30), 31000u);
    EXPECT_EQ(DurationEnd(1000, -70), 1000u);
    // This lies 4096 ticks below the point where a 32-bit counter starts again at 0, so a deadline
    // 10000 ticks later is a small number. Simply comparing the two would call it passed straight
    // away.
    const Tick near_wrap = 0xFFFFF000u;
    const Tick end = DurationEnd(near_wrap, 10);
    // The deadline itself does not count as passed; one tick later does.
    EXPECT_FALSE(DurationPassed(near_wrap + 10000, end));
    EXPECT_TRUE(DurationPassed(near_wrap + 10001, end));
    // A huge Duration (a large DurationMod) must not wrap into "already passed".
    const Tick far = DurationEnd(5000, INT32_MAX);
    // INT32_MAX seconds are about 2.1e12 ms, far more than 32 bits hold, so the span has to be
    // limited before it is added.
    EXPECT_FALSE(DurationPassed(5001, far));
    // A whole day in milliseconds later the deadline is still ahead.
    EXPECT_FALSE(DurationPassed(5000 + 86400000u, far));
}

// ---- Parameter ring --------------------------------------------------------------------------

namespace {
using Ring = ParameterRing<int32_t, 300>;

// Runs frames storing the frame number as the record; returns, per frame, the frame whose motion
// the eraser replayed (-1 when it did not run).
std::vector<int32_t> RunRing(Ring& ring, int frames) {
    std::vector<int32_t> erased;
    for (int f = 0; f < frames; ++f) {
        // The record has to be stored before the frame is finished, because finishing moves the
        // ring on to the next slot.
        ring.Store(f);
        // Set again for every frame, so a frame without erasing reports -1 and not the number from
        // the frame before.
        int32_t e = -1;
        ring.FinishFrame([&](const int32_t& r) { e = r; });
        erased.push_back(e);
    }
    return erased;
}
}  // namespace

TEST(ParameterRingTest, KeepsExactlyTrailFramesGenerations) {
    // 297 comes close to the 300 slots, and 700 frames go round the ring more than twice, so
    // reused slots are covered as well.
    for (int32_t trail : {3, 6, 150, 297}) {
        auto ring = std::make_unique<Ring>();
        ring->Start(trail);
        const std::vector<int32_t> erased = RunRing(*ring, 700);
        for (int f = 0; f < 700; ++f) {
            // After frame f the frames f - trail + 1 .. f are visible.
            EXPECT_EQ(erased[f], f >= trail ? f - trail : -1) << "trail " << trail << " frame " << f;
        }
    }
}

TEST(ParameterRingTest, TopTrailNeverErases) {
    auto ring = std::make_unique<Ring>();
    // A trail as long as the ring has slots means that nothing is ever erased, neither during the
    // run nor by the flush below.
    ring->Start(300);
    for (int32_t e : RunRing(*ring, 1000)) EXPECT_EQ(e, -1);
    int flushed = 0;
    EngineContext ctx;
    ring->Flush(ctx, [&](const int32_t&) { ++flushed; });
    EXPECT_EQ(flushed, 0);
}

TEST(ParameterRingTest, FlushErasesWhatIsLeftUnlessStopped) {
    EngineContext ctx;
    std::atomic<int32_t> running{1};
    // Flush looks at this flag through the context, so the value behind the pointer can change
    // between flushes.
    ctx.running = &running;
    for (int frames : {2, 9, 40}) {  // before erasing has begun, and after
        auto ring = std::make_unique<Ring>();
        ring->Start(9);
        RunRing(*ring, frames);
        std::vector<int32_t> flushed;
        ring->Flush(ctx, [&](const int32_t& r) { flushed.push_back(r); });
        std::vector<int32_t> want;
        // Expected oldest first. With a trail of 9, 2 frames leave 0 and 1, 9 frames leave 0..8
        // because nothing has been erased yet, and 40 frames leave 31..39.
        for (int f = frames > 9 ? frames - 9 : 0; f < frames; ++f) want.push_back(f);
        EXPECT_EQ(flushed, want) << frames << " frames";
    }
    auto ring = std::make_unique<Ring>();
    ring->Start(9);
    RunRing(*ring, 20);
    // Once the flag is 0, Flush must not replay anything, although nine records are still waiting.
    running = 0;
    int flushed = 0;
    ring->Flush(ctx, [&](const int32_t&) { ++flushed; });
    EXPECT_EQ(flushed, 0);
}

TEST(ParameterRingTest, DamagedCountsStayInTheRing) {
    auto ring = std::make_unique<Ring>();
    ring->Start(-40);
    // A negative trail is held at 0 by Start.
    EXPECT_EQ(ring->trail_frames, 0);
    // The slots are overwritten after Start, so the ring has to bring them back into 0..299 when
    // it uses them, not just once at the beginning.
    ring->write_slot = -7;
    ring->erase_slot = 123456;
    RunRing(*ring, 5);  // must not touch memory outside the slots
    SUCCEED();
}

// ---- Colour cycling and bouncing points ------------------------------------------------------

TEST(ColourCycling, BouncingVisitsEachEndOncePerTurn) {
    int32_t colour = 0, step = 1;
    std::vector<int32_t> seen;
    // One full turn takes 2 * 235 = 470 calls: the first 235 climb from 0 to 235, the other 235
    // come back down to 0.
    for (int i = 0; i < 470; ++i) {
        CycleBouncing(colour, step);
        seen.push_back(colour);
    }
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen[234], 235);
    EXPECT_EQ(seen[235], 234);
    EXPECT_EQ(seen[469], 0);
    // Once per turn at each end means that the direction changes on arrival. An end colour held
    // for one more call would be seen twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 235), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 1);
    // The step was turned round at 0, so the next call climbs again.
    CycleBouncing(colour, step);
    EXPECT_EQ(colour, 1);
}

TEST(ColourCycling, WrappingGoesFrom235ToZero) {
    int32_t colour = 234;
    CycleWrapping(colour);
    // 235 is itself a valid colour; the return to 0 comes one call later, which makes 236 colours
    // in a cycle.
    EXPECT_EQ(colour, 235);
    CycleWrapping(colour);
    EXPECT_EQ(colour, 0);
}

TEST_F(Engine, ScatterStaysInsideAndNarrowFramesUseTheAbsoluteSpan) {
    Point p[200], d[200];
    // At 640 x 480 the same formula as below gives |640 - 10| + 1 = 631 values for x and 471 for
    // y, counted from 5, so the highest are 635 and 475.
    ScatterPoints(ctx, p, d, 200, 640, 480);
    for (int i = 0; i < 200; ++i) {
        EXPECT_GE(p[i].x, 5);
        EXPECT_LE(p[i].x, 635);
        EXPECT_GE(p[i].y, 5);
        EXPECT_LE(p[i].y, 475);
        // Directions are never 0 on either axis; a point with a 0 would not move along it.
        EXPECT_EQ(std::abs(d[i].x), 1);
        EXPECT_EQ(std::abs(d[i].y), 1);
    }
    ScatterPoints(ctx, p, d, 200, 4, 2);  // |4 - 10| + 1 = 7 and |2 - 10| + 1 = 9 values
    int32_t max_x = 0, max_y = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_GE(p[i].x, 5);
        EXPECT_GE(p[i].y, 5);
        max_x = std::max(max_x, p[i].x);
        max_y = std::max(max_y, p[i].y);
    }
    // 5 + 7 - 1 = 11 and 5 + 9 - 1 = 13, both outside the 4 x 2 frame. With 200 draws from so few
    // values it is practically certain that the largest one turns up.
    EXPECT_EQ(max_x, 11);
    EXPECT_EQ(max_y, 13);
}

TEST(BouncingPoints, StepThatWouldLeaveReversesInstead) {
    // The lower limit is allowed and the upper one is not: -52 is accepted, 692 is refused. The
    // limits reach beyond a 640 x 480 frame on all sides.
    const BounceLimits l{-52, 692, -52, 532};
    // A refused step only turns the direction; that coordinate stays where it is for this call.
    // The axes are handled separately: from (690, 100) x stays and reverses while y moves on to
    // 104.
    struct Case {
        Point p, d;
        int32_t speed;
        Point want_p, want_d;
    } cases[] = {
        {{100, 100}, {1, -1}, 4, {104, 96}, {1, -1}},
        {{690, 100}, {1, 1}, 4, {690, 104}, {-1, 1}},      // 694 is not below 692
        {{687, 100}, {1, 1}, 4, {691, 104}, {1, 1}},
        {{-50, -52}, {-1, -1}, 2, {-52, -52}, {-1, 1}},     // -52 is not below min; -54 is
    };
    // Not const, because MovePoints changes the position and direction inside the case.
    for (Case& c : cases) {
        MovePoints(&c.p, &c.d, 1, c.speed, l);
        EXPECT_EQ(c.p.x, c.want_p.x);
        EXPECT_EQ(c.p.y, c.want_p.y);
        EXPECT_EQ(c.d.x, c.want_d.x);
        EXPECT_EQ(c.d.y, c.want_d.y);
    }
}

TEST_F(Engine, LiveControlsFollowOnlySourcesThatMove) {
    Control c{};
    DefineControl(c, 0, "Width", 1, 200, 1, 200, 12, kSourceSet, 10, 1);
    int32_t value = 12;
    // False tells the caller that nothing has to be updated, and the old value is left alone.
    EXPECT_FALSE(LiveInt(ctx, c, value));
    c.source = kSourceVolume;  // no sound arriving: not live
    EXPECT_FALSE(LiveInt(ctx, c, value));
    EXPECT_EQ(value, 12);
    c.source = kSourceFastOscillate;
    std::vector<int32_t> values;
    // Forty calls are enough to see more than 150 of the 199 steps between the limits, while no
    // value may leave them.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(LiveInt(ctx, c, value));
        EXPECT_GE(value, 1);
        EXPECT_LE(value, 200);
        values.push_back(value);
    }
    EXPECT_GT(*std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end()), 150);
    // A real parameter with a reversed range runs the other way.
    Control r{};
    // The two controls differ only in the order of their working limits, 200 to 1 here and 1 to
    // 200 below.
    DefineControl(r, 0, "Diameter", 1, 200, 200, 1, 12, kSourceOscillate, 10, 1);
    Control f{};
    DefineControl(f, 0, "Diameter", 1, 200, 1, 200, 12, kSourceOscillate, 10, 1);
    float vr = 0, vf = 0;
    ASSERT_TRUE(LiveReal(ctx, r, vr));
    ASSERT_TRUE(LiveReal(ctx, f, vf));
    // At any level the two values are mirror images and add up to 1 + 200 = 201, provided both are
    // read at the same oscillation level.
    EXPECT_NEAR(vr + vf, 201.0f, 1e-3f);
}

// ---- Projector -------------------------------------------------------------------------------

TEST(ProjectorTest, ProjectAndReject) {
    Projector p = ProjectorCreate();
    EXPECT_EQ(p.width, 320.0);
    EXPECT_EQ(p.half_height, 100.0);
    EXPECT_EQ(p.focal, 200.0);
    EXPECT_EQ(p.eye_z, -125.0);
    // Depth is z minus the eye's z, and offsets from the centre are scaled by focal / depth, with
    // y turned upwards. For {5, 5, -115} the depth is 10, so 5 * 200 / 10 = 100 gives (160 + 100,
    // 100 - 100) = (260, 0).
    struct Case {
        Vec3 q;
        bool rejected;
        int32_t x, y;
    } cases[] = {
        {{0, 0, 0}, false, 160, 100},
        {{10, 10, 75}, false, 170, 90},      // depth 200: one unit per unit
        {{-10, -30, 75}, false, 150, 130},
        {{5, 5, -115}, false, 260, 0},      // exactly 10 in front of the eye: accepted
        {{5, 5, -115.5}, true, 0, 0},       // nearer: rejected with (0, 0)
        {{5, 5, -1000}, true, 0, 0},        // behind
        {{1e300, 0, -114}, false, INT32_MAX, 100},  // saturates instead of overflowing
    };
    for (const Case& c : cases) {
        const Projection s = Project(p, c.q);
        EXPECT_EQ(s.rejected, c.rejected) << c.q.z;
        // The flag on the projector follows the latest call: an accepted point clears what a
        // rejected one has set.
        EXPECT_EQ(p.behind, c.rejected) << c.q.z;
        EXPECT_EQ(s.x, c.x) << c.q.x << "," << c.q.y << "," << c.q.z;
        EXPECT_EQ(s.y, c.y) << c.q.x << "," << c.q.y << "," << c.q.z;
    }
    Projector w = ProjectorCreate(1920, 1080);
    // With the eye as far back as the focal length, points at z = 0 keep their size: 960 + 100 =
    // 1060.
    w.eye_z = -3000;
    w.focal = 3000;
    const Projection s = Project(w, Vec3{100, 0, 0});
    EXPECT_EQ(s.x, 1060);
    EXPECT_EQ(s.y, 540);
}

TEST(ProjectorTest, RotationsTurnInTheirOrder) {
    // A small tolerance is needed because the cosine of kPi / 2 is about 6e-17 in doubles, not
    // exactly 0.
    auto near = [](const Vec3& a, const Vec3& b) {
        return std::abs(a.x - b.x) < 1e-12 && std::abs(a.y - b.y) < 1e-12 && std::abs(a.z - b.z) < 1e-12;
    };
    // The last two cases fix the order. Turning (1, 0, 0) about z first gives (0, -1, 0), which
    // the turn about x takes to (0, 0, 1); with x first the result would be (0, -1, 0). The last
    // case shows in the same way that z comes before y.
    struct Case {
        Vec3 in;
        double a, b, c;
        Vec3 want;
    } cases[] = {
        {{1, 0, 0}, 0, 0, kPi / 2, {0, -1, 0}},      // about z
        {{0, 1, 0}, kPi / 2, 0, 0, {0, 0, -1}},      // about x
        {{1, 0, 0}, 0, kPi / 2, 0, {0, 0, 1}},       // about y
        {{1, 0, 0}, kPi / 2, 0, kPi / 2, {0, 0, 1}},  // z first, then x
        {{0, 0, 1}, 0, kPi / 2, kPi / 2, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Vec3 v = c.in;
        Rotate3(v, c.a, c.b, c.c);
        EXPECT_TRUE(near(v, c.want)) << v.x << " " << v.y << " " << v.z;
    }
    // The flat version turns in the same sense as the turn about z above.
    Vec2 v{1, 0};
    Rotate2(v, kPi / 2);
    EXPECT_NEAR(v.x, 0.0, 1e-12);
    EXPECT_NEAR(v.y, -1.0, 1e-12);
}

// ---- ShapePen set-up -------------------------------------------------------------------------

TEST_F(Engine, ShapePenDesignFromType) {
    // The type is taken modulo 9; the remainder divided by 3 is the depth, and what is left over
    // is the fill. Type 5 gives depth 1 and fill 2; type 13 leaves 4, so depth 1 and fill 1. In
    // C++ -4 % 9 is -4, so a negative type needs 9 added to reach 5.
    struct Case {
        int32_t type;
        int32_t sides0;
        uint8_t fill, depth;
    } cases[] = {
        {0, 4, 0, 0}, {1, 4, 1, 0}, {2, 4, 2, 0}, {4, 4, 1, 1}, {5, 4, 2, 1}, {8, 4, 2, 2},
        {9, 4, 0, 0}, {13, 4, 1, 1}, {17, 4, 2, 2},
        {1, 2, 2, 0},    // an innermost level of 2 sides draws lines whatever the fill
        {7, 2, 2, 2},
        {-4, 4, 2, 1},   // a damaged negative type still picks a design: -4 mod 9 = 5
    };
    for (const Case& c : cases) {
        ShapePen pen{};
        // Types from 9 up use these counts for the inner levels, lower types repeat the first one.
        // The 2 at the end matters only when all three levels are in use: for type 13 the
        // innermost level has 6 sides and keeps its fill.
        const int32_t sides[3] = {c.sides0, 6, 2};
        const int32_t size[3] = {60, 20, 8};
        const float rate[3] = {0.07f, 0.01f, 0.02f};
        ShapePenInit(ctx, pen, nullptr, sides, c.type, 5, size, rate);
        EXPECT_EQ(pen.depth, c.depth) << "type " << c.type;
        if (c.type >= 9 && c.depth == 2) {
            EXPECT_EQ(pen.fill, 2) << "type " << c.type << " (level 3 has 2 sides)";
        } else {
            EXPECT_EQ(pen.fill, c.fill) << "type " << c.type;
        }
    }
}

TEST_F(Engine, ShapePenLevelsDerivedOrOwn) {
    const int32_t sides[3] = {5, 7, 3};
    const int32_t size[3] = {60, 20, 8};
    const float rate[3] = {0.07f, 0.01f, 0.02f};
    // Repeated because the derived levels are random; each round begins where the last one left
    // the generator.
    for (int i = 0; i < 50; ++i) {
        ShapePen pen{};
        // The state is saved so that the number of draws can be checked by replaying them on a
        // second generator. One draw more or less would shift all random numbers that follow in
        // this context.
        const uint32_t before = ctx.random.state;
        ShapePenInit(ctx, pen, nullptr, sides, 3, 9, size, rate);
        Random copy;
        copy.seed(before);
        for (int k = 0; k < 5; ++k) copy.next();
        EXPECT_EQ(ctx.random.state, copy.state);  // u1, u2, three phases
        for (int k = 0; k < 2; ++k) {
            // Type 3 ignores the 7 and 3 passed for the inner levels and repeats the outer 5.
            EXPECT_EQ(pen.sides[k + 1], 5);
            // Each size follows from the level outside it: 60 gives between 60 / 5.5 + 1 = 11.9
            // and 60 / 1.5 + 1 = 41. The next level starts from that result, not from the 20 that
            // was passed.
            EXPECT_GE(pen.size[k + 1], pen.size[k] / 5.5f + 1.0f - 1e-3f);
            EXPECT_LE(pen.size[k + 1], pen.size[k] / 1.5f + 1.0f + 1e-3f);
            // Unlike the sizes, the rates are bounded by the array passed in: 0.07 gives 0.035 to
            // 0.105, and the third level goes by the second entry, 0.01.
            EXPECT_GE(pen.rate[k + 1], 0.5f * rate[k] - 1e-6f);
            EXPECT_LE(pen.rate[k + 1], 1.5f * rate[k] + 1e-6f);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(pen.phase[k], 0.0f);
            EXPECT_LE(pen.phase[k], 1.0f);
        }
        EXPECT_EQ(pen.spacing, 9);
    }
    ShapePen own{};
    // Type 12 is above 8, so sides, sizes and rates of the inner levels are taken over exactly as
    // passed.
    ShapePenInit(ctx, own, nullptr, sides, 12, 9, size, rate);
    EXPECT_EQ(own.sides[1], 7);
    EXPECT_EQ(own.sides[2], 3);
    EXPECT_EQ(own.size[2], 8.0f);
    EXPECT_EQ(own.rate[1], 0.01f);
}

TEST_F(Engine, ShapePenVertices) {
    ShapePen pen{};
    pen.sides[0] = 4;
    pen.size[0] = 10.0f;
    Point v[256];
    // ASSERT and not EXPECT, because the loop below reads four vertices that would otherwise not
    // have been written.
    ASSERT_EQ(ShapePenVertices(pen, 0, 100, 50, v), 4);
    // Vertices start straight below the centre, as y grows downwards, and go on to the right: x is
    // cx + r sin and y is cy + r cos, so a quarter turn leads from (100, 60) to (110, 50).
    const Point want[4] = {{100, 60}, {110, 50}, {100, 40}, {90, 50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, want[i].x) << i;
        EXPECT_EQ(v[i].y, want[i].y) << i;
    }
    // The phase is an angle in radians added to every vertex; a quarter turn moves the first one
    // from (0, 10) to (10, 0).
    pen.phase[0] = static_cast<float>(kPi / 2);
    ShapePenVertices(pen, 0, 0, 0, v);
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[0].y, 0);
}

// The Cube module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "modules/cube.h"
#include "solid3d_rig.h"

using namespace mandra;
using module_rig::ControlRow;
using solid3d_rig::Rig;

namespace {

CubeView ViewOf(Rig& r) { return r.View(InspectCube); }

constexpr int kRateSlots[6] = {kCubeSlotCubeXRotate,  kCubeSlotCubeYRotate,  kCubeSlotCubeZRotate,
                               kCubeSlotBlockXRotate, kCubeSlotBlockYRotate, kCubeSlotBlockZRotate};

// A cube module with fixed spin rates (the defaults are random), one copy, one tile.
Rig& Plain(Rig& r, int32_t rate = 12) {
    for (int slot : kRateSlots) r.Set(slot, rate);
    r.Set(kSlotSymmetry, 1).Set(kSlotXTiling, 1).Set(kSlotYTiling, 1);
    return r;
}

struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
};
Box LitBox(const Rig& r) {
    Box b;
    for (int32_t y = 0; y < r.surface->height(); ++y) {
        for (int32_t x = 0; x < r.surface->width(); ++x) {
            if (r.surface->get_pixel(x, y) == 0) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

}  // namespace

TEST(CubeModule, ControlTable) {
    Rig run(kTypeCube, 320, 200);
    module_rig::ExpectControlTable(
        *run.m, {
                    {0, "X Cubes", 1, 20, 2, 1, 0},
                    {1, "Y Cubes", 1, 20, 2, 1, 1},
                    {2, "Z Cubes", 1, 20, 2, 1, 2},
                    {3, "Cube X Rotate", 0, 100, 9, 1, 3, kSourceRandom, 10, 20},
                    {4, "Cube Y Rotate", 0, 100, 14, 1, 4, kSourceRandom, 10, 20},
                    {5, "Cube Z Rotate", 0, 100, 11, 1, 5, kSourceRandom, 10, 20},
                    {6, "Cube Size", 0, 100, 90, 1, 6},
                    {8, "Duration", 1, 1000, 30, 0, 16},
                    {9, "Strength", -10, 10, 1, 0, 9},
                    {10, "X Tiling", 1, 20, 1, 1, 10},
                    {11, "Y Tiling", 1, 20, 1, 1, 11},
                    {12, "Tile Type", 0, 5, 0, 0, 12},
                    {14, "Symmetry", 1, 20, 3, 1, 14},
                    {15, "Sweep", 1, 360, 360, 1, -1},
                    {17, "Width", 1, 50, 1, 0, 15},
                    {18, "Trail Length", 1, 300, 2, 0, 8},
                    {20, "Block X Rotate", 0, 100, 9, 1, 20, kSourceRandom, 10, 20},
                    {21, "Block Y Rotate", 0, 100, 14, 1, 21, kSourceRandom, 10, 20},
                    {22, "Block Z Rotate", 0, 100, 11, 1, 22, kSourceRandom, 10, 20},
                    {23, "Block Size", 0, 100, 30, 1, 23},
                    {30, "Draw Start", 0, 100, 0, 0, -1},
                    {31, "Draw Stop", 0, 100, 100, 0, -1},
                });
}

TEST(CubeModule, InitializeTakesTheControlsAndKeepsTheBlockAngles) {
    Rig run(kTypeCube, 320, 200);
    Plain(run, 30).Set(kCubeSlotCubeSize, 40).Set(kCubeSlotBlockSize, 60).Set(kCubeSlotWidth, 7);
    run.Set(kCubeSlotTrailLength, 9).Start();
    const CubeView st = ViewOf(run);
    EXPECT_FLOAT_EQ(st.record.cube_size, 1.0f);
    EXPECT_FLOAT_EQ(st.record.block_size, 1.5f);
    EXPECT_FLOAT_EQ(st.cube_rate[1], 30 * 0.00033333333f);
    EXPECT_EQ(st.pen_width, 7);
    EXPECT_EQ(st.ring.write_slot, 9);
    EXPECT_EQ(st.ring.erase_slot, 9);
    EXPECT_EQ(st.projector.eye_z, -3000.0);
    EXPECT_EQ(st.projector.focal, 3000.0);
    EXPECT_EQ(st.projector.width, 320.0);

    run.Frames(5);
    const CubeView turned = ViewOf(run);
    const float block_x = turned.record.block_angle[0];
    EXPECT_FLOAT_EQ(turned.record.cube_angle[0], 5 * turned.cube_rate[0]);
    run.m->ops.initialize(run.m);
    const CubeView again = ViewOf(run);
    EXPECT_EQ(again.record.cube_angle[0], 0.0f);
    EXPECT_EQ(again.record.block_angle[0], block_x);
}

// All counts 1 and no turn: one cube whose centre sits half a cell (sz / 2) nearer the viewer
// than the block's. With W = 400 the cube's half-extent is 100 and the cell 200 deep, so its
// faces lie at z = -200 and z = 0, seen from z = -3000 with focal 3000.
TEST(CubeModule, OneCubeSitsHalfACellNearer) {
    Rig run(kTypeCube, 400, 300);
    Plain(run, 0).Set(kCubeSlotXCubes, 1).Set(kCubeSlotYCubes, 1).Set(kCubeSlotZCubes, 1);
    run.Set(kCubeSlotCubeSize, 20).Set(kCubeSlotBlockSize, 40).Set(kCubeSlotTrailLength, 300).Start();
    run.Frame();
    const double front = 100.0 / 2800.0 * 3000.0;  // 107.14
    const Box b = LitBox(run);
    EXPECT_EQ(b.left, static_cast<int32_t>(200 - front));
    EXPECT_EQ(b.right, static_cast<int32_t>(200 + front));
    EXPECT_EQ(b.top, static_cast<int32_t>(150 - front));
    EXPECT_EQ(b.bottom, static_cast<int32_t>(150 + front));
    // The back face: a square of half-extent exactly 100.
    EXPECT_NE(run.surface->get_pixel(200, 50), 0);
    EXPECT_NE(run.surface->get_pixel(300, 150), 0);
    EXPECT_EQ(run.surface->get_pixel(200, 150), 0);
}

// A cube reaching behind the eye: the near face's corners are rejected, and no edge is drawn to
// where a rejected projection points (the screen's origin). The far face lies outside the frame.
TEST(CubeModule, CornersBehindTheEyeDrawNoEdges) {
    Rig run(kTypeCube, 1700, 100);
    Plain(run, 0).Set(kCubeSlotXCubes, 1).Set(kCubeSlotYCubes, 1).Set(kCubeSlotZCubes, 1);
    run.Set(kCubeSlotCubeSize, 100).Set(kCubeSlotBlockSize, 100).Start();
    run.Frame();
    ASSERT_EQ(ViewOf(run).scratch.size(), 1u);
    EXPECT_EQ(ViewOf(run).scratch[0].rejected, 0x0F);
    EXPECT_EQ(run.Lit(), 0);
}

// Trail Length k keeps exactly the last k generations: every lit pixel has the colour of one of
// the last k frames, also while the counts, sizes, copies and tiles change from frame to frame
// (the eraser redraws each frame with the record it was drawn with).
TEST(CubeModule, TrailKeepsTheLastGenerations) {
    for (int32_t trail : {1, 2, 5}) {
        for (bool live : {false, true}) {
            Rig run(kTypeCube, 320, 200, 3);
            Plain(run).Set(kCubeSlotTrailLength, trail).Set(kCubeSlotWidth, 2).Set(kCubeSlotCubeSize, 30);
            if (live) {
                run.Drive(kCubeSlotXCubes, kSourceFastOscillate, 1, 4).Drive(kCubeSlotCubeSize, kSourceFastOscillate, 10, 50);
                run.Drive(kSlotSymmetry, kSourceFastOscillate, 1, 4).Drive(kSlotXTiling, kSourceFastOscillate, 1, 2);
                run.Drive(kCubeSlotCubeXRotate, kSourceFastOscillate, 0, 100);
            }
            run.Start();
            for (int frame = 1; frame <= 60; ++frame) {
                run.Frame();
                const int32_t colour = ViewOf(run).colour;
                for (int entry : solid3d_rig::EntriesOnSurface(run)) {
                    const int32_t index = entry - kFirstAnimatedEntry;
                    ASSERT_TRUE(index <= colour && index > colour - trail)
                        << "trail " << trail << (live ? " live" : "") << " frame " << frame << " shows colour " << index;
                }
            }
            EXPECT_GT(run.Lit(), 0);
        }
    }
}

TEST(CubeModule, TrailLength300NeverErases) {
    Rig run(kTypeCube, 320, 200);
    Plain(run).Set(kCubeSlotTrailLength, 300).Set(kSlotDuration, 1).Start();
    std::vector<uint8_t> before = run.Pixels();
    for (int frame = 0; frame < 150; ++frame) {  // 2.4 s: one Duration restart and more
        run.Frame();
        const std::vector<uint8_t> now = run.Pixels();
        for (size_t i = 0; i < now.size(); ++i) ASSERT_FALSE(before[i] != 0 && now[i] == 0) << "frame " << frame;
        before = now;
    }
    run.m->ops.free(run.m);
    EXPECT_GT(run.Lit(), 1000);
}

// A Duration restart and free erase the whole trail.
TEST(CubeModule, RestartAndFreeFlushTheTrail) {
    {
        Rig run(kTypeCube, 320, 200);
        Plain(run).Set(kCubeSlotTrailLength, 20).Set(kSlotDuration, 1).Start();
        const Tick end = ViewOf(run).end_time;
        while (!DurationPassed(run.clock.now() + 16, end)) {
            run.Frame();
            ASSERT_GT(run.Lit(), 0);
        }
        run.Frame();  // the restart
        EXPECT_EQ(run.Lit(), 0);
        EXPECT_NE(ViewOf(run).end_time, end);
        EXPECT_EQ(ViewOf(run).record.cube_angle[0], 0.0f);
        EXPECT_NE(ViewOf(run).record.block_angle[0], 0.0f);
    }
    {
        Rig run(kTypeCube, 320, 200);
        Plain(run).Set(kCubeSlotTrailLength, 20).Start();
        run.Frames(30);
        ASSERT_GT(run.Lit(), 0);
        run.m->ops.free(run.m);
        EXPECT_EQ(run.Lit(), 0);
    }
}

// Copies turned about the view axis: with Symmetry 3 the picture turns onto itself by a third of
// a turn about the frame's centre; one copy of the same block does not.
TEST(CubeModule, SymmetryTurnsCopiesAboutTheCentre) {
    for (int32_t symmetry : {1, 3}) {
        Rig run(kTypeCube, 400, 400);
        Plain(run, 40).Set(kSlotSymmetry, symmetry).Set(kCubeSlotXCubes, 2).Set(kCubeSlotYCubes, 1);
        run.Set(kCubeSlotZCubes, 1).Set(kCubeSlotCubeSize, 8).Set(kCubeSlotBlockSize, 30).Set(kCubeSlotWidth, 2);
        run.Set(kCubeSlotTrailLength, 300).Start();
        run.Frames(8);
        const double a = 6.283 / 3;
        auto turn = [&](Point p) {
            const double x = p.x - 200.0, y = p.y - 200.0;
            return Point{static_cast<int32_t>(std::lround(200 + x * std::cos(a) - y * std::sin(a))),
                         static_cast<int32_t>(std::lround(200 + x * std::sin(a) + y * std::cos(a)))};
        };
        if (symmetry == 3) {
            solid3d_rig::ExpectLitPixelsMapOntoLit(run, turn, solid3d_rig::Disc(Point{200, 200}, 195), 1, "symmetry 3");
        } else {
            int lit = 0, missing = 0;
            for (int32_t y = 0; y < 400; ++y)
                for (int32_t x = 0; x < 400; ++x) {
                    if (run.surface->get_pixel(x, y) == 0) continue;
                    ++lit;
                    const Point q = turn(Point{x, y});
                    missing += run.surface->get_pixel(q.x, q.y) == 0;
                }
            EXPECT_GT(missing, lit / 4) << "one copy is not symmetric by itself";
        }
    }
}

// Tiles: every drawn tile shows the figure scaled into it, mirrored in odd columns or rows when
// the Tile Type says so, and clipped to the tile always.
TEST(CubeModule, TilesMirrorAndClip) {
    struct Case {
        int32_t tile_type, x_tiling, y_tiling;
        const char* what;
    } cases[] = {
        {0, 2, 1, "mirrored columns"},
        {3, 2, 1, "plain columns"},
        {4, 1, 2, "mirrored rows"},
        {5, 1, 2, "plain rows"},
    };
    for (const Case& c : cases) {
        Rig run(kTypeCube, 400, 300);
        Plain(run).Set(kSlotTileType, c.tile_type).Set(kSlotXTiling, c.x_tiling).Set(kSlotYTiling, c.y_tiling);
        run.Set(kCubeSlotTrailLength, 300).Set(kCubeSlotCubeSize, 30).Start();
        run.Frames(3);
        const int32_t tw = 400 / c.x_tiling, th = 300 / c.y_tiling;
        auto other = [&](Point p) {
            if (c.x_tiling == 2) {
                if (c.tile_type == 0) return Point{2 * tw - p.x, p.y};
                return Point{p.x < tw ? p.x + tw : p.x - tw, p.y};
            }
            if (c.tile_type == 4) return Point{p.x, 2 * th - p.y};
            return Point{p.x, p.y < th ? p.y + th : p.y - th};
        };
        solid3d_rig::ExpectLitPixelsMapOntoLit(run, other, 1, c.what);
    }
    // Tile Type 1 with two columns draws only tile (1, 0); the big cubes never reach into tile (0, 0).
    Rig run(kTypeCube, 400, 300);
    Plain(run).Set(kSlotTileType, 1).Set(kSlotXTiling, 2).Set(kCubeSlotTrailLength, 300).Start();
    run.Frames(10);
    EXPECT_EQ(run.Lit(0, 200), 0);
    EXPECT_GT(run.Lit(200, 400), 100);
}

// Beyond a few tiles each mirror variant is drawn once and stamped into its tiles: the picture is
// the one drawing into every tile gives, pixel for pixel, for every tiling, Tile Type, width,
// copies and trail, also while the tiling changes from frame to frame.
TEST(CubeModule, StampedTilesEqualTilesDrawnOneByOne) {
    struct Case {
        int32_t x_tiling, y_tiling, width, symmetry, trail;
        bool live;
    } cases[] = {{3, 3, 1, 1, 3, false},  {4, 3, 2, 3, 3, false},  {5, 5, 7, 2, 3, false},
                 {7, 2, 20, 1, 3, false}, {2, 9, 3, 4, 3, false},  {20, 20, 1, 1, 3, false},
                 {6, 6, 50, 1, 300, false}, {1, 1, 3, 3, 3, true}};
    for (const Case& c : cases) {
        for (int32_t tile_type = 0; tile_type <= 5; ++tile_type) {
            std::vector<uint8_t> pictures[2];
            for (int direct = 0; direct < 2; ++direct) {
                Rig run(kTypeCube, 317, 203, 5);
                Plain(run).Set(kSlotTileType, tile_type).Set(kSlotXTiling, c.x_tiling).Set(kSlotYTiling, c.y_tiling);
                run.Set(kCubeSlotWidth, c.width).Set(kSlotSymmetry, c.symmetry).Set(kCubeSlotTrailLength, c.trail);
                run.Set(kCubeSlotCubeSize, 25).Set(kCubeSlotXCubes, 3);
                if (c.live) run.Drive(kSlotXTiling, kSourceFastOscillate, 1, 12).Drive(kSlotYTiling, kSourceFastOscillate, 2, 9);
                run.Start();
                if (direct == 1) SetCubeDirectTileLimitForTests(run.m, 1000);
                run.Frames(12);
                pictures[direct] = run.Pixels();
            }
            int differ = 0, lit = 0;
            for (size_t i = 0; i < pictures[0].size(); ++i) {
                differ += pictures[0][i] != pictures[1][i];
                lit += pictures[1][i] != 0;
            }
            EXPECT_GT(lit, 100) << c.x_tiling << "x" << c.y_tiling << " type " << tile_type;
            EXPECT_EQ(differ, 0) << c.x_tiling << "x" << c.y_tiling << " type " << tile_type << " width " << c.width;
        }
    }
}

TEST(CubeModule, ColourBounces) {
    Rig run(kTypeCube, 64, 48);
    Plain(run).Start();
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 235);
    run.Frame();
    EXPECT_EQ(ViewOf(run).colour, 234);
}

TEST(CubeModule, ClosedGateLeavesEverythingAlone) {
    Rig run(kTypeCube, 64, 48);
    Plain(run).Set(kSlotDrawStart, 45).Set(kSlotDrawStop, 55).Start();
    int closed = 0;
    for (int f = 0; f < 300; ++f) {
        const int32_t colour = ViewOf(run).colour;
        const std::vector<uint8_t> before = run.Pixels();
        if (run.Frame() != kNotDrawn) continue;
        ++closed;
        ASSERT_EQ(ViewOf(run).colour, colour);
        ASSERT_EQ(run.Pixels(), before);
    }
    EXPECT_GT(closed, 0);
}

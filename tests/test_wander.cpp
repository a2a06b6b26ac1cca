// The Wander module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "module_rig.h"
#include "modules/wander.h"

using namespace mandra;
using module_rig::Rig;

namespace {
WanderView ViewOf(Rig& r) { return r.View(InspectWander); }
}  // namespace

TEST(WanderModule, ControlTable) {
    Rig run(kTypeWander, 320, 200);
    const module_rig::ControlRow rows[] = {
        {1, "X Speed", 1, 60, 5, 0, 1},
        {2, "Y Speed", 1, 60, 5, 0, 2},
        {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 2, 1, 10},
        {11, "Y Tiling", 1, 20, 2, 1, 11},
        {12, "Tile Type", 0, 5, 0, 0, 12},
        {14, "Symmetry", 1, 128, 8, 1, 14},
        {15, "Sweep", 1, 360, 360, 1, 15},
        {20, "Type", 0, 17, 6, 0, 20},
        {21, "Diameter", 1, 320, 80, 1, 21},
        {22, "Rotation", -100, 100, 10, 1, 22},
        {23, "Sides", 1, 10, 4, 0, 23},
        {24, "Diameter (2)", 1, 320, 1, 1, 24},
        {25, "Rotation  (2)", -100, 100, 10, 1, 25},
        {26, "Sides (2)", 1, 10, 1, 0, 26},
        {27, "Diameter (3)", 1, 320, 1, 1, 27},
        {28, "Rotation  (3)", -100, 100, 10, 1, 28},
        {29, "Sides (3)", 1, 10, 1, 0, 29},
        {30, "Draw Start", 0, 100, 0, 0, -1},
        {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(WanderModule, InitializeStartsInTheSecondSixthWithTheSpeedsSpacing) {
    // The expected spacings all fit (x_speed + y_speed) / 3 + 3 in integer division: 10 / 3 + 3 =
    // 6, 61 / 3 + 3 = 23 and 2 / 3 + 3 = 3. The unequal speeds of the second case would expose
    // swapped velocities.
    struct Case {
        int32_t w, h, x_speed, y_speed, spacing;
    } cases[] = {{640, 480, 5, 5, 6}, {640, 480, 60, 1, 23}, {300, 90, 1, 1, 3}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed < 20; ++seed) {
            Rig run(kTypeWander, c.w, c.h, seed);
            run.Set(kWanderSlotXSpeed, c.x_speed).Set(kWanderSlotYSpeed, c.y_speed).Start();
            const WanderView st = ViewOf(run);
            // Integer division twice: 640 gives 106 and 480 gives 80, so the start lies in
            // 106..211 by 80..159.
            const int32_t tx = c.w / 2 / 3, ty = c.h / 2 / 3;
            EXPECT_GE(st.current.x, tx);
            EXPECT_LT(st.current.x, 2 * tx);
            EXPECT_GE(st.current.y, ty);
            EXPECT_LT(st.current.y, 2 * ty);
            EXPECT_EQ(st.previous.x, st.current.x);
            EXPECT_EQ(st.velocity.x, c.x_speed);
            EXPECT_EQ(st.velocity.y, c.y_speed);
            EXPECT_EQ(st.pen.spacing, c.spacing);
        }
    }
}

TEST(WanderModule, PointNeverLeavesTheFrame) {
    for (int32_t speed : {1, 7, 60}) {
        Rig run(kTypeWander, 200, 150);
        run.m->surface = nullptr;  // geometry only
        // Speeds 1, 7 and 60 pair with 60, 8 and 1 on the other axis, so both axes get a slow and
        // a fast run.
        run.Set(kWanderSlotXSpeed, speed).Set(kWanderSlotYSpeed, 60 / speed).Start();
        bool reached_right = false, reached_bottom = false;
        for (int f = 0; f < 2000; ++f) {
            run.Frame();
            const Point p = ViewOf(run).current;
            ASSERT_GE(p.x, 0);
            // The bound is inclusive: 200 is the width, one past the last pixel column 199. The
            // check after the loop also requires the point to get there.
            ASSERT_LE(p.x, 200);
            ASSERT_GE(p.y, 0);
            ASSERT_LE(p.y, 150);
            reached_right |= p.x == 200;
            reached_bottom |= p.y == 150;
        }
        EXPECT_TRUE(reached_right && reached_bottom) << "speed " << speed;
    }
}

TEST(WanderModule, SymmetryOneDrawsOneStampedLinePerFrame) {
    Rig run(kTypeWander, 400, 300, 5);
    run.Set(kSlotSymmetry, 1).Set(kSlotXTiling, 1).Set(kSlotYTiling, 1).Set(kSlotShapeType, 1);
    run.Set(kSlotDiameter, 4).Set(kWanderSlotXSpeed, 40).Set(kWanderSlotYSpeed, 25).Start();
    // Copied before the frame, since Frame moves the point and both ends of the line are needed
    // below.
    const Point from = ViewOf(run).current;
    run.Frame();
    const Point to = ViewOf(run).current;
    const double len = std::hypot(to.x - from.x, to.y - from.y);
    int lit = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (run.surface->get_pixel(x, y) == 0) continue;
            ++lit;
            // The cross product divided by the length is the distance from the infinite line
            // through both points. For a step of (40, 25) the length is about 47.2, and a pixel
            // offset by (20, 20) gives 300 / 47.2 = 6.4, just inside the limit.
            const double cross = std::abs((to.x - from.x) * (y - from.y) - (to.y - from.y) * (x - from.x)) / len;
            ASSERT_LT(cross, 7.0) << x << "," << y << " is off the line";
        }
    }
    // Without a minimum the loop above would also pass on an empty surface.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(run.surface->get_pixel(to.x, to.y), 0);  // the line runs from the old point up to the new one
}

TEST(WanderModule, ColourWrapsInsteadOfTurningBack) {
    Rig run(kTypeWander, 64, 48);
    run.Start();
    // The colour moves one step per frame through 236 values, so 235 frames reach the highest.
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 235);
    run.Frame();
    EXPECT_EQ(ViewOf(run).colour, 0);
    run.Frame();
    EXPECT_EQ(ViewOf(run).colour, 1);
}

TEST(WanderModule, LiveShapeControlsReachThePen) {
    Rig run(kTypeWander, 320, 240);
    run.Drive(kSlotDiameter2, kSourceFastOscillate, 2, 300).Drive(kSlotRotation3, kSourceFastOscillate, 50, 100);
    run.Drive(kSlotSweep, kSourceFastOscillate, 1, 90).Start();
    // Sweep is driven too, from 1 to 90, so a later re-read could show up as a change from this
    // value.
    const int32_t sweep = ViewOf(run).sweep;
    std::vector<float> sizes;
    for (int f = 0; f < 40; ++f) {
        run.Frame();
        const WanderView st = ViewOf(run);
        sizes.push_back(st.pen.size[1]);
        EXPECT_EQ(st.sizes[1], st.pen.size[1]);
        // Index 2 is the third shape. Its rotation is driven between 50 and 100, so the rate may
        // not fall below the converted low end; the small slack absorbs float rounding.
        EXPECT_GE(st.pen.rate[2], 50 * kRotationToRate - 1e-5f);
        EXPECT_EQ(st.sweep, sweep);  // read only at initialization
    }
    // The driven range is 2 to 300; a spread above 100 shows that the size is read again after
    // Start.
    EXPECT_GT(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()), 100.0f);
}

// The Polygon module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <vector>

#include "module_rig.h"
#include "modules/polygon.h"

using namespace mandra;
using module_rig::Rig;

namespace {
// Returns the view by value, so a test that runs more frames calls it again instead of reading an
// older view.
PolygonView ViewOf(Rig& r) { return r.View(InspectPolygon); }
}  // namespace

TEST(PolygonModule, ControlTable) {
    Rig run(kTypePolygon, 320, 200);
    const module_rig::ControlRow rows[] = {
        {0, "Vertices", 2, 20, 3, 0, 0},
        {2, "Speed", 1, 320, 4, 1, 2},
        {3, "Outline", 0, 1, 0, 0, 3},
        {8, "Duration", 1, 1000, 30, 0, 8},
        {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 1, 1, 4},
        {11, "Y Tiling", 1, 20, 1, 1, 5},
        {12, "Tile Type", 0, 5, 0, 0, 6},
        {14, "Symmetry", 1, 50, 10, 1, 1},
        {15, "Sweep", 1, 360, 360, 1, -1},
        {30, "Draw Start", 0, 100, 0, 0, -1},
        {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(PolygonModule, InitializeClampsAndStartsInTheFirstTile) {
    // The first case is the control table's defaults and passes through unchanged. Speeds 320 and
    // 101 both start as 100 while 100 itself stays, so the limit includes 100. With two vertices
    // the outline goes from 0 to 1 whatever its control says.
    struct Case {
        int32_t vertices, speed, outline;
        int32_t want_speed, want_outline;
    } cases[] = {{3, 4, 0, 4, 0}, {2, 320, 0, 100, 1}, {20, 101, 1, 100, 1}, {5, 100, 0, 100, 0}};
    for (const Case& c : cases) {
        Rig run(kTypePolygon, 640, 480);
        run.Set(kPolygonSlotVertices, c.vertices).Set(kPolygonSlotSpeed, c.speed).Set(kPolygonSlotOutline, c.outline);
        // The controls have to be set before Start, which is where the limits are applied. 640 / 4
        // and 480 / 3 both give 160, so one number serves for tile width and height.
        run.Set(kSlotXTiling, 4).Set(kSlotYTiling, 3).Start();
        const PolygonView st = ViewOf(run);
        EXPECT_EQ(st.vertex_count, c.vertices);
        EXPECT_EQ(st.speed, c.want_speed);
        EXPECT_EQ(st.outline, c.want_outline);
        EXPECT_EQ(st.tile_width, 160);
        EXPECT_EQ(st.tile_height, 160);
        EXPECT_EQ(st.colour, 1);
        for (int i = 0; i < st.vertex_count; ++i) {
            EXPECT_LT(st.vertices[i].x, 160);
            EXPECT_LT(st.vertices[i].y, 160);
        }
    }
}

TEST(PolygonModule, VerticesRoamTheWholeFrameButNeverLeaveIt) {
    Rig run(kTypePolygon, 300, 200);
    // Cleared before Start, so the start and all 500 frames have to work without a surface, and
    // the positions are the only result left to check.
    run.m->surface = nullptr;  // geometry only
    run.Set(kPolygonSlotVertices, 20).Set(kSlotXTiling, 5).Set(kSlotYTiling, 5).Set(kPolygonSlotSpeed, 13).Start();
    int32_t max_x = 0, max_y = 0;
    for (int f = 0; f < 500; ++f) {
        run.Frame();
        const PolygonView st = ViewOf(run);
        for (int i = 0; i < st.vertex_count; ++i) {
            ASSERT_GE(st.vertices[i].x, 0);
            // The bounds include the frame's width and height themselves: a vertex may sit at x =
            // 300, one past the last pixel column.
            ASSERT_LE(st.vertices[i].x, 300);
            ASSERT_GE(st.vertices[i].y, 0);
            ASSERT_LE(st.vertices[i].y, 200);
            max_x = std::max(max_x, st.vertices[i].x);
            max_y = std::max(max_y, st.vertices[i].y);
        }
    }
    // The range checks alone would pass for a polygon that never moves. Five tiles each way make a
    // tile 60 x 40, so reaching 250 and 150 proves the frame bounds the motion, not the tile.
    EXPECT_GT(max_x, 250);
    EXPECT_GT(max_y, 150);
}

TEST(PolygonModule, OutlineInTheMirrorColour) {
    struct Case {
        int32_t vertices, outline;
        bool fill_seen, outline_seen;
    } cases[] = {
        {3, 0, true, false},
        {6, 1, true, true},
        {2, 0, false, true},  // a two-point polygon is a line, always outlined
    };
    for (const Case& c : cases) {
        Rig run(kTypePolygon, 320, 240, 17);
        run.Set(kPolygonSlotVertices, c.vertices).Set(kPolygonSlotOutline, c.outline).Set(kSlotSymmetry, 3).Start();
        run.Frame();
        const int32_t colour = ViewOf(run).colour;
        // A start leaves colour at 1 and the first frame steps it to 2. The fill is then counted
        // in colour 2, so the step comes before the drawing.
        ASSERT_EQ(colour, 2);
        EXPECT_EQ(run.Count(Colour::Index(colour).entry) > 0, c.fill_seen) << c.vertices << " " << c.outline;
        EXPECT_EQ(run.Count(Colour::Index(kTopColour - colour).entry) > 0, c.outline_seen) << c.vertices;
        // The two counts must add up to every lit pixel, so the symmetry copies use no third
        // colour.
        EXPECT_EQ(run.Lit(), run.Count(Colour::Index(colour).entry) + run.Count(Colour::Index(kTopColour - colour).entry));
    }
}

TEST(PolygonModule, LiveSpeedIsNotLimitedAndRestartsKeepThePicture) {
    Rig run(kTypePolygon, 640, 480);
    run.Drive(kPolygonSlotSpeed, kSourceFastOscillate, 200, 320).Set(kSlotDuration, 1).Start();
    EXPECT_LE(ViewOf(run).speed, 100);
    bool restarted = false;
    std::vector<uint8_t> before;
    // Capped at 100 frames, so a restart that never comes ends in the assertion below, not in an
    // endless loop.
    for (int f = 0; f < 100 && !restarted; ++f) {
        const Tick end = ViewOf(run).end_time;
        // Copied before every frame, because which one restarts is known only afterwards, from the
        // changed end_time.
        before = run.Pixels();
        run.Frame();
        restarted = ViewOf(run).end_time != end;
        // The restarting frame is left out, since a start limits the speed to 100 while the driven
        // control stays within 200 to 320.
        if (!restarted) {
            EXPECT_GE(ViewOf(run).speed, 200);
        }
    }
    ASSERT_TRUE(restarted);
    // No trail: a restart erases nothing, the frame drawn just before it only adds.
    const std::vector<uint8_t> after = run.Pixels();
    // Only lit pixels are compared, and only against 0: the new frame may draw over them in
    // another colour but may not clear them.
    for (size_t i = 0; i < after.size(); ++i) {
        if (before[i] != 0) {
            ASSERT_NE(after[i], 0) << i;
        }
    }
}

TEST(PolygonModule, ColourBounces) {
    Rig run(kTypePolygon, 64, 48);
    run.Start();
    // From 1, 234 steps reach 235, the next 235 steps come down to 0, and one more gives 1.
    // Neither end is held for a second frame, or the later counts would be off by one.
    run.Frames(234);
    EXPECT_EQ(ViewOf(run).colour, 235);
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 0);
    run.Frame();
    EXPECT_EQ(ViewOf(run).colour, 1);
}

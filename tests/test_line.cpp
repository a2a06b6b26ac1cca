// The Line module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <vector>

#include "module_rig.h"
#include "modules/line.h"

using namespace mandra;
using module_rig::Rig;

namespace {

// Each test sets a Line module's controls in a rig, runs frames into a real surface, and compares
// the pixels with the module's state as read through the view. The segment's two ends move by a
// step each frame, and the band between the old and the new segment is painted. Points 0 and 1 are
// the current ends, and points 3 and 2 are the same ends one step earlier. A ring of past frames
// lets the module erase its trail, so several tests count lit pixels after a free or a restart.
LineView ViewOf(Rig& r) { return r.View(InspectLine); }

// One band, neither rotated nor tiled, that sweeps far in one frame.
void WideBand(Rig& run, int32_t colors, int32_t type) {
    // Both ends move 40 pixels vertically and none sideways, which makes the band tall enough to
    // sample inside its strips. On a surface 400 wide it runs from x = 40 to x = 360.
    run.Set(kSlotSymmetry, 1).Set(kLineSlotColors, colors).Set(kLineSlotType, type);
    run.Set(kLineSlotDeltaX1, 0).Set(kLineSlotDeltaY1, 40).Set(kLineSlotDeltaX2, 0).Set(kLineSlotDeltaY2, 40);
    run.Set(kLineSlotX1, 10).Set(kLineSlotY1, 30).Set(kLineSlotX2, 90).Set(kLineSlotY2, 30).Start();
}

// The average of the corners lies inside the strip, away from the edges it shares with its
// neighbours.
Point Centroid(Point a, Point b, Point c, Point d) {
    return Point{(a.x + b.x + c.x + d.x) / 4, (a.y + b.y + c.y + d.y) / 4};
}

}  // namespace

TEST(LineModule, ControlTable) {
    Rig run(kTypeLine, 320, 200);
    const module_rig::ControlRow rows[] = {
        {0, "Delta X1", 0, 50, 5, 0, 0},
        {1, "Delta Y1", 0, 50, 5, 0, 1},
        {2, "Delta X2", 0, 50, 5, 0, 2},
        {3, "Delta Y2", 0, 50, 5, 0, 3},
        {4, "X1", 0, 100, 25, 0, 4},
        {5, "Y1", 0, 100, 25, 1, 5},
        {6, "X2", 0, 100, 75, 1, 6},
        {7, "Y2", 0, 100, 75, 1, 7},
        {8, "Duration", 1, 1000, 30, 0, 16},
        {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 1, 1, 10},
        {11, "Y Tiling", 1, 20, 1, 1, 11},
        {12, "Tile Type", 0, 5, 0, 0, 12},
        {14, "Symmetry", 1, 20, 3, 1, 14},
        {15, "Sweep", 1, 360, 360, 1, -1},
        {18, "Trail Length", 1, 100, 100, 0, 8},
        {20, "Colors", 1, 400, 1, 0, -1},
        {21, "Type", 0, 1, 0, 0, -1},
        {22, "Rate", 1, 100, 1, 0, -1},
        {30, "Draw Start", 0, 100, 0, 0, -1},
        {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(LineModule, InitializePlacesTheSegmentAndTheStepBefore) {
    Rig run(kTypeLine, 400, 200);
    run.Set(kLineSlotDeltaX1, 3).Set(kLineSlotDeltaY1, 4).Set(kLineSlotDeltaX2, 7).Set(kLineSlotDeltaY2, 0);
    run.Set(kLineSlotTrailLength, 20).Start();
    const LineView st = ViewOf(run);
    // Positions are percentages of the surface: 25% of 400 is 100 and 25% of 200 is 50.
    EXPECT_EQ(st.points[0].x, 100);
    EXPECT_EQ(st.points[0].y, 50);
    EXPECT_EQ(st.points[1].x, 300);
    EXPECT_EQ(st.points[1].y, 150);
    // The earlier point is the start less one step: 100 - 3 = 97 and 50 - 4 = 46. P1 does the same
    // with its own step, 300 - 7 = 293.
    EXPECT_EQ(st.points[3].x, 97);  // P0 one step earlier
    EXPECT_EQ(st.points[3].y, 46);
    EXPECT_EQ(st.points[2].x, 293);  // P1 one step earlier
    EXPECT_EQ(st.velocities[3].y, 4);
    EXPECT_EQ(st.velocities[2].x, 7);
    // The ends may travel 40 pixels beyond the surface on either side before they are turned.
    EXPECT_EQ(st.limits.max_x, 440);
    EXPECT_EQ(st.limits.min_y, -40);
    EXPECT_EQ(st.ring.trail_frames, 60);
    // The write slot starts equal to the number of trail frames, not at 0.
    EXPECT_EQ(st.ring.write_slot, 60);
}

TEST(LineModule, StripsRunFromTheP1EdgeToTheP0EdgeInNeighbouringColours) {
    // Strip i has colour 1 + i. With type 1, strips 0, 2 and 4 show 235 less that colour and
    // strips 1 and 3 show it unchanged: the last of five is 235 - 5 = 230, the last of four is 4.
    struct Case {
        int32_t colors, type;
        int32_t first, last;  // the colours of strip 0 and strip n - 1 at colour 1
    } cases[] = {
        {1, 0, 1, 1},
        {5, 0, 1, 5},
        {5, 1, 235 - 1, 235 - 5},  // the parity flips to 1 before strip 0 and back before strip 1
        {4, 1, 235 - 1, 4},
    };
    for (const Case& c : cases) {
        Rig run(kTypeLine, 400, 300);
        WideBand(run, c.colors, c.type);
        run.Frame();
        const LineView st = ViewOf(run);
        // The expected colours count from 1, so they hold only if the first frame moved the colour
        // there.
        ASSERT_EQ(st.colour, 1);
        const Point p0 = st.points[0], p1 = st.points[1], p2 = st.points[2], p3 = st.points[3];
        // Finds a pixel inside strip i by dividing both long edges of the band into n parts. mix()
        // returns its second point at j = 0 and its first at j = n, so strip 0 lies at the P1 edge
        // and strip n - 1 at the P0 edge.
        auto at = [&](int64_t i) {
            const int64_t n = c.colors;
            auto mix = [&](Point a, Point b, int64_t j) {
                return Point{static_cast<int32_t>((a.x * j + b.x * (n - j)) / n),
                             static_cast<int32_t>((a.y * j + b.y * (n - j)) / n)};
            };
            const Point q = Centroid(mix(p0, p1, i), mix(p3, p2, i), mix(p3, p2, i + 1), mix(p0, p1, i + 1));
            return run.surface->get_pixel(q.x, q.y);
        };
        EXPECT_EQ(at(0), Colour::Index(c.first).entry) << c.colors << " type " << c.type;
        EXPECT_EQ(at(c.colors - 1), Colour::Index(c.last).entry) << c.colors << " type " << c.type;
    }
}

TEST(LineModule, StripsCoverTheFlatBand) {
    Rig flat(kTypeLine, 400, 300);
    WideBand(flat, 1, 0);
    flat.Frame();
    // The band is only 320 pixels long, so 400 strips are more than one for each pixel, and
    // rounding must still leave no gap between them.
    for (int32_t colors : {2, 7, 400}) {
        Rig strips(kTypeLine, 400, 300);
        WideBand(strips, colors, 0);
        strips.Frame();
        int missing = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) missing += flat.surface->get_pixel(x, y) != 0 && strips.surface->get_pixel(x, y) == 0;
        EXPECT_EQ(missing, 0) << colors << " strips";
        EXPECT_LT(strips.Lit(), flat.Lit() + 2 * 400) << colors << " strips";  // at most the outline's edge more
    }
}

TEST(LineModule, StillSegmentNeverMovesAndPaintsNothing) {
    Rig run(kTypeLine, 200, 150);
    run.Set(kLineSlotDeltaX1, 0).Set(kLineSlotDeltaY1, 0).Set(kLineSlotDeltaX2, 0).Set(kLineSlotDeltaY2, 0).Start();
    const Point p0 = ViewOf(run).points[0];
    run.Frames(50);
    EXPECT_EQ(ViewOf(run).points[0].x, p0.x);
    EXPECT_EQ(ViewOf(run).points[0].y, p0.y);
    // Without a step the old and new segments coincide, so the band between them has no area.
    EXPECT_EQ(run.Lit(), 0);
}

TEST(LineModule, TrailAndFlush) {
    struct Case {
        int32_t trail, colors, type, symmetry, tiling;
        bool black_after_free;
    } cases[] = {
        {2, 1, 0, 3, 1, true},
        {10, 6, 1, 2, 3, true},
        {33, 3, 0, 1, 2, true},
        {100, 1, 0, 3, 1, false},  // 300 frames: nothing is ever erased
    };
    // The short trails end well within the 150 frames, so erasing during the run and the final
    // flush are both tested. The longest ring isn't full by then.
    for (const Case& c : cases) {
        Rig run(kTypeLine, 320, 240);
        run.Set(kLineSlotTrailLength, c.trail).Set(kLineSlotColors, c.colors).Set(kLineSlotType, c.type);
        run.Set(kSlotSymmetry, c.symmetry).Set(kSlotXTiling, c.tiling).Set(kLineSlotDeltaX2, 9).Start();
        run.m->controls[kSlotSweep].source = kSourceFastOscillate;  // live values go into the ring too
        run.Frames(150);
        ASSERT_GT(run.Lit(), 0);
        const std::vector<uint8_t> before = run.Pixels();
        // The surface belongs to the rig and can still be read after the module is freed.
        run.m->ops.free(run.m);
        if (c.black_after_free) {
            EXPECT_EQ(run.Lit(), 0) << "trail " << c.trail;
        } else {
            // A trail that never erases also leaves its picture in place when it is freed.
            EXPECT_EQ(run.Pixels(), before);
        }
    }
}

TEST(LineModule, LiveDeltasKeepTheirDirection) {
    Rig run(kTypeLine, 320, 240);
    run.Drive(kLineSlotDeltaX1, kSourceFastOscillate, 10, 20).Start();
    for (int f = 0; f < 200; ++f) {
        run.Frame();
        const LineView st = ViewOf(run);
        // Turning at a limit changes the sign of a step, so only its size is compared with the
        // driven range of 10 to 20.
        EXPECT_GE(std::abs(st.velocities[0].x), 10);
        EXPECT_LE(std::abs(st.velocities[0].x), 20);
        // The current and the earlier P0 take the same live value, otherwise the band would change
        // its shape. P1 isn't driven and keeps its default of 5.
        EXPECT_EQ(std::abs(st.velocities[3].x), std::abs(st.velocities[0].x));
        EXPECT_EQ(std::abs(st.velocities[1].x), 5);
    }
}

TEST(LineModule, ColourBouncesByTheRate) {
    Rig run(kTypeLine, 64, 48);
    run.Set(kLineSlotRate, 100).Start();
    std::vector<int32_t> seen;
    for (int f = 0; f < 7; ++f) {
        run.Frame();
        seen.push_back(ViewOf(run).colour);
    }
    // A step past an end stops at it and turns: 200 + 100 is held at 235, then 135 and 35 follow,
    // and 35 - 100 is held at 0.
    EXPECT_EQ(seen, (std::vector<int32_t>{100, 200, 235, 135, 35, 0, 100}));
}

TEST(LineModule, DurationRestartErasesTheWholeTrailFirst) {
    Rig run(kTypeLine, 320, 240);
    run.Set(kSlotDuration, 1).Set(kLineSlotTrailLength, 30).Set(kLineSlotColors, 5).Set(kLineSlotType, 1).Start();
    bool restarted = false;
    for (int f = 0; f < 100 && !restarted; ++f) {
        // The end time changes only at a restart, so it is read before the frame and compared
        // after it.
        const Tick end = ViewOf(run).end_time;
        run.Frame();
        restarted = ViewOf(run).end_time != end;
        if (!restarted) {
            ASSERT_GT(run.Lit(), 0);
        }
    }
    ASSERT_TRUE(restarted);
    // The restarting frame erases everything and draws nothing new, so the surface is black and
    // the ring and colour start again from 0.
    EXPECT_EQ(run.Lit(), 0);
    EXPECT_EQ(ViewOf(run).ring.frames_drawn, 0);
    EXPECT_EQ(ViewOf(run).colour, 0);
}

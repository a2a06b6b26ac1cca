// The Whip module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "module_rig.h"
#include "modules/whip.h"

using namespace mandra;
using module_rig::Rig;

namespace {

// Being at namespace scope, this is constructed before any test body builds a Rig and lasts until
// the program ends.
const module_rig::PrivateHome g_private_home;

WhipView ViewOf(Rig& r) { return r.View(InspectWhip); }

}  // namespace

TEST(WhipModule, ControlTable) {
    Rig run(kTypeWhip, 320, 200);
    const module_rig::ControlRow rows[] = {
        {0, "Whips", 1, 20, 1, 0, 0},
        {2, "Trail Length", 1, 100, 2, 0, 2},
        {4, "Speed", 1, 320, 6, 1, 4},
        {8, "Duration", 1, 1000, 30, 0, 5},
        {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 1, 1, 10},
        {11, "Y Tiling", 1, 20, 1, 1, 11},
        {12, "Tile Type", 0, 5, 0, 0, 12},
        {14, "Symmetry", 1, 32, 1, 1, 1},
        {15, "Sweep", 1, 360, 360, 1, -1},
        {16, "Angularity", 1, 100, 60, 0, 14},
        {17, "Density", 1, 1000, 100, 0, 15},
        {18, "Frequency", 1, 30, 8, 1, 16},
        {19, "Offset", 1, 30, 2, 1, 17},
        {20, "Type", 0, 17, 2, 0, 8},
        {21, "Diameter", 1, 200, 60, 1, 3},
        {22, "Rotation", -100, 100, 10, 1, 6},
        {23, "Sides", 1, 10, 4, 0, 7},
        {24, "Diameter (2)", 1, 200, 60, 1, 20},
        {25, "Rotation  (2)", -100, 100, 10, 1, 21},
        {26, "Sides (2)", 1, 10, 4, 0, 22},
        {27, "Diameter (3)", 1, 200, 60, 1, 23},
        {28, "Rotation  (3)", -100, 100, 10, 1, 24},
        {29, "Sides (3)", 1, 10, 4, 0, 25},
        {30, "Draw Start", 0, 100, 0, 0, -1},
        {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(WhipModule, InitializeSetsLimitsRecordAndSlots) {
    Rig run(kTypeWhip, 640, 480);
    run.Set(kWhipSlotWhips, 3).Set(kWhipSlotTrailLength, 7).Set(kWhipSlotFrequency, 30).Set(kWhipSlotOffset, 30);
    run.Set(kWhipSlotDensity, 9).Start();
    const WhipView st = ViewOf(run);
    EXPECT_EQ(st.point_count, 10);
    // The limits lie 70 pixels outside the frame: 640 + 70 = 710 across and 480 + 70 = 550 down.
    EXPECT_EQ(st.limits.min_x, -70);
    EXPECT_EQ(st.limits.max_x, 710);
    EXPECT_EQ(st.limits.max_y, 550);
    EXPECT_EQ(st.centre.x, 320);
    EXPECT_EQ(st.ring.trail_frames, 7);  // not multiplied
    // Both slots start at the trail length, not at 0. Each drawn frame then moves write_slot on by
    // one, which LiveShapeControlsReachThePenAndTheRing relies on.
    EXPECT_EQ(st.ring.write_slot, 7);
    EXPECT_EQ(st.ring.erase_slot, 7);
    // The record holds scaled values, not the control's own: Frequency 30, the top of its range,
    // becomes 1.0.
    EXPECT_FLOAT_EQ(st.record.pulse_frequency, 1.0f);
    EXPECT_FLOAT_EQ(st.record.pulse_step, 0.1f);  // Offset 30: 0.1 radian per segment
    EXPECT_EQ(st.record.pulse_phase, -10000.0f);
    EXPECT_EQ(st.record.pen.spacing, 9);
    // Duration is left at its default of 30 seconds, stored as 30000 ms on top of a clock that
    // reads 1000 at the start.
    EXPECT_EQ(st.end_time, 1000u + 30000u);
}

TEST(WhipModule, EraserReplaysTheMotionTrailFramesLater) {
    // 1 is the shortest trail and 99 the longest that gets erased; at 100 the module keeps
    // everything, as TrailAndFlush checks.
    for (int32_t trail : {1, 2, 37, 99}) {
        Rig run(kTypeWhip, 400, 300);
        run.Set(kWhipSlotTrailLength, trail).Set(kWhipSlotWhips, 4).Set(kWhipSlotSpeed, 9).Start();
        std::vector<std::vector<Point>> history;
        for (int f = 0; f < trail + 40; ++f) {
            run.Frame();
            const WhipView st = ViewOf(run);
            // The points are copied out because the comparison needs their values from many frames
            // back, after the module has moved them on.
            history.emplace_back(st.points, st.points + st.point_count);
            // Nothing is old enough to compare before this. With trail 37, frame 37 is the first
            // one checked, against frame 0, and 40 frames are compared for each trail length.
            if (f < trail) continue;
            const std::vector<Point>& then = history[f - trail];
            for (int i = 0; i < st.point_count; ++i) {
                ASSERT_EQ(st.erase_points[i].x, then[i].x) << "trail " << trail << " frame " << f;
                ASSERT_EQ(st.erase_points[i].y, then[i].y) << "trail " << trail << " frame " << f;
            }
        }
    }
}

TEST(WhipModule, TrailAndFlush) {
    struct Case {
        const char* what;
        int32_t trail, type;
        bool black_after_free;
    } cases[] = {
        {"short trail, outlines", 3, 2, true},
        {"short trail, filled with black outline, nested", 12, 12, true},
        {"short trail, dots", 5, 9, true},
        {"top trail keeps everything", 100, 2, false},
    };
    for (const Case& c : cases) {
        Rig run(kTypeWhip, 320, 240);
        run.Set(kWhipSlotTrailLength, c.trail).Set(kSlotShapeType, c.type).Set(kSlotSymmetry, 3);
        run.Set(kSlotSides, c.type == 9 ? 1 : 5).Set(kSlotXTiling, 2).Start();
        run.m->controls[kSlotRotation].source = kSourceFastOscillate;  // live rates go into the ring too
        // 150 frames outlast every trail in the table, even the one of 100, so the short trails
        // have long been erasing when the module is freed.
        run.Frames(150);
        // Without this check a run that drew nothing would pass the black test below.
        ASSERT_GT(run.Lit(), 0) << c.what;
        const std::vector<uint8_t> before = run.Pixels();
        run.m->ops.free(run.m);
        if (c.black_after_free) {
            EXPECT_EQ(run.Lit(), 0) << c.what;  // the eraser covered exactly what was drawn
        } else {
            // At trail 100 freeing must not touch the frame at all, so the pixels are compared
            // with the copy taken just before.
            EXPECT_EQ(run.Pixels(), before) << c.what;
        }
    }
}

TEST(WhipModule, DurationRestartFlushesButKeepsTheShapesTurning) {
    Rig run(kTypeWhip, 320, 240);
    run.Set(kSlotDuration, 1).Set(kWhipSlotTrailLength, 10).Set(kSlotRotation, 40).Start();
    float phase_before = 0.0f;
    bool restarted = false;
    // A restart shows only as a changed end_time. The cap of 100 frames ends the loop if none
    // comes, and the assertion after it then fails.
    for (int f = 0; f < 100 && !restarted; ++f) {
        const Tick end = ViewOf(run).end_time;
        // Read before the frame, so when the loop ends this holds the sum from just before the
        // restarting frame.
        phase_before = ViewOf(run).phase_sum[0];
        run.Frame();
        restarted = ViewOf(run).end_time != end;
    }
    ASSERT_TRUE(restarted);
    EXPECT_EQ(run.Lit(), 0);  // the whole trail was erased before initializing again
    // Rate and sum must be read before the next frame, which advances both the phase and its sum.
    const float rate = ViewOf(run).record.pen.rate[0];
    const float sum = ViewOf(run).phase_sum[0];
    run.Frame();
    // The first frame after the restart turns on from where the last one left off.
    EXPECT_FLOAT_EQ(ViewOf(run).record.pen.phase[0], sum + rate);
    // Rotation is positive, so a sum that grew across the restart shows it was carried on and not
    // set back to zero.
    EXPECT_GT(sum, phase_before);
}

TEST(WhipModule, WhipsPerWhipsValue) {
    // "Whips" n draws whips through points k..k+3 for even k < n.
    auto picture = [](int32_t whips) {
        // The fixed seed gives every picture the same random start, leaving the Whips value as the
        // only difference.
        Rig run(kTypeWhip, 320, 240, 99);
        run.Set(kWhipSlotWhips, whips).Start();
        run.Frames(4);
        return run.Pixels();
    };
    // Values 1 and 2 both draw only k = 0; 3 adds k = 2 and 4 adds nothing more; 19 and 20 both
    // end at k = 18.
    struct Case {
        int32_t a, b;
        bool same;
    } cases[] = {{1, 2, true}, {2, 3, false}, {3, 4, true}, {19, 20, true}};
    for (const Case& c : cases) EXPECT_EQ(picture(c.a) == picture(c.b), c.same) << c.a << " vs " << c.b;
}

TEST(WhipModule, AngularityOneIsAStampAndAStraightLine) {
    // Two samples: a stamp at the first point, then one stamped line from the last point back to it.
    Rig run(kTypeWhip, 400, 300, 3);
    run.Set(kWhipSlotAngularity, 1).Set(kSlotShapeType, 10).Set(kSlotSides, 1).Set(kSlotDiameter, 3);
    run.Set(kWhipSlotDensity, 1).Start();
    run.Frame();
    const WhipView st = ViewOf(run);
    const Point a = st.points[0], b = st.points[3];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // A very short line would make the distance and coverage checks below meaningless, and a zero
    // length would divide by zero.
    ASSERT_GT(len, 20.0);
    int lit = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (run.surface->get_pixel(x, y) == 0) continue;
            ++lit;
            // The cross product over the length is the pixel's distance from the line through a
            // and b. With a = (0,0), b = (100,0) and pixel (50,3) it is 300 / 100 = 3. The limit
            // of 5 leaves room for the stamp's own width.
            const double cross = std::abs((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / len;
            ASSERT_LT(cross, 5.0) << x << "," << y << " is off the line";
        }
    }
    // Stamps at the two ends alone would pass the distance check; this asks for lit pixels along
    // the way, more than one for every two pixels of length.
    EXPECT_GT(lit, static_cast<int>(len) / 2);
}

TEST(WhipModule, ColourBouncesAndDrawingLeavesTheStateColour) {
    Rig run(kTypeWhip, 64, 48);
    run.Start();
    // The colour moves by one each frame, and the step turns negative in the same frame that
    // reaches 235, so no frame is spent waiting at the top.
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 235);
    EXPECT_EQ(ViewOf(run).colour_step, -1);
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 0);
    run.Frame();
    EXPECT_EQ(ViewOf(run).colour, 1);
}

TEST(WhipModule, PulsePhaseMovesOnePulseStepPerWhipDrawn) {
    // Three whips in four symmetric copies: twelve whips drawn per frame.
    Rig run(kTypeWhip, 320, 240);
    // Whips 5 gives k = 0, 2 and 4. X Tiling 3 is set to show that tiled copies do not advance the
    // phase: the count stays 12, not 36.
    run.Set(kWhipSlotWhips, 5).Set(kSlotSymmetry, 4).Set(kWhipSlotOffset, 30).Set(kSlotXTiling, 3).Start();
    run.Frame();
    // Floats near 10000 are about 0.001 apart, so twelve additions of 0.1 round visibly; hence the
    // tolerance of 0.01 instead of an exact match.
    EXPECT_NEAR(ViewOf(run).record.pulse_phase, -10000.0f + 12 * 0.1f, 0.01f);
    // The ring keeps the phase the frame started with, so the eraser replays the same pulses.
    EXPECT_EQ(ViewOf(run).ring.last_stored.pulse_phase, -10000.0f);
}

TEST(WhipModule, LiveShapeControlsReachThePenAndTheRing) {
    Rig run(kTypeWhip, 320, 240);
    run.Drive(kSlotDiameter, kSourceFastOscillate, 5, 150).Drive(kSlotRotation, kSourceFastOscillate, -100, 100);
    run.Drive(kWhipSlotOffset, kSourceFastOscillate, 1, 30).Set(kWhipSlotTrailLength, 5).Start();
    std::vector<float> sizes;
    for (int f = 0; f < 40; ++f) {
        // Taken before the frame, because drawing stores the record in this slot and then moves
        // write_slot on.
        const int32_t slot = ViewOf(run).ring.write_slot;
        run.Frame();
        const WhipView st = ViewOf(run);
        const WhipRecord& r = st.record;
        sizes.push_back(r.pen.size[0]);
        ASSERT_EQ(st.ring.write_slot, slot + 1);  // the last stored record is slot's
        EXPECT_EQ(st.ring.last_stored.pen.size[0], r.pen.size[0]);
        EXPECT_GE(r.pen.size[0], 5.0f);
        EXPECT_LE(r.pen.size[0], 150.0f);
        // Rotation runs from -100 to 100 and the rate is signed, so its size is checked; 0.7 is
        // the most it may reach at either end.
        EXPECT_LE(std::abs(r.pen.rate[0]), 0.7f + 1e-4f);
        EXPECT_LE(r.pulse_step, 30 * kWhipOffsetToStep + 1e-6f);
    }
    // A diameter stuck at one value would pass the range checks above. The spread, out of a
    // possible 145, proves the live source really reaches the pen.
    EXPECT_GT(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()), 50.0f);
}

TEST(WhipModule, SameSeedSamePictureOtherSeedAnother) {
    auto picture = [](uint32_t seed) {
        Rig run(kTypeWhip, 320, 240, seed);
        run.Start();
        run.Frames(30);
        return run.Pixels();
    };
    // The two pictures come from separately built rigs, so anything besides the seed that
    // influenced the drawing could break the match.
    EXPECT_EQ(picture(11), picture(11));
    EXPECT_NE(picture(11), picture(12));
}

TEST(WhipModule, FrequencyOnlyShiftsTheInnerLevelsPulse) {
    // Level k pulses with sin(k * pulseFrequency + pulsePhase): the outermost level never sees
    // the frequency, so a shape drawn at level 0 alone looks the same at every Frequency.
    struct Case {
        int32_t type;  // 2: outlines at level 0 only; 17: outlines at level 2, each level its own
        bool same;
    } cases[] = {{2, true}, {17, false}};
    for (const Case& c : cases) {
        auto picture = [&](int32_t frequency) {
            Rig run(kTypeWhip, 320, 240, 5);
            run.Set(kSlotShapeType, c.type).Set(kWhipSlotFrequency, frequency).Set(kSlotDiameter, 40);
            run.Set(kSlotDiameter2, 20).Set(kSlotDiameter3, 12).Set(kWhipSlotOffset, 30).Start();
            run.Frames(3);
            return run.Pixels();
        };
        // Frequency 30 gives a pulse frequency of 1.0, which shifts level 2 by 2 radians but level
        // 0 by 0 * 1.0 = 0, so only type 17 may change.
        EXPECT_EQ(picture(1) == picture(30), c.same) << "type " << c.type;
    }
}

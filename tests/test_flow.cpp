// The Flow module drawn into real frame surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "modules/flow.h"
#include "solid_rig.h"

using namespace mandra;
using solid_rig::Rig;

namespace {
FlowView ViewOf(Rig& r) { return r.View(InspectFlow); }
}  // namespace


// Slot numbers have gaps (19 is followed by 30) and differ from store numbers: Depth sits in slot
// 5 but stores as 8, while Duration sits in slot 8 and stores as 5. Renumbering one column must
// not drag the other along.
TEST(FlowModule, ControlTable) {
    struct Row {
        int slot;
        const char* name;
        int32_t lo, hi, value, animatable, store;
    } rows[] = {
        {0, "Sides", 3, 20, 5, 1, 0},            {1, "Thickness", 1, 50, 1, 1, 1},
        {2, "X Rate", -100, 100, 15, 1, 2},      {3, "Y Rate", -100, 100, 11, 1, 3},
        {4, "Rotate Rate", -100, 100, 1, 1, 4},  {5, "Depth", 1, 198, 32, 1, 8},
        {6, "X Span", 1, 50, 20, 1, 6},          {7, "Y Span", 1, 50, 20, 1, 7},
        {8, "Duration", 1, 1000, 30, 0, 5},      {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 1, 1, 10},       {11, "Y Tiling", 1, 20, 1, 1, 11},
        {12, "Tile Type", 0, 5, 0, 0, 12},       {13, "Clip Tiles", 0, 1, 1, 0, -1},
        {14, "Flux", 1, 50, 25, 1, 14},          {15, "Trail Length", 1, 30, 1, 0, 15},
        {16, "X Rotation", -100, 100, 0, 1, 16}, {17, "Y Rotation", -100, 100, 0, 1, 17},
        {18, "Z Rotation", -100, 100, 0, 1, 18}, {19, "Spacing", 0, 100, 25, 1, 19},
        {30, "Draw Start", 0, 100, 0, 0, -1},    {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    Rig run(kTypeFlow, 64, 48);
    int defined = 0;
    // The loop over rows visits listed slots only, so this count is what catches a control defined
    // in a slot the table leaves out.
    for (const Control& c : run.m->controls) defined += c.defined != 0;
    EXPECT_EQ(defined, static_cast<int>(std::size(rows)));
    for (const Row& r : rows) {
        const Control& c = run.m->controls[r.slot];
        EXPECT_STREQ(c.name, r.name) << r.slot;
        EXPECT_EQ(c.limit_lo, r.lo) << r.name;
        EXPECT_EQ(c.limit_hi, r.hi) << r.name;
        // The default range must span the full limits, so the same lo and hi are checked twice.
        EXPECT_EQ(c.default_range_lo, r.lo) << r.name;
        EXPECT_EQ(c.default_range_hi, r.hi) << r.name;
        EXPECT_EQ(c.default_value, r.value) << r.name;
        EXPECT_EQ(c.default_source, kSourceSet) << r.name;
        EXPECT_EQ(c.animatable, r.animatable) << r.name;
        EXPECT_EQ(c.store_number, r.store) << r.name;
    }
}

namespace {

// A small chain that moves and turns a lot from frame to frame, so chains of different frames
// hardly share pixels.
void Lively(Rig& run) {
    run.Set(kFlowSlotSides, 3).Set(kFlowSlotDepth, 6).Set(kFlowSlotXRate, 40).Set(kFlowSlotYRate, 30);
    run.Set(kFlowSlotRotateRate, 60).Set(kFlowSlotXSpan, 30).Set(kFlowSlotYSpan, 30).Set(kSlotDuration, 1000);
}

// One chain drawn alone with a one-pixel pen: which pixels it covers.
std::vector<bool> ChainPixels(Rig& run, const FlowRecord& q) {
    FrameSurface scratch(run.w, run.h);
    // Without a brush only the outlines count as covered. The pen's entry, 100, is nonzero, so a
    // covered pixel can be told from the untouched background.
    scratch.select_brush(Brush::Null());
    scratch.select_pen(Pen::Solid(1, Colour::Index(100)));
    Point pts[kFlowMaxSides];
    for (int32_t i = 0; i < q.depth; ++i) {
        int32_t n = 0;
        // FlowPolygon returns false for a polygon that is to be left out, and then pts and n are
        // not used.
        if (FlowPolygon(run.m, q, i, q.depth, pts, n)) scratch.polygon(pts, n);
    }
    std::vector<bool> out(static_cast<size_t>(run.w) * run.h);
    for (int32_t y = 0; y < run.h; ++y)
        for (int32_t x = 0; x < run.w; ++x) out[static_cast<size_t>(y) * run.w + x] = scratch.get_pixel(x, y) != 0;
    return out;
}

}  // namespace

TEST(FlowModule, TrailLengthKeepsExactlyThatManyChains) {
    // 1 and 30 are the limits of the Trail Length control; 3 is a case between them.
    for (int32_t trail : {1, 3, 30}) {
        Rig run(kTypeFlow, 300, 200, 31);
        Lively(run);
        run.Set(kFlowSlotTrailLength, trail).Start();
        std::vector<FlowRecord> drawn;  // the chain each frame drew
        // Running 12 frames more than the trail holds makes chains drop off its end. With a trail
        // of 3, 15 chains are drawn: 14, 13 and 12 must remain, and 11 is the one erased last.
        for (int f = 0; f < trail + 12; ++f) {
            // The record has to be read before Frame(), while history[0] is still the chain that
            // the coming frame draws.
            drawn.push_back(ViewOf(run).history[0]);
            run.Frame();
        }
        std::vector<std::vector<bool>> kept;
        for (int32_t j = 0; j < trail; ++j) kept.push_back(ChainPixels(run, drawn[drawn.size() - 1 - j]));
        const std::vector<bool> erased = ChainPixels(run, drawn[drawn.size() - 1 - trail]);
        std::vector<int> shown(trail, 0), total(trail, 0);
        // Undoes the row by row index: x is the remainder and y the quotient of p by the width.
        for (size_t p = 0; p < erased.size(); ++p) {
            const bool lit = run.At(static_cast<int32_t>(p % run.w), static_cast<int32_t>(p / run.w)) != 0;
            bool in_kept = false;
            for (int32_t j = 0; j < trail; ++j) {
                in_kept = in_kept || kept[j][p];
                total[j] += kept[j][p];
                shown[j] += kept[j][p] && lit;
            }
            // This covers all chains older than the trail, not just the newest erased one: a lit
            // pixel must belong to some kept chain.
            if (lit) {
                ASSERT_TRUE(in_kept) << "trail " << trail << ": pixel of an older chain left at " << p;
            }
            if (erased[p] && !in_kept) {
                ASSERT_FALSE(lit) << "trail " << trail << ": the erased chain at " << p;
            }
        }
        for (int32_t j = 0; j < trail; ++j) {
            ASSERT_GT(total[j], 0);
            // More than half is asked for, not all, because chains may still cross and erasing an
            // old one can clear pixels it shares with a kept one. Of 101 pixels, 51 pass and 50
            // fail.
            EXPECT_GT(shown[j] * 2, total[j]) << "trail " << trail << ": chain " << j << " mostly on screen";
        }
    }
}

// Each trail is cleared in two ways: by running past the end of the duration, and by calling the
// module's free. With live controls the shape changes between frames, so older chains can be
// erased fully only with the values they were drawn with.
TEST(FlowModule, RestartAndFreeEraseEveryChainOnTheScreen) {
    struct Case {
        int32_t trail;
        bool live;  // sides, depth, thickness, span and tiling driven per frame
    } cases[] = {{1, false}, {5, false}, {30, false}, {5, true}, {17, true}};
    for (const Case& c : cases) {
        for (bool by_free : {false, true}) {
            Rig run(kTypeFlow, 300, 200, 41);
            Lively(run);
            // Must follow Lively, which sets 1000 itself. A duration of 1 brings the restart
            // within the 100 frames below; 1000 is meant to outlast them, so that free finds a
            // full trail.
            run.Set(kFlowSlotTrailLength, c.trail).Set(kSlotDuration, by_free ? 1000 : 1);
            if (c.live) {
                run.Drive(kFlowSlotSides, kSourceOscillate, 3, 9).Drive(kFlowSlotDepth, kSourceFastOscillate, 2, 40);
                run.Drive(kFlowSlotThickness, kSourceNoise, 1, 6).Drive(kFlowSlotXSpan, kSourceOscillate, 5, 50);
                run.Drive(kSlotXTiling, kSourceSlowOscillate, 1, 3);
            }
            run.Start();
            const Tick end = ViewOf(run).end_time;
            int frames = 0;
            // A changed end_time marks the restart. The loop stops right after that frame, before
            // another one can draw.
            while (ViewOf(run).end_time == end && frames < 100) {
                run.Frame();
                ++frames;
            }
            // Before free there must be something lit, or the zero check below would prove
            // nothing. After a restart the screen is already blank, so the added 1 lets the check
            // pass.
            ASSERT_GT(run.Lit() + (by_free ? 0 : 1), 0);
            if (by_free) {
                run.m->ops.free(run.m);
                ASSERT_EQ(run.m->state, nullptr);
            } else {
                ASSERT_LT(frames, 100) << "restarted";
            }
            EXPECT_EQ(run.Lit(), 0) << "trail " << c.trail << (c.live ? " live" : "") << (by_free ? " free" : " restart");
        }
    }
}

TEST(FlowModule, UntiltedChainSwellsFromAPoint) {
    for (int32_t depth : {2, 32, 198}) {
        Rig run(kTypeFlow, 320, 200);
        run.Set(kFlowSlotDepth, depth).Set(kFlowSlotSides, 7).Start();
        const FlowView st = ViewOf(run);
        EXPECT_FALSE(st.tilt);
        // R: the larger of 20 % of 320 plus 320 and 20 % of 200 plus 200; 0.01 in single
        // precision leaves 20 % of 320 just short of 64, which truncates to 63.
        ASSERT_FLOAT_EQ(st.size, 383.0f);
        Point pts[kFlowMaxSides];
        int32_t n = 0;
        ASSERT_TRUE(FlowPolygon(run.m, st.history[0], 0, depth, pts, n));
        ASSERT_EQ(n, 7);
        // Polygon 0 has radius zero, so its seven corners fall on one point.
        for (int v = 1; v < n; ++v) EXPECT_TRUE(pts[v].x == pts[0].x && pts[v].y == pts[0].y);
        ASSERT_TRUE(FlowPolygon(run.m, st.history[0], depth - 1, depth, pts, n));
        double cx = 0, cy = 0;
        // The mean of a regular polygon's corners is its centre, which saves the test from knowing
        // where the chain was placed.
        for (int v = 0; v < n; ++v) cx += pts[v].x / 7.0, cy += pts[v].y / 7.0;
        // The radius grows evenly, as size * i / depth, so the last polygon stops one step short
        // of the full size: 191.5 for depth 2, about 371 for depth 32. The tolerance of 2 absorbs
        // corners rounded to whole pixels.
        const double want = 383.0 * (depth - 1) / depth;
        for (int v = 0; v < n; ++v) EXPECT_NEAR(std::hypot(pts[v].x - cx, pts[v].y - cy), want, 2.0) << depth;
    }
}

TEST(FlowModule, PolygonsTakeColoursOneUpAlongTheChain) {
    Rig run(kTypeFlow, 300, 200);
    run.Set(kFlowSlotDepth, 6).Set(kFlowSlotXSpan, 5).Set(kFlowSlotYSpan, 5).Start();
    for (int f = 0; f < 3; ++f) {
        run.Frame();
        // If nothing is lit these starting values survive, and highest > lowest fails with -1
        // against 999.
        int lowest = 999, highest = -1;
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 300; ++x) {
                const uint8_t e = run.At(x, y);
                if (e == 0) continue;
                // The difference is a signed int, so an entry below the animated range comes out
                // negative and fails the lower bound.
                lowest = std::min(lowest, e - kFirstAnimatedEntry);
                highest = std::max(highest, e - kFirstAnimatedEntry);
            }
        // Polygon i in colour i + 1; the largest ones lie beyond the frame.
        EXPECT_GE(lowest, 1);
        EXPECT_LE(highest, 6);
        EXPECT_GT(highest, lowest);
        // The base colour stays put across the three frames, so the numbering along the chain does
        // not shift.
        EXPECT_EQ(ViewOf(run).colour, 0);
        EXPECT_EQ(ViewOf(run).colour_step, 1);
    }
}

TEST(FlowModule, TiltDropsPolygonsBehindTheEyeOrRunningWild) {
    // The depths given below fit z = 20 * spacing * (i - depth / 2). Depth 5 with spacing 100
    // gives -5000, -3000, -1000, 1000 and 3000; depth 2 with spacing 24 gives -480 and 0. A change
    // to depth or spacing therefore needs a new kept list.
    struct Case {
        int32_t w, h, x_rotation, y_rotation, z_rotation, depth, spacing;
        bool tilt;
        std::vector<bool> kept;  // polygon by polygon
    } cases[] = {
        {320, 200, 0, 0, 0, 4, 100, false, {true, true, true, true}},
        // z = 2000 i - 5000: polygons 0 to 2 lie behind the eye at -500.
        {320, 200, 1, 0, 0, 5, 100, true, {false, false, false, true, true}},
        {320, 200, 0, -1, 0, 5, 100, true, {false, false, false, true, true}},
        {320, 200, 0, 0, 1, 5, 100, true, {false, false, false, true, true}},
        // z = -480 for polygon 0: just in front of the eye, thrown far beyond 8192 pixels.
        {1920, 1080, 0, 0, 5, 2, 24, true, {false, true}},
    };
    for (const Case& c : cases) {
        Rig run(kTypeFlow, c.w, c.h);
        run.Set(kFlowSlotXRotation, c.x_rotation).Set(kFlowSlotYRotation, c.y_rotation);
        run.Set(kFlowSlotZRotation, c.z_rotation).Set(kFlowSlotDepth, c.depth).Set(kFlowSlotSpacing, c.spacing).Start();
        const FlowView st = ViewOf(run);
        EXPECT_EQ(st.tilt, c.tilt);
        // The polygons are checked before any frame runs, because the expected lists hold for the
        // starting tilt only.
        for (int32_t i = 0; i < c.depth; ++i) {
            Point pts[kFlowMaxSides];
            int32_t n = 0;
            EXPECT_EQ(FlowPolygon(run.m, st.history[0], i, c.depth, pts, n), c.kept[i]) << "polygon " << i;
        }
        run.Frames(50);  // the tilt turns; nothing breaks
    }
}

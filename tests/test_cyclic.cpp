// The Cyclic module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/surface_png.h"
#include "lineart2_robust.h"
#include "modules/cyclic.h"
#include "modules/shape_pen.h"

using namespace mandra;
using module_rig::Rig;

namespace {

// Drives the Cyclic module through a test rig and checks the state and pixels it leaves, then
// checks the clipping of the shape pen without the module. A test usually sets controls on a Rig,
// calls Start, and runs frames; controls set that way must be in place before Start, because
// initialization reads them. The module keeps two object lists: one draws, and the other replays
// the same motion three frames per unit of Trail Length later to erase it. Tests read both lists,
// the current record and the ring of stored records through a view. A pixel value of 0 counts as
// black, so erasing is judged by whether anything is still lit.
const module_rig::PrivateHome g_private_home;

// The view is returned by value, so it is a snapshot: one taken before a frame still holds the old
// positions afterwards. Call this again after each frame to see the new state.
CyclicView ViewOf(Rig& r) { return r.View(InspectCyclic); }

// A Cyclic with fixed orbit formulas (they default to "Random").
Rig& Formulas(Rig& run, int32_t type_i, int32_t type_ii) {
    // The first formula steers the x coordinate and the second the y coordinate. The rig is
    // returned so that further Set calls can be chained.
    return run.Set(kCyclicSlotTypeI, type_i).Set(kCyclicSlotTypeII, type_ii);
}

}  // namespace

TEST(CyclicModule, ControlTable) {
    Rig run(kTypeCyclic, 320, 200);
    // The rows begin with slot, label, lowest, highest and default value. Slot numbers have gaps:
    // 7 and 17 to 19 have no row. Labels are compared as text, so the two spaces in "Rotation
    // (2)" matter.
    const module_rig::ControlRow rows[] = {
        {0, "Objects", 1, 99, 4, 0, 0, kSourceSet},          {1, "Spasticity", -50, 50, 25, 1, 1, kSourceSet},
        {2, "Trail Length", 1, 100, 100, 0, 2, kSourceSet},  {3, "Type I", 1, 8, 1, 0, 3, kSourceRandom},
        {4, "Type II", 1, 8, 1, 0, 4, kSourceRandom},        {5, "Use Mouse", 0, 1, 0, 0, 5, kSourceSet},
        {6, "Reflect", 1, 15, 1, 1, 6, kSourceSet},          {8, "Duration", 1, 1000, 30, 0, 8, kSourceSet},
        {9, "Strength", -10, 10, 1, 0, 9, kSourceSet},       {10, "X Tiling", 1, 20, 1, 1, 10, kSourceSet},
        {11, "Y Tiling", 1, 20, 1, 1, 11, kSourceSet},       {12, "Tile Type", 0, 5, 0, 0, 12, kSourceSet},
        {13, "Clip Tiles", 0, 1, 0, 0, -1, kSourceSet},      {14, "Symmetry", 1, 32, 1, 1, 4, kSourceSet},
        {15, "Sweep", 1, 360, 360, 1, -1, kSourceSet},       {16, "Radius Scale", 1, 100, 100, 1, -1, kSourceSet},
        {20, "Type", 0, 17, 0, 0, 7, kSourceSet},            {21, "Diameter", 0, 320, 100, 1, 3, kSourceSet},
        {22, "Rotation", -100, 100, 10, 1, 5, kSourceSet},   {23, "Sides", 1, 10, 1, 0, 6, kSourceSet},
        {24, "Diameter (2)", 0, 320, 100, 1, 14, kSourceSet}, {25, "Rotation  (2)", -100, 100, 10, 1, 15, kSourceSet},
        {26, "Sides (2)", 1, 10, 1, 0, 16, kSourceSet},      {27, "Diameter (3)", 0, 320, 100, 1, 17, kSourceSet},
        {28, "Rotation  (3)", -100, 100, 10, 1, 18, kSourceSet}, {29, "Sides (3)", 1, 10, 1, 0, 19, kSourceSet},
        {30, "Draw Start", 0, 100, 0, 0, -1, kSourceSet},    {31, "Draw Stop", 0, 100, 100, 0, -1, kSourceSet},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(CyclicModule, SpasticitySetsOrbitSpeedAndStampSpacing) {
    // The speeds fit 51 - s above zero and 1 - 15 * s at zero and below: 25 gives 26, and -50
    // gives 751. The spacings fit s / 10 + 6 with integer division that drops the fraction: -1
    // stays at 6, 25 gives 8 and -50 gives 1.
    struct Case {
        int32_t spasticity;
        float spast;
        int32_t spacing;
    } cases[] = {
        {-50, 751.0f, 1}, {-1, 16.0f, 6}, {0, 1.0f, 6}, {1, 50.0f, 6}, {25, 26.0f, 8}, {50, 1.0f, 11},
    };
    for (const Case& c : cases) {
        // The formula is checked by itself first and then through a started module, so a failure
        // shows whether the arithmetic or the reading of the control is at fault.
        EXPECT_EQ(CyclicSpast(c.spasticity), c.spast) << c.spasticity;
        Rig run(kTypeCyclic, 320, 200);
        run.Set(kCyclicSlotSpasticity, c.spasticity).Start();
        const CyclicView st = ViewOf(run);
        EXPECT_EQ(st.spast, c.spast) << c.spasticity;
        EXPECT_EQ(st.record.pen.spacing, c.spacing) << c.spasticity;
        // r = (u + 0.05) / (spast * k), u in 0..1, k = 3, 5, 4.
        EXPECT_GE(st.record.r0, 0.05f / (c.spast * 3.0f)) << c.spasticity;
        // The divisor makes a large spast a slow orbit. At Spasticity 50 the first rate can reach
        // 1.05 / 3 = 0.35, while at -50 it stays below 1.05 / 2253, about 0.0005.
        EXPECT_LE(st.record.r0, 1.05f / (c.spast * 3.0f)) << c.spasticity;
        EXPECT_LE(st.record.r1, 1.05f / (c.spast * 5.0f)) << c.spasticity;
        EXPECT_LE(st.record.r2, 1.05f / (c.spast * 4.0f)) << c.spasticity;
    }
}

TEST(CyclicModule, InitializeSpreadsTheObjectsRoundTheOrbit) {
    Rig run(kTypeCyclic, 640, 480);
    run.Set(kCyclicSlotObjects, 6).Set(kCyclicSlotRadiusScale, 50).Set(kCyclicSlotTrailLength, 7).Start();
    const CyclicView st = ViewOf(run);
    EXPECT_EQ(st.n, 6);
    EXPECT_EQ(st.cx, 320);
    EXPECT_EQ(st.cy, 240);
    // Radius Scale is a percentage of half the frame width, not of the height: 50 percent of 320
    // is 160.
    EXPECT_FLOAT_EQ(st.record.radius, 160.0f);
    // One unit of Trail Length is three frames, so 7 becomes 21. Both ring positions start at that
    // same number.
    EXPECT_EQ(st.ring.trail_frames, 21);
    EXPECT_EQ(st.ring.write_slot, 21);
    EXPECT_EQ(st.ring.erase_slot, 21);
    // The default Duration of 30 seconds is added in milliseconds to a start tick of 1000.
    EXPECT_EQ(st.end_time, 1000u + 30000u);
    for (int32_t j = 0; j < st.n; ++j) {
        const CyclicObject& d = st.drawn.objects[j];
        const CyclicObject& e = st.eraser.objects[j];
        // One step from the centre: previous is the centre, and both lists agree.
        EXPECT_EQ(d.prev_x, 320);
        EXPECT_EQ(d.prev_y, 240);
        EXPECT_EQ(d.x, e.x);
        EXPECT_EQ(d.y, e.y);
        EXPECT_EQ(d.phi, e.phi);
        // Object j starts (n - 1 - j) * 2 pi / n along, then moved by one step.
        const float start = static_cast<float>(st.n - 1 - j) * 6.283184f / 6.0f;
        // With six objects, object 0 starts at 5 * 6.283184 / 6, about 5.236, and object 5 at 0.
        // The single step already taken adds the same small amount to each of them, at most 0.01.
        EXPECT_NEAR(d.phi, start + std::sin(st.drawn.g0 + st.drawn.g1) * 0.01f, 1e-4f) << j;
    }
    EXPECT_FLOAT_EQ(st.drawn.g0, st.record.r0);
    // The fourth phase is not advanced by a rate of its own: after the first step it is the sine
    // of the third, which by then equals r2.
    EXPECT_FLOAT_EQ(st.drawn.g3, std::sin(st.record.r2));
}

TEST(CyclicModule, ObjectsFollowTheOrbitFormulas) {
    for (int32_t type_i = 1; type_i <= kCyclicOrbitFormulas; ++type_i) {
        // The pairs run 1/8, 2/7 and so on to 8/1, so eight runs put every formula on the x axis
        // once and on the y axis once.
        const int32_t type_ii = kCyclicOrbitFormulas + 1 - type_i;
        Rig run(kTypeCyclic, 800, 600);
        Formulas(run, type_i, type_ii).Set(kCyclicSlotObjects, 5).Set(kCyclicSlotSpasticity, 50).Start();
        for (int f = 0; f < 30; ++f) {
            // Positions are computed from the angles and phases as they stood before the frame
            // advanced them. Taking this copy after Frame would compare against values one step
            // too new.
            const CyclicObjectList before = ViewOf(run).drawn;
            run.Frame();
            const CyclicView st = ViewOf(run);
            const OrbitTerm tx = CyclicOrbitTerm(type_i, before);
            const OrbitTerm ty = CyclicOrbitTerm(type_ii, before);
            for (int32_t j = 0; j < st.n; ++j) {
                const float phi = before.objects[j].phi;
                // The offset is cut to a whole number before the centre is added, so it rounds
                // towards the centre on both sides. Casting the whole sum instead would differ by
                // a pixel for negative offsets.
                const int32_t x = st.cx + static_cast<int32_t>(st.record.radius * tx.factor * std::sin(phi * tx.frequency));
                const int32_t y = st.cy + static_cast<int32_t>(st.record.radius * ty.factor * std::cos(phi * ty.frequency));
                ASSERT_EQ(st.drawn.objects[j].x, x) << "formulas " << type_i << "/" << type_ii << " frame " << f;
                ASSERT_EQ(st.drawn.objects[j].y, y) << "formulas " << type_i << "/" << type_ii << " frame " << f;
                ASSERT_EQ(st.drawn.objects[j].prev_x, before.objects[j].x);
                // Within the orbit radius of the centre.
                ASSERT_LE(std::abs(x - st.cx), 400);
                ASSERT_LE(std::abs(y - st.cy), 400);
            }
        }
    }
    // The eight formulas differ.
    CyclicObjectList l{};
    l.g0 = 0.7f, l.g1 = 1.9f, l.g2 = 0.4f, l.g3 = std::sin(0.4f);
    std::vector<std::pair<float, float>> terms;
    for (int32_t k = 1; k <= 8; ++k) terms.emplace_back(CyclicOrbitTerm(k, l).factor, CyclicOrbitTerm(k, l).frequency);
    // Sorting puts equal pairs next to each other, which std::unique needs in order to find them.
    // If it returns the end, no two formulas gave the same factor and frequency for these phases.
    std::sort(terms.begin(), terms.end());
    EXPECT_EQ(std::unique(terms.begin(), terms.end()), terms.end());
    EXPECT_FLOAT_EQ(CyclicOrbitTerm(1, l).frequency, std::cos(1.9f));
    EXPECT_FLOAT_EQ(CyclicOrbitTerm(7, l).frequency, std::sin(std::sin(l.g3) + l.g3));
}

TEST(CyclicModule, UseMouseLinesTheObjectsUpTowardsThePointer) {
    struct Case {
        int32_t px, py;   // the pointer on the screen
        int32_t mx, my;   // as the objects see it: lowered to at most the frame size
    } cases[] = {{500, 100, 500, 100}, {5000, 9000, 640, 480}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        Rig run(kTypeCyclic, 640, 480);
        run.ctx.pointer_x = c.px;
        run.ctx.pointer_y = c.py;
        run.Set(kCyclicSlotUseMouse, 1).Set(kCyclicSlotObjects, 5).Start();
        const CyclicObjectList angles = ViewOf(run).drawn;
        run.Frames(3);
        const CyclicView st = ViewOf(run);
        for (int32_t j = 0; j < 5; ++j) {
            // Object j weighs the centre by 5 - j and the pointer by j + 3, out of 8. For a
            // pointer at x 500, object 0 lands on (5 * 320 + 3 * 500) / 8 = 387 and object 4 on
            // (320 + 7 * 500) / 8 = 477, so even the last one stops short of the pointer.
            EXPECT_EQ(st.drawn.objects[j].x, ((5 - j) * 320 + (j + 3) * c.mx) / 8) << j;
            EXPECT_EQ(st.drawn.objects[j].y, ((5 - j) * 240 + (j + 3) * c.my) / 8) << j;
        }
        EXPECT_EQ(st.drawn.g0, angles.g0);  // the orbit stands still
        EXPECT_EQ(st.drawn.objects[0].phi, angles.objects[0].phi);
    }
    // The eraser follows the pointer as it is when it runs: a moving pointer's trail is not
    // retraced, a still one's is.
    for (bool moving : {false, true}) {
        Rig trail(kTypeCyclic, 320, 240);
        trail.Set(kCyclicSlotUseMouse, 1).Set(kCyclicSlotTrailLength, 3).Set(kSlotDiameter, 4).Start();
        for (int f = 0; f < 60; ++f) {
            // The last position is 295, 177, still inside the 320 by 240 frame, so the limit on
            // the pointer plays no part here.
            if (moving) trail.ctx.pointer_x = 5 * f, trail.ctx.pointer_y = 3 * f;
            trail.Frame();
        }
        // Freeing the module runs the eraser over what remains of the trail. Pixels still lit
        // afterwards are stamps that the eraser failed to cover.
        trail.m->ops.free(trail.m);
        EXPECT_EQ(trail.Lit() > 0, moving) << (moving ? "moving" : "still");
    }
    // The last object is nearest the pointer.
    Rig run(kTypeCyclic, 640, 480);
    run.ctx.pointer_x = 600;
    run.ctx.pointer_y = 400;
    run.Set(kCyclicSlotUseMouse, 1).Set(kCyclicSlotObjects, 9).Start();
    const CyclicView st = ViewOf(run);
    // The strict comparison holds despite whole-number division: the spread from 320 to 600 is
    // shared in twelfths, which puts neighbours about 23 pixels apart.
    for (int32_t j = 1; j < 9; ++j) EXPECT_GT(st.drawn.objects[j].x, st.drawn.objects[j - 1].x);
}

TEST(CyclicModule, DiameterZeroPulsesTheShapeSizes) {
    Rig run(kTypeCyclic, 320, 240);
    run.Set(kSlotDiameter, 0).Set(kSlotShapeType, 9).Set(kSlotSides, 4).Start();
    EXPECT_TRUE(ViewOf(run).pulse);
    EXPECT_EQ(ViewOf(run).record.pen.size[0], 80.0f);
    EXPECT_GE(ViewOf(run).pulse_rate, 0.0f);
    EXPECT_LE(ViewOf(run).pulse_rate, 0.2f);
    const float lo[3] = {70, 30, 10}, hi[3] = {140, 60, 20};
    float seen_lo[3] = {1e9f, 1e9f, 1e9f}, seen_hi[3] = {0, 0, 0};
    for (int f = 0; f < 600; ++f) {
        run.Frame();
        for (int k = 0; k < 3; ++k) {
            const float s = ViewOf(run).record.pen.size[k];
            ASSERT_GE(s, lo[k]);
            ASSERT_LE(s, hi[k]);
            seen_lo[k] = std::min(seen_lo[k], s);
            seen_hi[k] = std::max(seen_hi[k], s);
        }
    }
    // The rate is drawn at random and can be close to zero. Sizes that change so slowly need not
    // cover half their range in 600 frames, so the spread is checked only for faster rates.
    if (ViewOf(run).pulse_rate > 0.01f) {
        for (int k = 0; k < 3; ++k) EXPECT_GT(seen_hi[k] - seen_lo[k], (hi[k] - lo[k]) / 2) << "level " << k;
    }
    // Any other diameter keeps the sizes still.
    Rig still(kTypeCyclic, 320, 240);
    still.Set(kSlotDiameter, 50).Set(kSlotShapeType, 9).Start();
    still.Frames(20);
    EXPECT_FALSE(ViewOf(still).pulse);
    EXPECT_EQ(ViewOf(still).record.pen.size[0], 50.0f);
}

TEST(CyclicModule, ReflectMirrorsInsideEachTile) {
    // A thin dotted pen: with Reflect 15 the picture of every tile is symmetric about the tile's
    // two centre lines (to a pixel: a mirrored line is walked from the other end).
    struct Case {
        // Seen as bits, 3 adds 2 to the plain value 1 and gives left-right symmetry, while 5 adds
        // 4 and gives top-bottom symmetry. The value 15 has both.
        int32_t reflect;
        bool mirror_x, mirror_y;
    } cases[] = {{1, false, false}, {3, true, false}, {5, false, true}, {15, true, true}};
    for (const Case& c : cases) {
        Rig run(kTypeCyclic, 400, 300, 21);
        Formulas(run, 2, 3).Set(kCyclicSlotReflect, c.reflect).Set(kSlotDiameter, 1).Set(kCyclicSlotObjects, 3);
        run.Set(kCyclicSlotSpasticity, 45).Start();
        run.Frames(80);
        // Accepts a lit pixel up to one step away in any direction. For lit pixels at the frame's
        // edge this asks for coordinates outside the surface.
        auto near_lit = [&](int32_t x, int32_t y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (run.surface->get_pixel(x + dx, y + dy) != 0) return true;
            return false;
        };
        int lit = 0, unmatched_x = 0, unmatched_y = 0;
        for (int32_t y = 0; y < 300; ++y) {
            for (int32_t x = 0; x < 400; ++x) {
                if (run.surface->get_pixel(x, y) == 0) continue;
                ++lit;
                // Column x is reflected to 400 - x, and trying the two neighbours as well widens
                // the match to two pixels either way. A pixel at x 150 may find its partner in
                // columns 248 to 252. Rows get only the one pixel allowance of near_lit.
                unmatched_x += !near_lit(400 - x, y) && !near_lit(400 - x - 1, y) && !near_lit(400 - x + 1, y);
                unmatched_y += !near_lit(x, 300 - y);
            }
        }
        ASSERT_GT(lit, 200) << c.reflect;
        // A vertical line has its first end moved one pixel right, mirrored or not: two pixels apart.
        EXPECT_EQ(unmatched_x == 0, c.mirror_x) << "reflect " << c.reflect << ": " << unmatched_x << " of " << lit;
        EXPECT_EQ(unmatched_y == 0, c.mirror_y) << "reflect " << c.reflect << ": " << unmatched_y << " of " << lit;
    }
}

TEST(CyclicModule, EraserReplaysTheMotionTrailFramesLater) {
    for (int32_t trail : {1, 2, 30, 99}) {
        Rig run(kTypeCyclic, 400, 300);
        run.Set(kCyclicSlotTrailLength, trail).Set(kCyclicSlotObjects, 7).Set(kCyclicSlotSpasticity, 40).Start();
        // For a trail of 2 the delay is 6 frames, so after frame 6 the eraser must stand where the
        // drawn objects stood after frame 0. The top value 100 is left out of the list because
        // that setting erases nothing.
        const int32_t frames = trail * 3;
        std::vector<std::vector<Point>> history;
        for (int f = 0; f < frames + 40; ++f) {
            run.Frame();
            const CyclicView st = ViewOf(run);
            std::vector<Point> now;
            for (int32_t j = 0; j < st.n; ++j) now.push_back(Point{st.drawn.objects[j].x, st.drawn.objects[j].y});
            history.push_back(now);
            // Until the delay has passed there is no recorded frame to compare with, and f -
            // frames would be a negative index. The 40 extra frames are the ones checked.
            if (f < frames) continue;
            for (int32_t j = 0; j < st.n; ++j) {
                ASSERT_EQ(st.eraser.objects[j].x, history[f - frames][j].x) << "trail " << trail << " frame " << f;
                ASSERT_EQ(st.eraser.objects[j].y, history[f - frames][j].y) << "trail " << trail << " frame " << f;
            }
        }
    }
}

TEST(CyclicModule, TrailAndFlush) {
    struct Case {
        const char* what;
        int32_t trail, type, sides, symmetry, tiling, reflect, clip;
        bool use_mouse, live_rotation, black_after_free;
    } cases[] = {
        {"dots", 4, 0, 1, 1, 1, 1, 0, false, false, true},
        {"outlined squares, symmetry, tiles", 10, 2, 4, 5, 3, 1, 0, false, false, true},
        {"nested filled shapes, reflected, clipped", 6, 12, 5, 2, 2, 15, 1, false, true, true},
        {"lines with a live rotation", 8, 11, 2, 3, 1, 9, 0, false, true, true},
        {"following a still pointer", 5, 2, 3, 1, 2, 1, 0, true, false, true},
        {"top trail keeps everything", 100, 2, 4, 3, 1, 1, 0, false, false, false},
    };
    for (const Case& c : cases) {
        Rig run(kTypeCyclic, 320, 240);
        run.ctx.pointer_x = 250;
        run.ctx.pointer_y = 40;
        run.Set(kCyclicSlotTrailLength, c.trail).Set(kSlotShapeType, c.type).Set(kSlotSides, c.sides);
        run.Set(kSlotSymmetry, c.symmetry).Set(kSlotXTiling, c.tiling).Set(kSlotYTiling, c.tiling);
        run.Set(kCyclicSlotReflect, c.reflect).Set(kSlotClipTiles, c.clip).Set(kCyclicSlotUseMouse, c.use_mouse);
        run.Set(kSlotDiameter, 12).Set(kSlotDiameter2, 4).Set(kSlotDiameter3, 2).Set(kCyclicSlotSpasticity, 45);
        // The rotation now changes while the module runs, so the eraser cannot use the present
        // value. It covers the old stamps only if it uses the rotation in force when they were
        // drawn.
        if (c.live_rotation) run.Drive(kSlotRotation, kSourceFastOscillate, -100, 100);
        run.Start();
        // The longest trail that erases is 10, or 30 frames. After 120 frames erasing has long
        // been under way, so the test covers both the running eraser and the final flush.
        run.Frames(120);
        ASSERT_GT(run.Lit(), 0) << c.what;
        // Taken before the module is freed, because with Trail Length 100 freeing must leave the
        // picture exactly as it was.
        const std::vector<uint8_t> before = run.Pixels();
        run.m->ops.free(run.m);
        if (c.black_after_free) {
            EXPECT_EQ(run.Lit(), 0) << c.what;  // the eraser covered exactly what was drawn
        } else {
            EXPECT_EQ(run.Pixels(), before) << c.what;
        }
    }
}

TEST(CyclicModule, DurationRestartFlushesAndPicksNewFormulas) {
    Rig run(kTypeCyclic, 320, 240);
    run.Set(kSlotDuration, 1).Set(kCyclicSlotTrailLength, 10).Set(kSlotDiameter, 10).Start();
    std::vector<int32_t> formulas;
    int restarts = 0;
    for (int f = 0; f < 1500; ++f) {
        const Tick end = ViewOf(run).end_time;
        run.Frame();
        // A new end time is the sign of a restart, so frames on which it stays the same are
        // skipped.
        if (ViewOf(run).end_time == end) continue;
        ++restarts;
        EXPECT_EQ(run.Lit(), 0) << "restart " << restarts;  // the whole trail was erased first
        // Both numbers lie in 1 to 8, so each pair gets its own two-digit code: 3 and 7 become 37.
        formulas.push_back(ViewOf(run).type_i * 10 + ViewOf(run).type_ii);
    }
    ASSERT_GE(restarts, 10);
    std::sort(formulas.begin(), formulas.end());
    EXPECT_GT(std::unique(formulas.begin(), formulas.end()) - formulas.begin(), 3);
}

TEST(CyclicModule, LiveControlsReachTheRecordAndTheRing) {
    Rig run(kTypeCyclic, 400, 300);
    run.Drive(kCyclicSlotRadiusScale, kSourceFastOscillate, 10, 100).Drive(kSlotDiameter, kSourceFastOscillate, 5, 150);
    run.Drive(kCyclicSlotSpasticity, kSourceFastOscillate, -50, 50).Set(kCyclicSlotTrailLength, 5).Start();
    std::vector<float> radii;
    for (int f = 0; f < 60; ++f) {
        const int32_t slot = ViewOf(run).ring.write_slot;
        run.Frame();
        const CyclicView st = ViewOf(run);
        radii.push_back(st.record.radius);
        // The write position counts up by one per frame and is not expected to wrap round within
        // these 60 frames.
        ASSERT_EQ(st.ring.write_slot, slot + 1);  // the last stored record is slot's
        EXPECT_EQ(st.ring.last_stored.radius, st.record.radius);
        EXPECT_EQ(st.ring.last_stored.r0, st.record.r0);
        // Half of the 400 pixel width is 200, so a scale of 10 to 100 percent gives a radius of 20
        // to 200. The small margin allows for float rounding.
        EXPECT_GE(st.record.radius, 20.0f - 1e-3f);
        EXPECT_LE(st.record.radius, 200.0f + 1e-3f);
        EXPECT_GE(st.record.pen.size[0], 5.0f);
        EXPECT_LE(st.record.pen.size[0], 150.0f);
        EXPECT_GE(st.spast, 1.0f);
        EXPECT_LE(st.spast, 751.0f);
    }
    EXPECT_GT(*std::max_element(radii.begin(), radii.end()) - *std::min_element(radii.begin(), radii.end()), 80.0f);
}

TEST(CyclicModule, ColourBouncesAndClosedGateDrawsNothing) {
    Rig run(kTypeCyclic, 64, 48);
    run.Start();
    // The colour climbs one step a frame from 0 to 235, where the step turns to -1. Another 235
    // frames bring it back to 0.
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 235);
    EXPECT_EQ(ViewOf(run).colour_step, -1);
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 0);

    Rig gated(kTypeCyclic, 64, 48);
    // Both values lie above the controls' top of 100, which leaves the first frame outside the
    // drawing window.
    gated.Set(kSlotDrawStart, 101).Set(kSlotDrawStop, 101).Start();
    EXPECT_EQ(gated.Frame(), kNotDrawn);
    EXPECT_EQ(gated.Lit(), 0);
}

TEST(CyclicModule, SameSeedSamePictureOtherSeedAnother) {
    // Each call builds a fresh rig, so the seed is the only thing that can differ between two
    // pictures.
    auto picture = [](uint32_t seed) {
        Rig run(kTypeCyclic, 320, 240, seed);
        run.Set(kSlotDiameter, 20).Start();
        run.Frames(60);
        return run.Pixels();
    };
    EXPECT_EQ(picture(11), picture(11));
    EXPECT_NE(picture(11), picture(12));
}

TEST(CyclicModule, SurvivesExtremesOnLargeAndTinyFrames) {
    using module_rig::Setting;
    struct Case {
        int32_t w, h;
        Setting e;
    } cases[] = {
        {1920, 1080, Setting::Lower}, {1920, 1080, Setting::UpperSingly}, {1920, 1080, Setting::Random},
        {64, 48, Setting::Lower},     {64, 48, Setting::UpperSingly},     {64, 48, Setting::Random},
        {7, 5, Setting::Lower},       {7, 5, Setting::UpperSingly},       {7, 5, Setting::Random},
    };
    // Objects x Symmetry x Reflect x tiles multiply: 99 x 32 x 4 x 400 nested 320-pixel shapes at
    // once take minutes a frame, which bench_lineart2 measures.
    for (const Case& c : cases) {
        // At their tops the factors named above come to 99 * 32 * 4 * 400 = 5,068,800 shapes for a
        // single frame.
        module_rig::Survive(kTypeCyclic, c.w, c.h, c.e, 200,
                             {kCyclicSlotObjects, kSlotSymmetry, kSlotXTiling, kSlotYTiling});
    }
    // Values no loaded display can hold (the loader clamps) still do no harm.
    Rig run(kTypeCyclic, 200, 100);
    run.Set(kCyclicSlotObjects, 5000).Set(kCyclicSlotTrailLength, -9).Set(kSlotSymmetry, -4).Set(kSlotSides, 99);
    run.Set(kSlotXTiling, 0).Set(kSlotYTiling, 1 << 30).Set(kSlotDuration, -1).Set(kCyclicSlotTypeI, 77).Start();
    // The count is cut to the capacity of the object lists, since loops over the objects run up to
    // n. The other odd values are tested only by getting through ten frames.
    EXPECT_EQ(ViewOf(run).n, kCyclicMaxObjects);
    run.Frames(10);
}

TEST(CyclicModule, WithoutStateOrSurfaceNothingBreaks) {
    Rig run(kTypeCyclic, 100, 100);
    EXPECT_EQ(run.m->ops.draw(run.m), 0);  // never allocated
    EXPECT_EQ(run.m->ops.free(run.m), 0);
    // With no surface the module must still keep its state moving. Trail Length 2 is 6 frames, so
    // ten frames take the eraser through this case as well as the drawing.
    run.m->surface = nullptr;
    run.Set(kCyclicSlotTrailLength, 2).Start();
    run.Frames(10);
    run.m->ops.allocate(run.m);  // a second allocate without free reuses the state
    run.m->ops.initialize(run.m);
    run.Frames(2);
}

// Pictures to look at, on a smooth colour table.
TEST(CyclicModule, Pictures) {
    struct Case {
        const char* file;
        int32_t objects, type, sides, diameter, sides2, diameter2, symmetry, tiling, tile_type, reflect, trail, frames;
    } cases[] = {
        {"cyclic_default.png", 4, 0, 1, 100, 1, 100, 1, 1, 0, 1, 100, 300},
        {"cyclic_tiled_reflect.png", 3, 2, 4, 12, 1, 100, 1, 2, 0, 15, 100, 400},
        {"cyclic_symmetry_nested.png", 2, 12, 3, 30, 4, 8, 6, 1, 0, 1, 40, 300},
        {"cyclic_pulse_type4.png", 2, 11, 5, 0, 1, 100, 1, 2, 4, 1, 100, 150},
    };
    for (const Case& c : cases) {
        Rig run(kTypeCyclic, 640, 400, 2024);
        run.Rainbow();
        run.Set(kCyclicSlotObjects, c.objects).Set(kSlotShapeType, c.type).Set(kSlotSides, c.sides);
        run.Set(kSlotDiameter, c.diameter).Set(kSlotSymmetry, c.symmetry).Set(kSlotXTiling, c.tiling);
        run.Set(kSlotYTiling, c.tiling).Set(kSlotTileType, c.tile_type).Set(kCyclicSlotReflect, c.reflect);
        run.Set(kSlotSides2, c.sides2).Set(kSlotDiameter2, c.diameter2).Set(kCyclicSlotTrailLength, c.trail).Start();
        run.Frames(c.frames);
        // Asks for 5120 lit pixels, 2 percent of the frame. A failure here does not stop the test,
        // so the picture is still written and can be looked at.
        EXPECT_GT(run.Lit(), 640 * 400 / 50) << c.file;
        ASSERT_TRUE(WritePng(module_rig::PictureFolder() + "/" + c.file, *run.surface));
    }
}

// Stamps that reach into the clip only with their edges still draw there: a shape is skipped only
// when no pixel of it could land inside the clip.
TEST(ShapePenClipping, StampsMeetingTheClipDrawAsUnclipped) {
    struct Case {
        const char* what;
        int32_t type, sides[3], size[3];
    } cases[] = {
        {"wide dots", 0, {1, 1, 1}, {30, 1, 1}},
        {"filled hexagons", 1, {6, 6, 6}, {25, 1, 1}},
        {"outlined triangles of squares", 14, {3, 4, 1}, {30, 12, 1}},
        {"filled, three levels", 16, {5, 4, 3}, {40, 15, 6}},
        {"dots at the corners of squares", 12, {4, 1, 1}, {35, 9, 1}},
        {"lines", 11, {2, 2, 2}, {20, 1, 1}},
    };
    const Rect clip{80, 80, 120, 120};
    for (const Case& c : cases) {
        VirtualClock clock{0};
        EngineContext ctx{&clock};
        ctx.random.seed(3);
        FrameSurface clipped(200, 200), whole(200, 200);
        ShapePen pen{};
        const float rates[3] = {0.3f, 0.2f, 0.1f};
        ShapePenInit(ctx, pen, &clipped, c.sides, c.type, 4, c.size, rates);
        // The copy is made after initialization so that both pens start from identical state.
        // Initializing a second pen separately would draw further random numbers from ctx and
        // could give it different ones.
        ShapePen same = pen;
        same.surface = &whole;
        // A colour of its own for every stamp, so one stamp's pixels cannot stand in for another's.
        int stamp = 0;
        for (int32_t y = -60; y <= 260; y += 7) {
            for (int32_t x = -60; x <= 260; x += 7) {
                // Colours run from 1 to 230 and then repeat. Index 0 is never used, because the
                // comparison below takes it to mean untouched.
                ShapePenSelect(pen, Colour::Index(1 + stamp % 230));
                ShapePenSelect(same, Colour::Index(1 + stamp % 230));
                ++stamp;
                // The clip surrounds a single stamp and is lifted again at once. Both pens stamp
                // at every position, even far outside the clip, so that whatever a stamp changes
                // in its pen stays in step between the two.
                clipped.clip_to_rect(clip);
                ShapePenStamp(pen, x, y);
                clipped.reset_clip();
                ShapePenStamp(same, x, y);
            }
        }
        int inside = 0;
        for (int32_t y = 0; y < 200; ++y) {
            for (int32_t x = 0; x < 200; ++x) {
                // The right and bottom edges are exclusive, so the clip covers pixels 80 to 119
                // each way. Outside it the clipped surface must stay at 0, which also catches
                // stamps that spill over.
                const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                const uint8_t expected = in ? whole.get_pixel(x, y) : 0;
                ASSERT_EQ(clipped.get_pixel(x, y), expected) << c.what << " at " << x << "," << y;
                inside += in && expected != 0;
            }
        }
        // Two blank surfaces would match perfectly, so at least one drawn pixel has to lie inside
        // the clip for the comparison to mean anything.
        EXPECT_GT(inside, 0) << c.what;
    }
}

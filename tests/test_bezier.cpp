// The Bezier module drawn into a real frame surface, and the ShapePen's drawing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "core/surface_png.h"
#include "module_rig.h"
#include "modules/bezier.h"
#include "modules/registry.h"
#include "modules/shape_pen.h"
#include "palette/palette.h"

using namespace mandra;

namespace {

const module_rig::PrivateHome g_private_home;

// One Bezier module on the module rig.
struct BezierRun : module_rig::Rig {
    // Seed 7 unless a test names its own, so a failing run can be repeated exactly. Tests ask for
    // view() again after each frame they examine rather than keep an older one.
    BezierRun(int32_t w, int32_t h, uint32_t seed = 7) : Rig(kTypeBezier, w, h, seed) {}
    BezierView view() const { return View(InspectBezier); }
};

using module_rig::PictureFolder;

}  // namespace

TEST(BezierModule, ControlTable) {
    BezierRun run(320, 200);
    // After the slot and the name come the lowest, the highest and the default value. Later tests
    // lean on the defaults where they set nothing: Trail Length 100, Width 12, Duration 30 and
    // Symmetry 10.
    const module_rig::ControlRow rows[] = {
        {0, "Beziers", 1, 20, 1, 0, 0},          {2, "Trail Length", 1, 100, 100, 0, 2},
        {3, "Width", 1, 200, 12, 1, 3},          {4, "Speed", 1, 320, 4, 1, 4},
        {5, "X Center", 0, 100, 50, 1, -1},      {6, "Y Center", 0, 100, 50, 1, -1},
        {8, "Duration", 1, 1000, 30, 0, 5},      {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 1, 1, 6},        {11, "Y Tiling", 1, 20, 1, 1, 7},
        {12, "Tile Type", 0, 5, 0, 0, 8},        {13, "Clip Tiles", 0, 1, 0, 0, -1},
        {14, "Symmetry", 1, 32, 10, 1, 1},       {15, "Sweep", 1, 360, 360, 1, -1},
        {30, "Draw Start", 0, 100, 0, 0, -1},    {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(BezierModule, InitializeScattersPointsAndSetsLimits) {
    BezierRun run(640, 480);
    run.Set(kBezierSlotBeziers, 3).Set(kBezierSlotWidth, 30).Set(kBezierSlotTrailLength, 7).Start();
    const BezierView st = run.view();
    EXPECT_EQ(st.point_count, 10);
    // Points move in a box that is the frame widened by width + 40 on each side: 30 + 40 = 70
    // here, so x runs from -70 to 710 and y ends at 550.
    EXPECT_EQ(st.limits.max_x, 640 + 30 + 40);
    EXPECT_EQ(st.limits.min_x, -70);
    EXPECT_EQ(st.limits.max_y, 480 + 30 + 40);
    // Trail Length counts in threes of frames, so 7 gives 21. Both slots start at the same number
    // because nothing has been drawn yet that could wait for erasing.
    EXPECT_EQ(st.ring.trail_frames, 21);
    EXPECT_EQ(st.ring.write_slot, 21);
    EXPECT_EQ(st.ring.erase_slot, 21);
    EXPECT_EQ(st.colour, 0);
    EXPECT_EQ(st.colour_step, 1);
    // The rig's clock stands at 1000 ms here, and Duration keeps its default of 30 s.
    EXPECT_EQ(st.end_time, 1000u + 30000u);
    for (int i = 0; i < st.point_count; ++i) {
        // The eraser starts as a copy of the drawn set, positions and velocities alike. Only from
        // the same start can it later walk the same path, which
        // EraserReplaysTheMotionTrailFramesLater checks frame by frame.
        EXPECT_EQ(st.erase_points[i].x, st.points[i].x);
        EXPECT_EQ(st.erase_velocities[i].y, st.velocities[i].y);
    }
}

TEST(BezierModule, PointsTravelUpToWidthPlus40BeyondTheEdges) {
    BezierRun run(320, 240);
    run.m->surface = nullptr;  // geometry only
    run.Set(kBezierSlotWidth, 25).Set(kBezierSlotSpeed, 9).Start();
    int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
    for (int f = 0; f < 3000; ++f) {
        run.Frame();
        for (int i = 0; i < run.view().point_count; ++i) {
            const Point p = run.view().points[i];
            min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
        }
    }
    // Width 25 gives a margin of 65. The lower bound is included and the upper one is not: x may
    // take -65 to 384, y -65 to 304.
    EXPECT_GE(min_x, -65);
    EXPECT_LT(max_x, 320 + 65);
    EXPECT_GE(min_y, -65);
    EXPECT_LT(max_y, 240 + 65);
    EXPECT_LT(min_x, -40);  // wide curves leave the frame and come back
    EXPECT_GT(max_x, 320 + 40);
}

TEST(BezierModule, EraserReplaysTheMotionTrailFramesLater) {
    // These give trails of 3, 6, 99 and 297 frames. 99 is the highest length that still erases; at
    // 100 nothing is erased, as TopTrailLengthNeverErases shows.
    for (int32_t trail_length : {1, 2, 33, 99}) {
        BezierRun run(400, 300);
        run.Set(kBezierSlotTrailLength, trail_length).Set(kBezierSlotSpeed, 7).Start();
        const int32_t trail = trail_length * 3;
        std::vector<std::vector<Point>> history;
        // The first comparison comes at f = trail, when history[0] is old enough, and 60 frames
        // are compared for each length. With length 1, frame 3 is matched with history[0] and
        // frame 62 with history[59].
        for (int f = 0; f < trail + 60; ++f) {
            run.Frame();
            const BezierView st = run.view();
            history.emplace_back(st.points, st.points + st.point_count);
            if (f >= trail) {
                // After frame f the eraser stands where the drawn set stood after frame f - trail.
                const std::vector<Point>& then = history[f - trail];
                for (int i = 0; i < st.point_count; ++i) {
                    ASSERT_EQ(st.erase_points[i].x, then[i].x) << "trail " << trail << " frame " << f;
                    ASSERT_EQ(st.erase_points[i].y, then[i].y) << "trail " << trail << " frame " << f;
                }
            }
        }
    }
}

TEST(BezierModule, ErasingLeavesOnlyTheTrailAndFlushingClearsIt) {
    BezierRun run(320, 240);
    run.Set(kBezierSlotTrailLength, 2).Start();
    run.Frames(200);
    EXPECT_GT(run.Lit(), 0);
    run.m->ops.free(run.m);  // flushes: every remaining generation is drawn over in black
    // Zero is reached only if each black curve covers the very pixels of the coloured one it
    // undoes. A point or a width that differed between the two passes would leave stray pixels
    // lit.
    EXPECT_EQ(run.Lit(), 0);
}

TEST(BezierModule, TopTrailLengthNeverErases) {
    BezierRun run(320, 240);
    // Trail Length stays at its default of 100, the top value, and Duration 1 brings a restart
    // within the 80 frames drawn below.
    run.Set(kSlotDuration, 1).Start();
    run.Frames(40);
    const std::vector<uint8_t> before_restart = run.Pixels();
    run.Frames(40);  // past 1 s: the module restarts without erasing
    const std::vector<uint8_t> after = run.Pixels();
    for (size_t i = 0; i < after.size(); ++i) {
        if (before_restart[i] != 0) {
            ASSERT_NE(after[i], 0) << "pixel " << i << " was erased";
        }
    }
    const std::vector<uint8_t> before_free = run.Pixels();
    run.m->ops.free(run.m);
    EXPECT_EQ(run.Pixels(), before_free);
}

TEST(BezierModule, DurationRestartFlushesAndRescatters) {
    BezierRun run(320, 240);
    run.Set(kSlotDuration, 1).Set(kBezierSlotTrailLength, 10).Start();
    const Point first = run.view().points[0];
    int restart_frame = -1;
    // frames_drawn reading 0 straight after a frame marks the one that restarted the module. The
    // bound of 100 lets a module that never restarts fail at the assertion below instead of
    // looping for good.
    for (int f = 0; f < 100 && restart_frame < 0; ++f) {
        run.Frame();
        if (run.view().ring.frames_drawn == 0) restart_frame = f;
    }
    ASSERT_GE(restart_frame, 0);
    // The clock began at 1000, so this asks for more than one full second: a restart at 2000 sharp
    // would fail, one at 2001 passes.
    EXPECT_EQ(run.clock.now() - 1000 > 1000, true);
    EXPECT_EQ(run.Lit(), 0);  // the whole trail was erased before initializing again
    // A restart goes on with the random stream instead of seeding it again, so the scatter
    // differs. The seed is fixed, so the outcome does not vary between runs.
    EXPECT_FALSE(run.view().points[0].x == first.x && run.view().points[0].y == first.y);
    EXPECT_EQ(run.view().end_time, run.clock.now() + 1000);
}

TEST(BezierModule, FlushStopsWhenTheRunStops) {
    BezierRun run(320, 240);
    std::atomic<int32_t> running{1};
    run.ctx.running = &running;
    run.Set(kBezierSlotTrailLength, 20).Start();
    // The trail is 20 * 3 = 60 frames and only 30 are drawn, so nothing is old enough to be erased
    // during the run. Only the flush in free could black anything out.
    run.Frames(30);
    // The flag has to be down before free is called, because the flush runs inside it. Pixels
    // still lit afterwards prove that it left off early.
    running = 0;
    run.m->ops.free(run.m);
    EXPECT_GT(run.Lit(), 0);
}

TEST(BezierModule, CurvesPerBeziersValue) {
    // "Beziers" n draws the curves through points k..k+3 for even k < n: 1 and 2 both draw one
    // curve, 3 and 4 two, 19 and 20 ten. Points are scattered in order, so with one seed the
    // first points agree and equal curve counts give equal pictures.
    auto picture = [](int32_t beziers) {
        BezierRun run(320, 240, 99);
        run.Set(kBezierSlotBeziers, beziers).Start();
        run.Frames(5);
        return run.Pixels();
    };
    struct Case {
        int32_t a, b;
        bool same;
    } cases[] = {{1, 2, true}, {2, 3, false}, {3, 4, true}, {18, 19, false}, {19, 20, true}};
    // The curve count is (n + 1) / 2 in whole numbers: 18 gives 9 and 19 gives 10, so their
    // pictures differ, while 20 gives 10 as well and matches 19.
    for (const Case& c : cases) {
        EXPECT_EQ(picture(c.a) == picture(c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST(BezierModule, SymmetryOneIgnoresCentreAndSweep) {
    auto picture = [](int32_t symmetry, int32_t x_center, int32_t sweep) {
        BezierRun run(320, 240, 5);
        run.Set(kSlotSymmetry, symmetry).Set(kBezierSlotXCenter, x_center).Set(kSlotSweep, sweep).Start();
        run.Frames(3);
        return run.Pixels();
    };
    EXPECT_EQ(picture(1, 0, 360), picture(1, 100, 45));
    EXPECT_NE(picture(4, 0, 360), picture(4, 100, 360));
    EXPECT_NE(picture(4, 50, 360), picture(4, 50, 90));
}

TEST(BezierModule, ClipTilesKeepsWideCurvesInTheirTile) {
    // Tile Type 1 with 3 columns draws only the middle tile; with Clip Tiles nothing reaches the
    // outer thirds, without it a wide pen spills over.
    auto outside = [](int32_t clip) {
        BezierRun run(300, 200, 3);
        // Three columns on 300 pixels make tiles 100 wide. A pen of 60 is more than half a tile,
        // so curves near a tile's edge reach over it unless they are clipped.
        run.Set(kSlotXTiling, 3).Set(kSlotTileType, 1).Set(kSlotClipTiles, clip).Set(kBezierSlotWidth, 60);
        run.Set(kSlotSymmetry, 1).Start();
        run.Frames(30);
        // Without this check an empty picture would pass as a well clipped one.
        EXPECT_GT(run.Lit(100, 200), 0);
        return run.Lit(0, 100) + run.Lit(200, 300);
    };
    EXPECT_EQ(outside(1), 0);
    EXPECT_GT(outside(0), 0);
}

TEST(BezierModule, ColourBouncesThroughTheIndices) {
    BezierRun run(64, 48);
    run.Start();
    run.Frames(235);
    // The index climbs from 0 to 235 and comes back, and neither end is held for two frames: 235
    // steps up and 235 down, so the cycle repeats after 470 frames.
    EXPECT_EQ(run.view().colour, 235);
    run.Frames(235);
    EXPECT_EQ(run.view().colour, 0);
    run.Frame();
    EXPECT_EQ(run.view().colour, 1);
}

TEST(BezierModule, ClosedGateDrawsNothing) {
    BezierRun run(160, 120);
    run.Set(kSlotDrawStart, 20).Set(kSlotDrawStop, 80).Start();
    run.ctx.force_extreme = 1;  // the level is 100, outside 20..80
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run.Frame(), kNotDrawn);
    EXPECT_EQ(run.Lit(), 0);
    EXPECT_EQ(run.view().colour, 0);
    run.ctx.force_extreme = 0;
    run.Set(kSlotDrawStart, 80).Set(kSlotDrawStop, 20);  // wrapped window: open at 100
    run.ctx.force_extreme = 1;
    EXPECT_EQ(run.Frame(), 0);
    EXPECT_GT(run.Lit(), 0);
}

TEST(BezierModule, LiveControlsMoveEveryFrameAndGoIntoTheRing) {
    BezierRun run(320, 240);
    run.m->controls[kBezierSlotWidth].source = kSourceFastOscillate;
    run.m->controls[kBezierSlotWidth].range_lo = 2;
    run.m->controls[kBezierSlotWidth].range_hi = 40;
    run.Set(kBezierSlotTrailLength, 5).Start();
    std::vector<int32_t> widths;
    for (int f = 0; f < 40; ++f) {
        // Read before the frame, because drawing stores a record in this slot and then moves on to
        // the next.
        const int32_t slot = run.view().ring.write_slot;
        run.Frame();
        widths.push_back(run.view().parameters.width);
        ASSERT_EQ(run.view().ring.write_slot, slot + 1);  // the last stored record is slot's
        // When this frame is erased later, it must be drawn over at the width it had now. The
        // record therefore has to hold the oscillating value of this frame, not the value at
        // erasing time.
        EXPECT_EQ(run.view().ring.last_stored.width, widths.back());
        EXPECT_GE(widths.back(), 2);
        EXPECT_LE(widths.back(), 40);
    }
    EXPECT_GT(*std::max_element(widths.begin(), widths.end()) - *std::min_element(widths.begin(), widths.end()), 20);
    // Tile Type is read only at initialization, whatever its source.
    EXPECT_EQ(run.view().parameters.tile_type, 0);
}

TEST(BezierModule, RandomControlsAreDrawnAgainAtEachRestart) {
    BezierRun run(320, 240);
    run.m->controls[kBezierSlotBeziers].source = kSourceRandom;
    run.Set(kSlotDuration, 1).Start();
    std::vector<int32_t> counts{run.view().curve_count};
    for (int f = 0; f < 1000; ++f) {
        // A changed end time gives a restart away. A frame without one leaves it alone, so each
        // draw of the random control is counted once.
        const Tick end = run.view().end_time;
        run.Frame();
        if (run.view().end_time != end) counts.push_back(run.view().curve_count);
    }
    ASSERT_GE(counts.size(), 10u);
    EXPECT_GT(*std::max_element(counts.begin(), counts.end()), *std::min_element(counts.begin(), counts.end()));
}

TEST(BezierModule, TinyAndAbsurdFramesAndValuesDoNotBreak) {
    struct Case {
        int32_t w, h;
    } sizes[] = {{1, 1}, {6, 4}, {9, 300}, {2, 2}};
    for (const Case& s : sizes) {
        BezierRun run(s.w, s.h);
        run.Set(kBezierSlotBeziers, 20).Set(kSlotSymmetry, 32).Set(kSlotXTiling, 20).Set(kSlotYTiling, 20);
        run.Set(kBezierSlotWidth, 200).Set(kBezierSlotTrailLength, 1).Set(kSlotClipTiles, 1).Start();
        for (int i = 0; i < run.view().point_count; ++i) {
            // |W - 10| + 1 start values from 5.
            EXPECT_GE(run.view().points[i].x, 5);
            // A frame 1 wide gives starts from 5 to 14 and one 9 wide gives 5 or 6. On frames this
            // small a point may thus start outside the picture, and drawing has to cope with that.
            EXPECT_LE(run.view().points[i].x, 5 + std::abs(s.w - 10));
        }
        run.Frames(2);
    }
    // Values no loaded display can hold (the loader clamps) still do no harm.
    BezierRun run(200, 100);
    run.Set(kBezierSlotBeziers, 5000).Set(kBezierSlotTrailLength, -9).Set(kSlotSymmetry, -4);
    run.Set(kSlotXTiling, 0).Set(kSlotYTiling, 1 << 30).Set(kSlotDuration, -1).Start();
    EXPECT_EQ(run.view().curve_count, kBezierMaxCurves);
    run.Frames(10);
}

TEST(BezierModule, WithoutStateOrSurfaceNothingBreaks) {
    BezierRun run(100, 100);
    EXPECT_EQ(run.m->ops.draw(run.m), 0);  // never allocated
    EXPECT_EQ(run.m->ops.free(run.m), 0);
    run.m->surface = nullptr;  // a module copy tested without a frame
    run.Start();
    run.Frames(10);
    run.m->ops.allocate(run.m);  // a second allocate without free reuses the state
    run.m->ops.initialize(run.m);
    run.Frames(2);
}

TEST(BezierModule, SameSeedSamePictureOtherSeedAnother) {
    auto picture = [](uint32_t seed) {
        BezierRun run(320, 240, seed);
        run.Start();
        run.Frames(50);
        return run.Pixels();
    };
    EXPECT_EQ(picture(11), picture(11));
    EXPECT_NE(picture(11), picture(12));
}

// Pictures to look at: a smooth colour table shows the geometry and the colour cycling; the last
// one is coloured by the palette engine, ticked along with the frames as on screen.
TEST(BezierModule, Pictures) {
    struct Case {
        const char* file;
        int32_t beziers, symmetry, x_tiling, y_tiling, tile_type, width, trail;
        bool palette_engine;
    } cases[] = {
        {"bezier_default.png", 1, 10, 1, 1, 0, 12, 100, false},
        {"bezier_tiled_trail.png", 4, 6, 3, 2, 0, 8, 30, false},
        {"bezier_type4.png", 3, 1, 2, 2, 4, 20, 100, false},
        {"bezier_default_palette.png", 1, 10, 1, 1, 0, 12, 100, true},
    };
    for (const Case& c : cases) {
        BezierRun run(640, 400, 2024);
        PaletteSettings settings{};
        std::unique_ptr<PaletteObject> palette;
        if (c.palette_engine) {
            palette = CreatePaletteObject(run.ctx, settings, run.surface->colours(), run.surface->colour_version());
            StartPalette(*palette, run.clock.now());
        } else {
            for (int n = 0; n < kAnimatedIndexCount; ++n) {
                // One full turn over the 236 entries, so the last colour runs on smoothly into the
                // first. The phases 2.09 and 4.19 set the three channels a third of a turn apart,
                // and 127.5 + 127.5 * sin stays within 0 to 255. For n = 0 the bytes are 127, 238
                // and 17, from the top one down.
                const double t = n / 236.0 * 6.283;
                auto ch = [&](double ph) { return static_cast<uint32_t>(127.5 + 127.5 * std::sin(t + ph)); };
                run.surface->colours()[kFirstAnimatedEntry + n] = ch(0) << 16 | ch(2.09) << 8 | ch(4.19);
            }
        }
        run.Set(kBezierSlotBeziers, c.beziers).Set(kSlotSymmetry, c.symmetry).Set(kSlotXTiling, c.x_tiling);
        run.Set(kSlotYTiling, c.y_tiling).Set(kSlotTileType, c.tile_type).Set(kBezierSlotWidth, c.width);
        run.Set(kBezierSlotTrailLength, c.trail).Start();
        for (int f = 0; f < 300; ++f) {
            run.Frame();
            if (palette) PaletteStep(*palette, run.clock.now());
        }
        EXPECT_GT(run.Lit(), 640 * 400 / 10) << c.file;
        ASSERT_TRUE(WritePng(PictureFolder() + "/" + c.file, *run.surface));
        // The palette was made on the colour table of run.surface, so it is ended here while the
        // run still exists.
        if (palette) DestroyPaletteObject(palette);
    }
}

// ---- ShapePen drawing ------------------------------------------------------------------------

namespace {
struct PenRun {
    VirtualClock clock{0};
    EngineContext ctx{&clock};
    FrameSurface surface{200, 200};
    ShapePen pen{};

    PenRun(int32_t type, int32_t sides0, int32_t size0, int32_t spacing = 10) {
        ctx.random.seed(1);
        const int32_t sides[3] = {sides0, 3, 4};
        // Only the outer of the three levels is varied by the tests. The inner two stay fixed at
        // triangles of size 6 and squares of size 4.
        const int32_t size[3] = {size0, 6, 4};
        const float rate[3] = {0.5f, 0.2f, 0.1f};
        ShapePenInit(ctx, pen, &surface, sides, type, spacing, size, rate);
    }
    int Lit() const {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) n += surface.get_pixel(x, y) != 0;
        return n;
    }
    int Count(uint8_t entry) const {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) n += surface.get_pixel(x, y) == entry;
        return n;
    }
};
}  // namespace

TEST(ShapePenDrawing, FillsOutlinesLinesAndDots) {
    const Colour c = Colour::Index(50);
    struct Case {
        const char* what;
        int32_t type, sides0, size0;
        bool filled_centre;  // the pixel at the shape's centre carries the colour
    } cases[] = {
        {"type 1: filled in the colour", 1, 6, 30, true},
        {"type 0: filled, black outline", 0, 6, 30, true},
        {"type 2: outline only", 2, 6, 30, false},
        {"2 sides: a line whatever the fill", 1, 2, 30, true},
        {"1 side: a dot of the size", 1, 1, 9, true},
    };
    for (const Case& k : cases) {
        PenRun run(k.type, k.sides0, k.size0);
        ShapePenSelect(run.pen, c);
        ShapePenStamp(run.pen, 100, 100);
        ShapePenRelease(run.pen);
        EXPECT_GT(run.Count(c.entry), 0) << k.what;
        EXPECT_EQ(run.surface.get_pixel(100, 100) == c.entry, k.filled_centre) << k.what;
        if (k.type == 2 || k.sides0 == 2) {
            // The size is the distance from the centre to a vertex. A hexagon of 30 has an outline
            // of about 6 * 30 = 180 pixels and the two-sided line is about 60 long, so 400 leaves
            // room for thickness but not for a fill.
            EXPECT_LT(run.Count(c.entry), 400) << k.what;
        }
        if (k.type == 1 && k.sides0 == 6) {
            // A filled hexagon of size 30 covers about 2.6 * 30 * 30 = 2340 pixels, so 1500 is out
            // of reach for an outline.
            EXPECT_GT(run.Count(c.entry), 1500) << k.what;
        }
    }
}

TEST(ShapePenDrawing, LinesStampAlongAndRestoreThePen) {
    PenRun run(2, 4, 5, 9);
    // A copy from before the line: the pen may turn while it stamps along, but afterwards phase,
    // rate and counter must read as they did.
    const ShapePen before = run.pen;
    ShapePenSelect(run.pen, Colour::Index(9));
    ShapePenLine(run.pen, 20, 100, 180, 100);
    EXPECT_EQ(run.pen.phase[0], before.phase[0]);
    EXPECT_EQ(run.pen.rate[1], before.rate[1]);
    EXPECT_EQ(run.pen.counter, before.counter);
    // A shape every 10 pixels from x = 180 down to x = 30: at 180, 170, ..., 30.
    int columns_with_shape = 0;
    for (int x = 0; x < 200; ++x) {
        bool lit = false;
        for (int y = 90; y <= 110; ++y) lit |= run.surface.get_pixel(x, y) != 0;
        columns_with_shape += lit;
    }
    // From 180 down to 30 there are 16 shapes. A square of size 5 spans 7 to 10 pixels depending
    // on its turn, so they light well over 100 columns in total but need not touch one another.
    EXPECT_GT(columns_with_shape, 100);
    EXPECT_EQ(run.surface.get_pixel(5, 100), 0);
    // Identical ends still draw.
    PenRun same(1, 5, 6);
    ShapePenSelect(same.pen, Colour::Index(9));
    ShapePenLine(same.pen, 50, 50, 50, 50);
    EXPECT_GT(same.Lit(), 0);
    // Ends thrown absurdly far neither hang nor draw.
    PenRun far(1, 5, 6, 0);
    ShapePenSelect(far.pen, Colour::Index(9));
    ShapePenLine(far.pen, -2000000000, 5, 2000000000, 5);
    EXPECT_EQ(far.Lit(), 0);
}

TEST(ShapePenDrawing, NestedLevelsPlaceShapesAtVertices) {
    // Type 12 (depth 1, own levels): level 0 is a square of size 40 placing triangles of size 6.
    PenRun run(12, 4, 40);
    // Phase 0 turns the square so that its vertices lie straight above, below, left and right of
    // the centre, at the four points listed below.
    run.pen.phase[0] = 0.0f;
    ShapePenSelect(run.pen, Colour::Index(3));
    ShapePenStamp(run.pen, 100, 100);
    EXPECT_EQ(run.surface.get_pixel(100, 100), 0);  // nothing of level 0 itself
    for (const Point v : {Point{100, 140}, Point{140, 100}, Point{100, 60}, Point{60, 100}}) {
        int near = 0;
        for (int dy = -7; dy <= 7; ++dy)
            for (int dx = -7; dx <= 7; ++dx) near += run.surface.get_pixel(v.x + dx, v.y + dy) != 0;
        // The 15 x 15 window holds a whole triangle of size 6, whose area is about 47 pixels. More
        // than 10 lit ones show a shape there without fixing its turn or its exact edge.
        EXPECT_GT(near, 10) << v.x << "," << v.y;
    }
}

TEST(ShapePenSetUp, SidesStayWithinTheLimitsOfTheSidesControls) {
    // A stamp draws up to sides^3 shapes: a damaged side count must not stall the frame.
    VirtualClock clock{0};
    EngineContext ctx{&clock};
    FrameSurface surface{64, 64};
    struct Case {
        int32_t given[3];
        int32_t type;
        uint8_t want[3];
    } cases[] = {
        {{4, 7, 10}, 17, {4, 7, 10}},
        {{0, 11, 300}, 17, {1, 10, 10}},
        {{-5, 2, 3}, 17, {1, 2, 3}},
        {{255, 1, 1}, 6, {10, 10, 10}},  // types below 9 repeat the outer count
    };
    for (const Case& c : cases) {
        ShapePen pen{};
        const int32_t size[3] = {10, 5, 2};
        const float rate[3] = {0.1f, 0.1f, 0.1f};
        // Each count is brought into 1 to 10, so a stamp draws at most 10 * 10 * 10 = 1000 shapes.
        // Counts of 300 on all levels would ask for 27 million. The line drawn afterwards makes a
        // pen that kept a wild count show up as a stall.
        ShapePenInit(ctx, pen, &surface, c.given, c.type, 3, size, rate);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pen.sides[k], c.want[k]) << c.given[k];
        ShapePenSelect(pen, Colour::Index(5));
        ShapePenLine(pen, 10, 10, 50, 40);
        ShapePenRelease(pen);
    }
}

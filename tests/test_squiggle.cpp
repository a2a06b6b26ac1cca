// The Squiggle module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/surface_png.h"
#include "lineart2_robust.h"
#include "modules/squiggle.h"

using namespace mandra;
using module_rig::Rig;

namespace {

// Being a namespace-scope object, it is constructed before gtest starts the first test and stays
// alive until the program ends.
const module_rig::PrivateHome g_private_home;

// Reports the module's state as of this call. A frame changes the angles, the ring and the end
// time, so the tests below call it again after each frame and save an earlier value only to
// compare against it.
SquiggleView ViewOf(Rig& r) { return r.View(InspectSquiggle); }

}  // namespace

TEST(SquiggleModule, ControlTable) {
    Rig run(kTypeSquiggle, 320, 200);
    // Slot numbers have gaps (13, 16 and 19 to 29 are absent), so each row names its slot instead
    // of relying on its position. The default of 40 points also matters further down, where the
    // restart test reads exactly that many points without setting the control.
    const module_rig::ControlRow rows[] = {
        {0, "Points", 2, 400, 40, 0, 0},        {1, "Lathe X", 2, 100, 9, 0, 1},
        {2, "Lathe Y", 2, 100, 25, 0, 2},       {3, "Lathe Z", 2, 100, 22, 0, 3},
        {4, "Radius", 0, 100, 90, 0, 4},        {5, "Rotate X", 0, 500, 32, 1, 5},
        {6, "Rotate Y", 0, 500, 27, 1, 6},      {7, "Rotate Z", 0, 500, 16, 1, 7},
        {8, "Duration", 1, 1000, 30, 0, 16},    {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 1, 1, 10},      {11, "Y Tiling", 1, 20, 1, 1, 11},
        {12, "Tile Type", 0, 5, 0, 0, 12},      {14, "Symmetry", 1, 20, 3, 1, 14},
        {15, "Sweep", 1, 360, 360, 1, -1},      {17, "Width", 1, 50, 1, 0, 15},
        {18, "Trail Length", 1, 100, 100, 0, 8}, {30, "Draw Start", 0, 100, 0, 0, -1},
        {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(SquiggleModule, InitializeBuildsALissajousCurveAndTheCamera) {
    struct Case {
        // The cases take the limits in turn: many points with a slow lathe, just two points with
        // the fastest, and radius 0, where rho is 0 and every coordinate has to be exactly 0.
        int32_t points, lathe, radius;
    } cases[] = {{40, 9, 90}, {400, 2, 100}, {2, 100, 50}, {100, 50, 0}};
    for (const Case& c : cases) {
        Rig run(kTypeSquiggle, 640, 480);
        run.Set(kSquiggleSlotPoints, c.points).Set(kSquiggleSlotLatheX, c.lathe).Set(kSquiggleSlotLatheY, c.lathe);
        run.Set(kSquiggleSlotLatheZ, c.lathe).Set(kSquiggleSlotRadius, c.radius).Set(kSquiggleSlotTrailLength, 9).Start();
        const SquiggleView st = ViewOf(run);
        EXPECT_EQ(st.n, c.points);
        EXPECT_EQ(st.centre.x, 320);
        EXPECT_EQ(st.projector.eye_z, -3000.0);
        EXPECT_EQ(st.projector.focal, 3000.0);
        EXPECT_EQ(st.projector.half_width, 320.0);
        // Trail Length 9 comes out as 27 frames, three for each unit of the control.
        EXPECT_EQ(st.ring.trail_frames, 27);
        EXPECT_EQ(st.record.angle_x, 0.0f);
        // Radius is a percentage of half the frame width: 90 on a 640-pixel frame gives 288.
        const double rho = 320.0 * c.radius / 100.0;
        // Each coordinate is a whole number within rho, and moves at most Lathe / N radians' worth
        // from one point to the next.
        const double step = rho * c.lathe / c.points + 1.0;
        for (int32_t i = 0; i < st.n; ++i) {
            for (double v : {st.curve[i].x, st.curve[i].y, st.curve[i].z}) {
                ASSERT_EQ(v, std::trunc(v));
                ASSERT_LE(std::abs(v), rho + 1e-9);
            }
            if (i == 0) continue;
            // The 1 added to step allows for truncation at both ends. With 40 points, lathe 9 and
            // radius 90 the limit is 288 * 9 / 40 + 1 = 65.8. The index i is printed because a
            // failure usually concerns a single joint of the curve.
            ASSERT_LE(std::abs(st.curve[i].x - st.curve[i - 1].x), step) << i;
            ASSERT_LE(std::abs(st.curve[i].z - st.curve[i - 1].z), step) << i;
        }
    }
}

TEST(SquiggleModule, TheCurveTumblesUnchangedUntilTheRestart) {
    Rig run(kTypeSquiggle, 320, 240);
    run.Set(kSlotDuration, 1).Set(kSquiggleSlotTrailLength, 4).Set(kSlotSymmetry, 2).Start();
    // Copies the curve as 120 consecutive coordinates. This needs Points at its default of 40 and
    // a point made of x, y and z with nothing between them.
    auto curve = [&] {
        const SquiggleView v = ViewOf(run);
        return std::vector<double>(&v.curve[0].x, &v.curve[0].x + 3 * 40);
    };
    const std::vector<double> first = curve();
    int restarts = 0;
    for (int f = 0; f < 200; ++f) {
        // Read before the frame is drawn, because a changed end time is the sign that this frame
        // restarted the module.
        const Tick end = ViewOf(run).end_time;
        run.Frame();
        const std::vector<double> now = curve();
        if (ViewOf(run).end_time == end) {
            // The comparison holds only up to the first restart; after that the stored curve is
            // out of date.
            if (restarts == 0) { ASSERT_EQ(now, first) << "frame " << f; }
            continue;
        }
        ++restarts;
        EXPECT_NE(now, first);
        EXPECT_EQ(run.Lit(), 0);  // the whole trail was erased before the new curve
        EXPECT_EQ(ViewOf(run).record.angle_x, 0.0f);
    }
    // Without a minimum count the loop could pass even if no restart took place.
    EXPECT_GE(restarts, 2);
}

TEST(SquiggleModule, AnglesGrowByTheRatesAndGoIntoTheRing) {
    Rig run(kTypeSquiggle, 320, 240);
    // Each unit of rate adds 1/3000 to the angle per frame: 300 gives 0.1 and 500 gives about
    // 0.1667, so after 20 frames x stands at 2.0 and z near 3.33. A rate of 0 must leave y at
    // exactly 0.
    run.Set(kSquiggleSlotRotateX, 300).Set(kSquiggleSlotRotateY, 0).Set(kSquiggleSlotRotateZ, 500);
    run.Set(kSquiggleSlotTrailLength, 2).Start();
    for (int f = 1; f <= 20; ++f) {
        // Taken before the frame, since drawing moves write_slot on. The check below also requires
        // that the slot does not wrap within these 20 frames.
        const int32_t slot = ViewOf(run).ring.write_slot;
        run.Frame();
        const SquiggleView st = ViewOf(run);
        EXPECT_NEAR(st.record.angle_x, f * 0.1f, 1e-4f);
        EXPECT_EQ(st.record.angle_y, 0.0f);
        EXPECT_NEAR(st.record.angle_z, f * 500 * 0.00033333333f, 1e-4f);
        ASSERT_EQ(st.ring.write_slot, slot + 1);  // the last stored record is slot's
        EXPECT_EQ(st.ring.last_stored.angle_x, st.record.angle_x);
    }
    // A live rate is evaluated with the range and scaled.
    Rig live(kTypeSquiggle, 320, 240);
    live.Drive(kSquiggleSlotRotateX, kSourceFastOscillate, 0, 500).Start();
    // Both start far outside the possible range, so the first frame replaces them.
    float lo = 1e9f, hi = -1e9f;
    for (int f = 0; f < 60; ++f) {
        live.Frame();
        lo = std::min(lo, ViewOf(live).rate_x);
        hi = std::max(hi, ViewOf(live).rate_x);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 500 * 0.00033333333f + 1e-6f);
    // A rate stuck at one value would satisfy both limits above; the spread proves that the source
    // really moves it.
    EXPECT_GT(hi - lo, 0.05f);
}

TEST(SquiggleModule, TrailAndFlush) {
    struct Case {
        const char* what;
        int32_t trail, width, symmetry, tiling, tile_type;
        bool black_after_free;
    } cases[] = {
        {"thin, one copy", 2, 1, 1, 1, 0, true},
        {"wide, three copies", 10, 9, 3, 1, 0, true},
        {"tiles mirrored", 5, 3, 2, 3, 0, true},
        {"tile type 4, widest", 30, 50, 1, 2, 4, true},
        {"top trail keeps everything", 100, 4, 3, 1, 0, false},
    };
    for (const Case& c : cases) {
        Rig run(kTypeSquiggle, 320, 240);
        run.Set(kSquiggleSlotTrailLength, c.trail).Set(kSquiggleSlotWidth, c.width).Set(kSlotSymmetry, c.symmetry);
        run.Set(kSlotXTiling, c.tiling).Set(kSlotYTiling, c.tiling).Set(kSlotTileType, c.tile_type);
        // Sweep differs from frame to frame, so erasing with the present value instead of the
        // recorded one would leave pixels behind.
        run.Drive(kSlotSweep, kSourceFastOscillate, 90, 360).Start();  // live values go into the ring too
        // 150 frames outlast the longest trail that is erased: at three frames per unit, Trail
        // Length 30 is 90 frames. Both the erasing during the run and the final one in free are
        // therefore exercised.
        run.Frames(150);
        // Something must be visible before free, or a black surface afterwards would prove
        // nothing.
        ASSERT_GT(run.Lit(), 0) << c.what;
        const std::vector<uint8_t> before = run.Pixels();
        run.m->ops.free(run.m);
        if (c.black_after_free) {
            EXPECT_EQ(run.Lit(), 0) << c.what;  // the eraser covered exactly what was drawn
        } else {
            EXPECT_EQ(run.Pixels(), before) << c.what;
        }
    }
}

TEST(SquiggleModule, SymmetryTurnsCopiesAboutTheCentre) {
    // Four copies over a full turn: the picture looks the same turned by a quarter (to the
    // pixels that the truncating rotation and the 6.283 turn move).
    Rig run(kTypeSquiggle, 400, 400);
    // Radius 60 limits the coordinates to 120 on a half width of 200, which leaves room around the
    // curve for the turned copies.
    run.Set(kSlotSymmetry, 4).Set(kSquiggleSlotRadius, 60).Start();
    run.Frames(3);
    // Accepts a lit pixel up to three pixels away in each direction, a 7 x 7 window, to absorb the
    // rounding of the turned copies.
    auto near_lit = [&](int32_t x, int32_t y) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (run.surface->get_pixel(x + dx, y + dy) != 0) return true;
        return false;
    };
    int lit = 0, unmatched = 0;
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 400; ++x) {
            if (run.surface->get_pixel(x, y) == 0) continue;
            ++lit;
            // A quarter turn about (200, 200): (x, y) -> (200 + (y - 200), 200 - (x - 200)).
            unmatched += !near_lit(y, 400 - x);
        }
    }
    ASSERT_GT(lit, 500);
    // Fewer than one lit pixel in fifty may lack a partner: with 1000 lit pixels, at most 19.
    EXPECT_LT(unmatched, lit / 50) << unmatched << " of " << lit;
}

TEST(SquiggleModule, DrawingIsAlwaysClippedToTheTile) {
    // Tile Type 1 with 2 x 1 tiles draws only tile (1, 0); a wide pen still leaves tile (0, 0) black.
    Rig run(kTypeSquiggle, 400, 200);
    run.Set(kSlotXTiling, 2).Set(kSlotTileType, 1).Set(kSquiggleSlotWidth, 50).Set(kSlotSymmetry, 1).Start();
    run.Frames(40);
    EXPECT_EQ(run.Lit(0, 200), 0);
    EXPECT_GT(run.Lit(200, 400), 1000);
}

TEST(SquiggleModule, ColourGateSeedAndMissingPieces) {
    Rig run(kTypeSquiggle, 64, 48);
    run.Start();
    // After 235 frames the colour has climbed to 235 and its step has turned to -1, so it runs
    // back down instead of jumping to the start.
    run.Frames(235);
    EXPECT_EQ(ViewOf(run).colour, 235);
    EXPECT_EQ(ViewOf(run).colour_step, -1);

    Rig gated(kTypeSquiggle, 64, 48);
    // Both limits lie above 100, the highest value the table allows, so the gate stays shut and
    // the frame must report kNotDrawn.
    gated.Set(kSlotDrawStart, 101).Set(kSlotDrawStop, 101).Start();
    EXPECT_EQ(gated.Frame(), kNotDrawn);
    EXPECT_EQ(gated.Lit(), 0);

    // A fresh rig for each call makes the seed the only difference between two pictures.
    auto picture = [](uint32_t seed) {
        Rig r(kTypeSquiggle, 320, 240, seed);
        r.Start();
        r.Frames(30);
        return r.Pixels();
    };
    EXPECT_EQ(picture(11), picture(11));
    EXPECT_NE(picture(11), picture(12));

    Rig bare(kTypeSquiggle, 100, 100);
    EXPECT_EQ(bare.m->ops.draw(bare.m), 0);  // never allocated
    EXPECT_EQ(bare.m->ops.free(bare.m), 0);
    // With no surface the frames must still run. The short trail expires within the ten frames, so
    // erasing is tried without a surface as well as drawing.
    bare.m->surface = nullptr;
    bare.Set(kSquiggleSlotTrailLength, 1).Start();
    bare.Frames(10);
    bare.m->ops.allocate(bare.m);  // a second allocate without free reuses the state
    bare.m->ops.initialize(bare.m);
    bare.Frames(2);
}

TEST(SquiggleModule, SurvivesExtremesOnLargeAndTinyFrames) {
    using module_rig::Setting;
    // 400 points x 20 copies x 400 tiles of a 50-pixel pen at once is measured by bench_lineart2.
    for (int32_t w : {1920, 64, 7}) {
        const int32_t h = w == 1920 ? 1080 : (w == 64 ? 48 : 5);
        for (Setting e : {Setting::Lower, Setting::UpperSingly, Setting::Random}) {
            module_rig::Survive(kTypeSquiggle, w, h, e, 200, {kSlotSymmetry, kSlotXTiling, kSlotYTiling});
        }
    }
    // With every control at its upper limit one frame has 400 * 20 * 400 = 3.2 million point
    // positions to handle, hence the small frame and only three repeats.
    module_rig::Survive(kTypeSquiggle, 64, 48, Setting::Upper, 3);
    // Values no loaded display can hold (the loader clamps) still do no harm.
    Rig run(kTypeSquiggle, 200, 100);
    // Each value lies outside its control's range. A tiling of 0 would be a zero divisor if used
    // as it stands, and 5000 points must be cut to kSquiggleMaxPoints before the curve is built.
    run.Set(kSquiggleSlotPoints, 5000).Set(kSquiggleSlotTrailLength, -9).Set(kSlotSymmetry, -4);
    run.Set(kSlotXTiling, 0).Set(kSlotYTiling, 1 << 30).Set(kSlotDuration, -1).Set(kSquiggleSlotRadius, 1 << 20).Start();
    EXPECT_EQ(ViewOf(run).n, kSquiggleMaxPoints);
    run.Frames(10);
}

// Pictures to look at, on a smooth colour table.
TEST(SquiggleModule, Pictures) {
    struct Case {
        const char* file;
        int32_t points, symmetry, width, tiling, tile_type, trail, frames;
    } cases[] = {
        {"squiggle_default.png", 40, 3, 1, 1, 0, 100, 300},
        {"squiggle_curve_alone.png", 200, 1, 2, 1, 0, 1, 100},
        {"squiggle_wide_trail.png", 120, 1, 6, 1, 0, 10, 200},
        {"squiggle_tiled_symmetry.png", 60, 5, 2, 2, 0, 20, 200},
        {"squiggle_type5_tiles.png", 80, 2, 3, 3, 5, 100, 120},
    };
    for (const Case& c : cases) {
        // The fixed seed keeps the pictures comparable from one run to the next.
        Rig run(kTypeSquiggle, 640, 400, 2024);
        run.Rainbow();
        run.Set(kSquiggleSlotPoints, c.points).Set(kSlotSymmetry, c.symmetry).Set(kSquiggleSlotWidth, c.width);
        run.Set(kSlotXTiling, c.tiling).Set(kSlotYTiling, c.tiling).Set(kSlotTileType, c.tile_type);
        run.Set(kSquiggleSlotTrailLength, c.trail).Start();
        run.Frames(c.frames);
        // At least two percent of the frame, more than 5120 pixels, must be lit, so an empty
        // picture fails instead of being written unnoticed.
        EXPECT_GT(run.Lit(), 640 * 400 / 50) << c.file;
        ASSERT_TRUE(WritePng(module_rig::PictureFolder() + "/" + c.file, *run.surface));
    }
}

// The Vortex module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/surface_png.h"
#include "lineart2_robust.h"
#include "modules/vortex.h"

using namespace mandra;
using module_rig::Rig;

namespace {

// Checks the Vortex module from its control table up to whole pictures. Tests set controls on a
// rig, call Start, step frames, and then read either the module's state through ViewOf or the
// pixels through the rig. Start already takes one step, so a test that counts steps has to add it
// to its frames. The rig's random numbers are seeded, which is what lets runs be compared pixel by
// pixel.
const module_rig::PrivateHome g_private_home;

VortexView ViewOf(Rig& r) { return r.View(InspectVortex); }

double DistanceFromCentre(const VortexView& st, int32_t i) {
    return std::hypot(st.vertices[i].x - st.cx, st.vertices[i].y - st.cy);
}

}  // namespace

TEST(VortexModule, ControlTable) {
    Rig run(kTypeVortex, 320, 200);
    // Each row gives slot, name, lowest, highest and starting value before two further columns.
    // Other tests lean on the starting values: Type starts at 1, which is why the centring test
    // expects VortexColourNumber(1, i, 8) without setting a type.
    const module_rig::ControlRow rows[] = {
        {0, "Vertices", 2, 500, 60, 0, 0},        {1, "Spasticity", 1, 300, 300, 1, 1},
        {2, "Amplitude", 1, 200, 20, 1, 2},       {3, "Reverses", 1, 100, 100, 0, -1},
        {4, "Type", 0, 5, 1, 0, 4},               {5, "Collapse Rate", 1, 50, 5, 1, 5},
        {6, "Radius Flux", 0, 100, 34, 1, 6},     {7, "Flux Amplitude", 0, 400, 0, 1, 7},
        {8, "Duration", 0, 1000, 20, 0, 3},       {9, "Strength", -10, 10, 1, 0, 9},
        {10, "X Tiling", 1, 20, 1, 1, 10},        {11, "Y Tiling", 1, 20, 1, 1, 11},
        {12, "Tile Type", 0, 5, 0, 0, 12},        {13, "Clip Tiles", 0, 1, 1, 0, -1},
        {14, "Sides", 1, 20, 1, 1, -1},           {15, "Checker", 0, 1, 0, 0, -1},
        {17, "X Center", 0, 100, 50, 1, -1},      {18, "Y Center", 0, 100, 50, 1, -1},
        {30, "Draw Start", 0, 100, 0, 0, -1},     {31, "Draw Stop", 0, 100, 100, 0, -1},
    };
    module_rig::ExpectControlTable(*run.m, rows);
}

TEST(VortexModule, ColourNumbersByType) {
    // The expected numbers wrap at 236. Type 0 gives 300 - 236 = 64, type 3 squares an odd index,
    // 17 * 17 - 236 = 53, and type 5 doubles the index, 2 * 121 - 236 = 6. Type 1 counts odd
    // indices back from n, 60 - 7 = 53, and leaves even ones alone.
    struct Case {
        int32_t type, i, n, number;
    } cases[] = {
        {0, 7, 60, 7},   {1, 7, 60, 53},  {1, 8, 60, 8},   {2, 7, 60, 27},  {2, 235, 300, 19},
        {3, 7, 60, 49},  {3, 17, 60, 53}, {3, 16, 60, 16}, {4, 7, 60, 3},   {5, 7, 60, 14},
        {5, 121, 300, 6}, {0, 300, 400, 64}, {1, 1, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VortexColourNumber(c.type, c.i, c.n), c.number) << "type " << c.type << " i " << c.i;
    }
}

TEST(VortexModule, InitializeCentresTheRingAndReachesTheFarthestCorner) {
    // Centres are percentages of the frame, and the radius is the distance to the farthest corner.
    // For 25 and 100 the centre is (160, 480) and the farthest corner is the top right one, 480
    // away on both axes, hence hypot(480, 480).
    struct Case {
        int32_t x_center, y_center, cx, cy;
        double radius;
    } cases[] = {
        {50, 50, 320, 240, 400.0}, {0, 0, 0, 0, 800.0}, {25, 100, 160, 480, std::hypot(480.0, 480.0)},
    };
    for (const Case& c : cases) {
        Rig run(kTypeVortex, 640, 480);
        run.Set(kVortexSlotXCenter, c.x_center).Set(kVortexSlotYCenter, c.y_center).Set(kVortexSlotVertices, 8);
        run.Set(kVortexSlotCollapseRate, 3).Start();
        const VortexView st = ViewOf(run);
        EXPECT_EQ(st.cx, c.cx);
        EXPECT_EQ(st.cy, c.cy);
        // One step was taken: radius minus the collapse (3 plus a random part below 1).
        EXPECT_NEAR(st.radius, c.radius - 3.5, 0.51) << c.x_center << "," << c.y_center;
        EXPECT_TRUE(st.alive);
        EXPECT_EQ(st.colour_offset, 1);
        EXPECT_EQ(st.strip_counter, 0);
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(st.vertices[i].prev_x, c.cx);
            EXPECT_EQ(st.vertices[i].prev_y, c.cy);
            EXPECT_EQ(st.vertices[i].colour, VortexColourNumber(1, i, 8));
        }
        // Vertex 7 starts at angle 0, each earlier one 2 pi / 8 further (plus the first turn).
        EXPECT_NEAR(st.vertices[0].angle - st.vertices[7].angle, 7 * 6.283184 / 8, 1e-4);
    }
}

TEST(VortexModule, FluxAmplitudeZeroKeepsARoundRingThatShrinks) {
    Rig run(kTypeVortex, 640, 480);
    run.Set(kVortexSlotFluxAmplitude, 0).Set(kVortexSlotVertices, 90).Start();
    double last = 1e9;
    // The radius starts at 400 and loses less than 6 a step at the default Collapse Rate of 5.
    // Start and 60 frames make 61 steps, leaving more than 400 - 366 = 34, so the ring is still
    // shrinking. Many more frames would bring it to the centre, where the strict comparison with
    // last fails.
    for (int f = 0; f < 60; ++f) {
        run.Frame();
        const VortexView st = ViewOf(run);
        const double r0 = DistanceFromCentre(st, 0);
        for (int32_t i = 1; i < st.n; ++i) ASSERT_NEAR(DistanceFromCentre(st, i), r0, 2.5) << "frame " << f;
        ASSERT_LT(r0, last);
        last = r0;
    }
    // A ripple makes it uneven.
    Rig rippled(kTypeVortex, 640, 480);
    rippled.Set(kVortexSlotFluxAmplitude, 100).Set(kVortexSlotRadiusFlux, 20).Start();
    rippled.Frame();
    const VortexView st = ViewOf(rippled);
    double lo = 1e9, hi = 0;
    for (int32_t i = 0; i < st.n; ++i) lo = std::min(lo, DistanceFromCentre(st, i)), hi = std::max(hi, DistanceFromCentre(st, i));
    EXPECT_GT(hi - lo, 100.0);
}

TEST(VortexModule, SidesStraightenTheRingBetweenCorners) {
    Rig run(kTypeVortex, 800, 600);
    run.Set(kVortexSlotSides, 4).Set(kVortexSlotVertices, 60).Start();
    run.Frames(5);
    const VortexView st = ViewOf(run);
    // 60 vertices over 4 sides put a corner every 15. The last one is 59 because there is no
    // vertex 60, so the fourth edge is one vertex shorter.
    const int corners[] = {0, 15, 30, 45, 59};
    for (int g = 0; g < 4; ++g) {
        const VortexVertex& a = st.vertices[corners[g]];
        const VortexVertex& b = st.vertices[corners[g + 1]];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        ASSERT_GT(len, 10.0);
        for (int j = corners[g] + 1; j < corners[g + 1]; ++j) {
            const VortexVertex& v = st.vertices[j];
            // The cross product of the edge and the vertex offset, divided by the edge length, is
            // the distance in pixels from the vertex to the line.
            const double off = std::abs((b.x - a.x) * (v.y - a.y) - (b.y - a.y) * (v.x - a.x)) / len;
            EXPECT_LT(off, 1.5) << "vertex " << j << " is off the edge " << corners[g] << "-" << corners[g + 1];
        }
    }
    // The corners stay on the round ring; only vertex 59 to 0 closes the figure, as one strip.
    EXPECT_NEAR(DistanceFromCentre(st, 15), DistanceFromCentre(st, 30), 2.5);
    // Sides beyond the vertex count leaves the ring round.
    Rig many(kTypeVortex, 800, 600);
    many.Set(kVortexSlotSides, 20).Set(kVortexSlotVertices, 5).Set(kVortexSlotFluxAmplitude, 0).Start();
    many.Frames(3);
    const VortexView ms = ViewOf(many);
    for (int32_t i = 1; i < 5; ++i) EXPECT_NEAR(DistanceFromCentre(ms, i), DistanceFromCentre(ms, 0), 2.5);
}

TEST(VortexModule, ReversesFlipsTheColourDirection) {
    // After the first flip another follows every Reverses frames, so the count is 29 / Reverses
    // rounded down: 29 for 1, 9 for 3, 2 for 10 and 0 for 100.
    struct Case {
        int32_t reverses;
        int flips_in_30_frames;
    } cases[] = {{100, 0}, {1, 29}, {3, 9}, {10, 2}};  // the first flip comes at frame Reverses + 1
    for (const Case& c : cases) {
        Rig run(kTypeVortex, 320, 240);
        // At rate 1 the ring loses less than 2 a step from a radius of 200, so it stays well clear
        // of the centre for all 31 steps and no restart disturbs the counts.
        run.Set(kVortexSlotReverses, c.reverses).Set(kVortexSlotCollapseRate, 1).Start();
        int flips = 0;
        bool last = ViewOf(run).reversed;
        for (int f = 0; f < 30; ++f) {
            run.Frame();
            flips += ViewOf(run).reversed != last;
            last = ViewOf(run).reversed;
        }
        EXPECT_EQ(flips, c.flips_in_30_frames) << "reverses " << c.reverses;
        // One step from Start plus 30 frames: the offset keeps counting up whichever way the
        // colours run.
        EXPECT_EQ(ViewOf(run).colour_offset, 31);
    }
}

TEST(VortexModule, StripColoursCreepRoundTheRing) {
    // Two vertices: strip 1 runs from vertex 0 to 1, strip 2 back from 1 to 0; on the first frame
    // they are painted (100000 - colour number - 1) mod 236, one at a time, with Type 0.
    Rig run(kTypeVortex, 200, 200);
    run.Set(kVortexSlotVertices, 2).Set(kVortexSlotType, 0).Set(kVortexSlotCollapseRate, 30).Start();
    run.Frame();
    std::vector<int> seen(256, 0);
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 200; ++x) seen[run.surface->get_pixel(x, y)]++;
    // 99999 % 236 is 171 and 99998 % 236 is 170, so the two strips get neighbouring entries. The
    // final 1 equals the colour_offset a module holds after Start.
    const int first = kFirstAnimatedEntry + (100000 - 0 - 1) % 236;
    const int second = kFirstAnimatedEntry + (100000 - 1 - 1) % 236;
    EXPECT_GT(seen[first] + seen[second], 0);
    for (int e = 1; e < 256; ++e) {
        if (e != first && e != second) { EXPECT_EQ(seen[e], 0) << "entry " << e; }
    }
}

TEST(VortexModule, CheckerPaintsEveryOtherStripAlternatingByFrame) {
    auto lit_after = [](int32_t checker, int frames, std::vector<uint8_t>* pixels) {
        // The fixed seed gives every run the same random numbers, so the images can be compared
        // index by index.
        Rig run(kTypeVortex, 320, 240, 3);
        run.Set(kVortexSlotChecker, checker).Set(kVortexSlotVertices, 24).Set(kVortexSlotCollapseRate, 40).Start();
        run.Frames(frames);
        *pixels = run.Pixels();
        return run.Lit();
    };
    std::vector<uint8_t> full, odd, even;
    const int all = lit_after(0, 1, &full);
    const int half = lit_after(1, 1, &odd);
    ASSERT_GT(all, 1000);
    EXPECT_GT(half, all / 4);
    EXPECT_LT(half, all * 3 / 4);
    for (size_t p = 0; p < full.size(); ++p) {
        if (odd[p] != 0) { ASSERT_NE(full[p], 0) << "checker painted outside the band"; }
    }
    // The second frame paints the strips the first one left out, further in.
    lit_after(1, 2, &even);
    int new_pixels = 0;
    // Frames add to the same surface, so even also holds the first frame's strips. Leaving out
    // pixels set in odd counts only what the second frame added.
    for (size_t p = 0; p < even.size(); ++p) new_pixels += even[p] != 0 && odd[p] == 0;
    EXPECT_GT(new_pixels, half / 4);
}

TEST(VortexModule, RestartsDurationSecondsAfterTheCollapse) {
    struct Case {
        int32_t duration;
    } cases[] = {{0}, {1}, {3}};
    for (const Case& c : cases) {
        Rig run(kTypeVortex, 160, 120);
        run.Set(kSlotDuration, c.duration).Set(kVortexSlotCollapseRate, 20).Start();
        int f = 0;
        while (ViewOf(run).alive && f < 100) run.Frame(), ++f;
        ASSERT_FALSE(ViewOf(run).alive);
        // The frame that found every vertex at the centre was still painted, and set the wait.
        EXPECT_EQ(ViewOf(run).end_time, run.clock.now() + static_cast<Tick>(c.duration) * 1000) << c.duration;
        const std::vector<uint8_t> settled = run.Pixels();
        int frames_waited = 0;
        while (!ViewOf(run).alive && frames_waited < 400) {
            run.Frame();
            ++frames_waited;
            ASSERT_EQ(run.Pixels(), settled);  // nothing is painted while it waits, nor when it restarts
        }
        EXPECT_TRUE(ViewOf(run).alive) << c.duration;
        // A frame is 16 ms. For one second, 62 frames reach 992 and the 63rd, at 1008, passes the
        // end: 1000 / 16 + 1 = 63. With a duration of 0 the very next frame restarts.
        EXPECT_EQ(frames_waited, c.duration * 1000 / 16 + 1) << c.duration;
    }
}

TEST(VortexModule, VerticesChangeAtTheNextRestart) {
    Rig run(kTypeVortex, 160, 120);
    run.Set(kSlotDuration, 0).Set(kVortexSlotCollapseRate, 50).Set(kVortexSlotVertices, 10).Start();
    // Written straight into the running module: the vertex count is taken up at a restart, so n
    // holds at 10 until then. From a radius of 100 at 50 or more a step, 20 frames are ample.
    run.m->controls[kVortexSlotVertices].value = 300;
    run.Frame();
    EXPECT_EQ(ViewOf(run).n, 10);
    for (int f = 0; f < 20; ++f) run.Frame();
    EXPECT_EQ(ViewOf(run).n, 300);
}

TEST(VortexModule, LiveControlsMoveTheRing) {
    Rig run(kTypeVortex, 400, 300);
    run.Drive(kVortexSlotXCenter, kSourceFastOscillate, 0, 100).Drive(kVortexSlotCollapseRate, kSourceFastOscillate, 1, 50);
    run.Drive(kVortexSlotSides, kSourceFastOscillate, 1, 20).Set(kVortexSlotCollapseRate, 1).Start();
    std::vector<int32_t> centres;
    for (int f = 0; f < 40 && ViewOf(run).alive; ++f) {
        run.Frame();
        const VortexView st = ViewOf(run);
        centres.push_back(st.cx);
        EXPECT_GE(st.collapse, 1.0f);
        EXPECT_LE(st.collapse, 50.0f);
        EXPECT_GE(st.sides, 1);
        EXPECT_LE(st.sides, 20);
    }
    EXPECT_GT(*std::max_element(centres.begin(), centres.end()) - *std::min_element(centres.begin(), centres.end()), 100);
}

TEST(VortexModule, ClipTilesKeepsStripsInTheirTile) {
    // With one tile of two drawn (Tile Type 1, 2 x 1) and clipping on, tile (0, 0) stays black.
    Rig run(kTypeVortex, 400, 200);
    // The large ripple pushes vertices outwards past the tile edge at x 200, where clipping has to
    // hold the strips back. The second check below shows that the drawn tile was not simply blank
    // too.
    run.Set(kSlotXTiling, 2).Set(kSlotTileType, 1).Set(kSlotClipTiles, 1).Set(kVortexSlotFluxAmplitude, 300).Start();
    run.Frames(40);
    EXPECT_EQ(run.Lit(0, 200), 0);
    EXPECT_GT(run.Lit(200, 400), 1000);
}

TEST(VortexModule, ColourGateSeedAndMissingPieces) {
    Rig gated(kTypeVortex, 64, 48);
    // 101 lies beyond the 0 to 100 range of both controls, so the gate stays shut.
    gated.Set(kSlotDrawStart, 101).Set(kSlotDrawStop, 101).Start();
    EXPECT_EQ(gated.Frame(), kNotDrawn);
    EXPECT_EQ(gated.Lit(), 0);

    auto picture = [](uint32_t seed) {
        Rig run(kTypeVortex, 320, 240, seed);
        run.Set(kVortexSlotFluxAmplitude, 50).Start();
        run.Frames(30);
        return run.Pixels();
    };
    EXPECT_EQ(picture(11), picture(11));
    EXPECT_NE(picture(11), picture(12));

    Rig run(kTypeVortex, 100, 100);
    EXPECT_EQ(run.m->ops.draw(run.m), 0);  // never allocated
    EXPECT_EQ(run.m->ops.free(run.m), 0);
    // The surface is removed before Start, so allocating, stepping and restarting all run without
    // one. There is no check beyond getting through.
    run.m->surface = nullptr;
    run.Start();
    run.Frames(10);
    run.m->ops.allocate(run.m);  // a second allocate without free reuses the state
    run.m->ops.initialize(run.m);
    run.Frames(2);
}

TEST(VortexModule, SurvivesExtremesOnLargeAndTinyFrames) {
    using module_rig::Setting;
    for (int32_t w : {1920, 64, 7}) {
        const int32_t h = w == 1920 ? 1080 : (w == 64 ? 48 : 5);
        for (Setting e : {Setting::Lower, Setting::Upper, Setting::Random}) module_rig::Survive(kTypeVortex, w, h, e, 200);
    }
    // Values no loaded display can hold (the loader clamps) still do no harm.
    Rig run(kTypeVortex, 200, 100);
    // These values reach the module unclamped, so it has to limit them itself. The vertex count is
    // the one checked here; the others only have to get through ten frames.
    run.Set(kVortexSlotVertices, 5000).Set(kVortexSlotSides, -3).Set(kVortexSlotType, 99).Set(kSlotXTiling, 0);
    run.Set(kSlotYTiling, 1 << 30).Set(kSlotDuration, -1).Set(kVortexSlotXCenter, 1 << 28).Start();
    EXPECT_EQ(ViewOf(run).n, kVortexMaxVertices);
    run.Frames(10);
}

// Pictures to look at, on a smooth colour table.
TEST(VortexModule, Pictures) {
    struct Case {
        const char* file;
        int32_t vertices, type, flux, flux_amplitude, sides, tiling, tile_type, checker, x_center, frames;
    } cases[] = {
        {"vortex_default.png", 60, 1, 34, 0, 1, 1, 0, 0, 50, 300},
        {"vortex_ripple_tiled.png", 120, 3, 10, 60, 1, 2, 0, 0, 30, 300},
        {"vortex_square_checker.png", 60, 0, 34, 0, 4, 1, 0, 1, 50, 300},
        {"vortex_type4_tiles.png", 200, 5, 50, 30, 5, 3, 4, 0, 50, 300},
    };
    for (const Case& c : cases) {
        Rig run(kTypeVortex, 640, 400, 2024);
        run.Rainbow();
        run.Set(kVortexSlotVertices, c.vertices).Set(kVortexSlotType, c.type).Set(kVortexSlotRadiusFlux, c.flux);
        run.Set(kVortexSlotFluxAmplitude, c.flux_amplitude).Set(kVortexSlotSides, c.sides).Set(kSlotXTiling, c.tiling);
        run.Set(kSlotYTiling, c.tiling).Set(kSlotTileType, c.tile_type).Set(kVortexSlotChecker, c.checker);
        run.Set(kVortexSlotXCenter, c.x_center).Set(kVortexSlotCollapseRate, 2).Start();
        // At 2 or more a step the radius runs out within 300 frames: with the centre at 30 per
        // cent the farthest corner is at most 491 away, or 246 steps. The default Duration of 20
        // seconds is 1250 frames, so no restart paints over the finished picture.
        run.Frames(c.frames);
        EXPECT_GT(run.Lit(), 640 * 400 / 4) << c.file;
        ASSERT_TRUE(WritePng(module_rig::PictureFolder() + "/" + c.file, *run.surface));
    }
}

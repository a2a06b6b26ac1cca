// The Star module drawn into a real frame surface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modules/star.h"
#include "solid3d_rig.h"

using namespace mandra;
using solid3d_rig::Rig;

namespace {

StarView ViewOf(Rig& r) { return r.View(InspectStar); }

// Distance of pixel (x, y) from the segment a-b.
double DistanceToSegment(double x, double y, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// The default camera: eye (0, 0, -125), focal 200, the frame's centre on the view axis.
Point Projected(double x, double y, double z, int32_t w, int32_t h) {
    return Point{static_cast<int32_t>(x / (z + 125.0) * 200.0 + w / 2.0),
                 static_cast<int32_t>(h / 2.0 - y / (z + 125.0) * 200.0)};
}

}  // namespace

TEST(StarModule, ControlTable) {
    Rig run(kTypeStar, 320, 200);
    module_rig::ExpectControlTable(*run.m, {
                                                {0, "Stars", 0, 99, 20, 0, 0},
                                                {2, "Speed", 1, 60, 4, 1, 2},
                                                {3, "X Revolve", -99, 99, 0, 1, 3},
                                                {4, "Y Revolve", -99, 99, 0, 1, 4},
                                                {5, "Z Revolve", -99, 99, 0, 1, 5},
                                                {9, "Strength", -10, 10, 1, 0, 9},
                                                {10, "X Tiling", 1, 20, 1, 1, 10},
                                                {11, "Y Tiling", 1, 20, 1, 1, 11},
                                                {12, "Tile Type", 0, 5, 0, 0, 12},
                                                {14, "Symmetry", 1, 128, 1, 1, 13},
                                                {20, "Type", 0, 17, 0, 0, 8},
                                                {21, "Diameter", 1, 320, 1, 1, 1},
                                                {22, "Rotation", -100, 100, 10, 1, 6},
                                                {23, "Sides", 1, 10, 1, 0, 7},
                                                {24, "Diameter (2)", 1, 320, 1, 1, 14},
                                                {25, "Rotation  (2)", -100, 100, 10, 1, 15},
                                                {26, "Sides (2)", 1, 10, 1, 0, 16},
                                                {27, "Diameter (3)", 1, 320, 1, 1, 17},
                                                {28, "Rotation  (3)", -100, 100, 10, 1, 18},
                                                {29, "Sides (3)", 1, 10, 1, 0, 19},
                                                {30, "Draw Start", 0, 100, 0, 0, -1},
                                                {31, "Draw Stop", 0, 100, 100, 0, -1},
                                            });
}

// New stars: the normal field fills a box four frames wide and high in front of the viewer; the
// tunnel (Stars 0) puts 20 stars on a circle of radius 90 round the view axis, 200 to 350 deep.
TEST(StarModule, InitializeMakesTheFieldOrTheTunnel) {
    struct Case {
        int32_t stars, count;
        bool tunnel;
    } cases[] = {{0, 20, true}, {1, 1, false}, {20, 20, false}, {99, 99, false}};
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            Rig run(kTypeStar, 320, 200, seed);
            run.Set(kStarSlotStars, c.stars).Set(kStarSlotSpeed, 13).Start();
            const StarView st = ViewOf(run);
            ASSERT_EQ(st.count, c.count);
            EXPECT_EQ(st.tunnel, c.tunnel);
            EXPECT_EQ(st.pen.spacing, 13 / 3 + 3);
            EXPECT_EQ(st.projector.eye_z, -125.0);
            EXPECT_EQ(st.projector.focal, 200.0);
            EXPECT_EQ(st.projector.half_width, 160.0);
            for (int32_t i = 0; i < st.count; ++i) {
                const Vec3& p = st.stars[i].position;
                if (c.tunnel) {
                    EXPECT_NEAR(std::hypot(p.x, p.y), 90.0, 1e-9);
                    EXPECT_GE(p.z, 200.0);
                    EXPECT_LT(p.z, 350.0);
                } else {
                    EXPECT_GE(p.x, -640.0);
                    EXPECT_LT(p.x, 640.0);
                    EXPECT_GE(p.y, -400.0);
                    EXPECT_LT(p.y, 400.0);
                    EXPECT_GE(p.z, 0.0);
                    EXPECT_LT(p.z, 1280.0);
                }
                const Point last = Projected(p.x, p.y, p.z, 320, 200);
                EXPECT_EQ(st.stars[i].last.x, last.x);
                EXPECT_EQ(st.stars[i].last.y, last.y);
            }
        }
    }
}

// One star flying from a chosen last screen position: a streak (a plain line with the default
// dot shape) from the new position back to the last one, only when the last one lies strictly
// inside the frame.
TEST(StarModule, StreakOnlyFromAPositionStrictlyInside) {
    struct Case {
        Point last;
        bool drawn;
    } cases[] = {
        {{100, 150}, true}, {{1, 1}, true},    {{319, 199}, true},  {{0, 100}, false},
        {{320, 100}, false}, {{100, 0}, false}, {{100, 200}, false}, {{-40, -40}, false},
    };
    for (const Case& c : cases) {
        Rig run(kTypeStar, 320, 200);
        run.Set(kStarSlotStars, 1).Set(kStarSlotSpeed, 5).Start();
        PlaceStarForTests(run.m, 0, Vec3{30.0, 10.0, 105.0}, c.last);
        run.Frame();
        const StarView st = ViewOf(run);
        const Point now = Projected(30.0, 10.0, 100.0, 320, 200);
        EXPECT_EQ(st.stars[0].last.x, now.x);
        EXPECT_EQ(st.stars[0].last.y, now.y);
        const std::string what = std::to_string(c.last.x) + "," + std::to_string(c.last.y);
        if (!c.drawn) {
            EXPECT_EQ(run.Lit(), 0) << what;
            continue;
        }
        EXPECT_GT(run.Lit(), 10) << what;
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 320; ++x)
                if (run.surface->get_pixel(x, y) != 0) {
                    ASSERT_LT(DistanceToSegment(x, y, now, c.last), 1.5) << what << ": " << x << "," << y;
                }
    }
}

// A star that passes the eye is replaced by a new one and draws nothing that frame.
TEST(StarModule, StarPassingTheEyeIsRenewed) {
    Rig run(kTypeStar, 320, 200);
    run.Set(kStarSlotStars, 1).Set(kStarSlotSpeed, 10).Start();
    // -118 after the step: 10 nearer than the eye allows
    PlaceStarForTests(run.m, 0, Vec3{5.0, 5.0, -108.0}, Point{160, 100});
    run.Frame();
    EXPECT_EQ(run.Lit(), 0);
    const StarView st = ViewOf(run);
    const Vec3& p = st.stars[0].position;
    EXPECT_GE(p.z, 0.0);
    const Point last = Projected(p.x, p.y, p.z, 320, 200);
    EXPECT_EQ(st.stars[0].last.x, last.x);
    EXPECT_EQ(st.stars[0].last.y, last.y);
}

// The field turns a little every frame and the turn stays in the stars' positions.
TEST(StarModule, RevolveTurnsTheFieldFrameByFrame) {
    Rig run(kTypeStar, 320, 200);
    run.Set(kStarSlotStars, 1).Set(kStarSlotSpeed, 1).Set(kStarSlotZRevolve, 50).Start();
    PlaceStarForTests(run.m, 0, Vec3{100.0, 0.0, 500.0}, ViewOf(run).stars[0].last);
    const double c = 50 * static_cast<double>(0.0004f);
    run.Frames(3);
    const StarView st = ViewOf(run);
    const Vec3& p = st.stars[0].position;
    // About z: (x, y) <- (x cos c + y sin c, y cos c - x sin c), three times.
    EXPECT_NEAR(p.x, 100.0 * std::cos(3 * c), 1e-9);
    EXPECT_NEAR(p.y, -100.0 * std::sin(3 * c), 1e-9);
    EXPECT_DOUBLE_EQ(p.z, 497.0);
}

// Copies spread over a full turn about the frame's centre, and mirrored tiles.
TEST(StarModule, CopiesAndTilesMapOntoEachOther) {
    struct Case {
        int32_t symmetry, x_tiling, tile_type;
        const char* what;
    } cases[] = {{4, 1, 0, "symmetry 4"}, {5, 1, 0, "symmetry 5"}, {1, 2, 0, "mirrored tiles"}, {1, 2, 3, "plain tiles"}};
    for (const Case& c : cases) {
        Rig run(kTypeStar, 300, 300, 11);
        run.Set(kStarSlotStars, 60).Set(kStarSlotSpeed, 20).Set(kSlotSymmetry, c.symmetry);
        run.Set(kSlotXTiling, c.x_tiling).Set(kSlotTileType, c.tile_type).Start();
        run.Frames(40);
        const double a = 6.2832 / c.symmetry;
        auto other = [&](Point p) {
            if (c.x_tiling == 2) {
                if (c.tile_type == 0) return Point{300 - p.x, p.y};
                return Point{p.x < 150 ? p.x + 150 : p.x - 150, p.y};
            }
            const double x = p.x - 150.0, y = p.y - 150.0;
            return Point{static_cast<int32_t>(std::lround(150 + x * std::cos(a) - y * std::sin(a))),
                         static_cast<int32_t>(std::lround(150 + x * std::sin(a) + y * std::cos(a)))};
        };
        if (c.x_tiling == 2) {
            solid3d_rig::ExpectLitPixelsMapOntoLit(run, other, 1, c.what);
        } else {
            solid3d_rig::ExpectLitPixelsMapOntoLit(run, other, solid3d_rig::Disc(Point{150, 150}, 145), 2, c.what);
        }
    }
}

TEST(StarModule, ColourWrapsAndLiveDiametersAreWholeNumbers) {
    Rig run(kTypeStar, 64, 48);
    run.Drive(kSlotDiameter, kSourceFastOscillate, 1, 300).Drive(kSlotRotation2, kSourceFastOscillate, 50, 100);
    run.Start();
    std::vector<float> sizes;
    for (int f = 1; f <= 237; ++f) {
        run.Frame();
        const StarView st = ViewOf(run);
        EXPECT_EQ(st.colour, f <= 235 ? f : f - 236);
        EXPECT_EQ(st.pen.size[0], std::floor(st.pen.size[0]));
        EXPECT_GE(st.pen.rate[1], 50 * kRotationToRate - 1e-5f);
        sizes.push_back(st.pen.size[0]);
    }
    EXPECT_GT(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()), 100.0f);
}

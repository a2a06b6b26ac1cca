/*
 * Runs the texture modules in a rig that has a real surface and a clock moved by hand, then
 * compares the pixels with what the modules report about themselves. Controls are set before
 * start(), which settles the random choices; draw() then advances the picture, and at() or an
 * Inspect call reads the outcome. Pattern and Ray paint three rings a frame from the border
 * inwards, while Plasma grows a cloud and then pauses. Tests that span several types check tiling,
 * failed allocation and a closed draw gate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "modules/pattern.h"
#include "modules/plasma.h"
#include "modules/ray.h"
#include "modules/texture_maths.h"
#include "module_rig.h"
#include "texture_rig.h"

using namespace mandra;
using mandra::module_rig::ExpectControlTable;
using mandra::testing_rig::TextureRig;

namespace {

// Pixel functions and the perimeter ring count from 0, but the surface stores that index plus
// kFirst. Surface entry 0 therefore means that nothing was drawn there, while kFirst is a drawn
// pixel of index 0.
constexpr uint8_t kFirst = kFirstAnimatedEntry;

}  // namespace

TEST(TextureModules, ControlTables) {
    // The last column of the tables. R stands in one row, Plasma's Effect; the other rows have S.
    const int S = kSourceSet, R = kSourceRandom;
    ExpectControlTable(kTypePattern, {
                                     {0, "Waves", 2, 30, 2, 0, 0, S},
                                     {1, "Turbulence", 0, 100, 0, 0, 1, S},
                                     {2, "Type", 0, 21, 21, 0, 2, S},
                                     {3, "Parametric", 0, 1, 0, 0, 8, S},
                                     {4, "Turbulence Type", 0, 5, 1, 0, 4, S},
                                     {5, "Pattern Density", 0, 100, 50, 0, 5, S},
                                     {6, "Wave Type", 0, 6, 0, 0, 6, S},
                                     {7, "Folding", 0, 20, 0, 1, 7, S},
                                     {8, "Duration", 0, 1000, 30, 0, 3, S},
                                     {9, "Strength", -10, 10, 1, 0, 9, S},
                                     {10, "X Tiling", 1, 20, 1, 1, 10, S},
                                     {11, "Y Tiling", 1, 20, 1, 1, 11, S},
                                     {12, "Tile Type", 0, 5, 0, 0, 12, S},
                                     {14, "Diffuse", 0, 64, 0, 1, 14, S},
                                     {15, "Banding", 0, 1000, 0, 0, 15, S},
                                     {30, "Draw Start", 0, 100, 0, 0, -1, S},
                                     {31, "Draw Stop", 0, 100, 100, 0, -1, S},
                                 });
    ExpectControlTable(kTypePlasma, {
                                    {0, "Roughness", 1, 100, 10, 0, 0, S},
                                    {1, "Update Interval", 1, 30, 5, 0, 1, S},
                                    {2, "Effect", 0, 20, 0, 0, 2, R},
                                    {8, "Duration", 1, 1000, 30, 0, 3, S},
                                    {9, "Strength", -10, 10, 1, 0, 9, S},
                                    {10, "X Tiling", 1, 16, 1, 0, 10, S},
                                    {11, "Y Tiling", 1, 16, 1, 0, 11, S},
                                    {12, "Tile Type", 0, 5, 0, 0, 12, S},
                                    {30, "Draw Start", 0, 100, 0, 0, -1, S},
                                    {31, "Draw Stop", 0, 100, 100, 0, -1, S},
                                });
    ExpectControlTable(kTypeRay, {
                                 {0, "Frequency", 1, 200, 50, 1, 0, S},
                                 {1, "Amplitude", 1, 200, 12, 1, 1, S},
                                 {2, "Density", 1, 500, 1, 0, 2, S},
                                 {3, "Folding", 0, 20, 2, 1, 3, S},
                                 {4, "Shift Rate", -500, 500, 3, 1, 4, S},
                                 {5, "Ray Type", 0, 3, 0, 0, 5, S},
                                 {8, "Duration", 0, 1000, 20, 0, 6, S},
                                 {9, "Strength", -10, 10, 1, 0, 9, S},
                                 {10, "X Tiling", 1, 20, 1, 1, 10, S},
                                 {11, "Y Tiling", 1, 20, 1, 1, 11, S},
                                 {12, "Tile Type", 0, 5, 0, 0, 12, S},
                                 {14, "Diffuse", 0, 64, 0, 1, 14, S},
                                 {30, "Draw Start", 0, 100, 0, 0, -1, S},
                                 {31, "Draw Stop", 0, 100, 100, 0, -1, S},
                             });
}

// ---- Pattern ----

TEST(Pattern, RandomTypeAndBandingStayInTheirRanges) {
    // Type is left at its default of 21, which no run may report: start() has to replace it by a
    // type from 0 to 20. Waves, set to 10, acts as an upper limit here.
    std::set<int32_t> types;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        TextureRig rig(kTypePattern, 64, 48, seed);
        rig.set(kPatternSlotWaves, 10);
        rig.start();
        PatternView v{};
        ASSERT_TRUE(InspectPattern(rig.m, v));
        EXPECT_GE(v.type, 0);
        EXPECT_LE(v.type, 20);
        EXPECT_GE(v.waves, 1);
        EXPECT_LE(v.waves, 10);
        // Banding is left at 0, which asks for a random value: 2048 plus 1 to 20000. A set value n
        // gives n * 20 + 2048 instead, as the fixed rig below shows with 5, which gives 2148.
        EXPECT_GE(v.banding, 2049);
        EXPECT_LE(v.banding, 22048);
        EXPECT_GE(v.divisor, 1);
        EXPECT_LE(v.divisor, 12);
        types.insert(v.type);
    }
    EXPECT_GT(types.size(), 10u);  // the choice really varies

    // With the type set, it and the wave count are taken as given. Folding is doubled, 3 to 6, so
    // the number of fold periods is even.
    TextureRig fixed(kTypePattern, 64, 48);
    fixed.set(kPatternSlotBanding, 5);
    fixed.set(kPatternSlotType, 4);
    fixed.set(kPatternSlotWaves, 7);
    fixed.set(kPatternSlotFolding, 3);
    fixed.start();
    PatternView v{};
    ASSERT_TRUE(InspectPattern(fixed.m, v));
    EXPECT_EQ(v.banding, 5 * 20 + 2048);
    EXPECT_EQ(v.type, 4);
    EXPECT_EQ(v.waves, 7);
    EXPECT_EQ(v.folding, 6);
}

TEST(Pattern, TurbulenceChoices) {
    struct Case {
        int32_t turbulence, type;
        bool always_turbulent, never_turbulent;
        float divisor_lo, divisor_hi;
    };
    const Case cases[] = {
        {0, 1, false, true, 30000.0f, 30000.0f},
        {50, 0, true, false, 550000.0f, 550000.1f},
        {50, 2, true, false, 25000.0f, 25000.0f},
        {50, 3, true, false, 550000.0f, 550000.0f},
        {100, 1, false, false, 0.0f, 30000.0f},  // turbulent one time in three, with a random divisor
    };
    // The divisor depends on both controls: Turbulence 50 gives 550000 for types 0 and 3 but 25000
    // for type 2. Thirty seeds are run per case because type 1 also makes a random choice.
    for (const Case& c : cases) {
        int turbulent = 0;
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            TextureRig rig(kTypePattern, 64, 48, seed);
            rig.set(kPatternSlotTurbulence, c.turbulence);
            rig.set(kPatternSlotTurbulenceType, c.type);
            rig.start();
            PatternView v{};
            ASSERT_TRUE(InspectPattern(rig.m, v));
            EXPECT_EQ(v.turbulence_type, c.type);
            // The two factors allow for float rounding in proportion to the value, as a fixed
            // margin would be too tight at 550000 or too loose near 0.
            EXPECT_GE(v.turbulence, c.divisor_lo * 0.9999f) << c.turbulence;
            EXPECT_LE(v.turbulence, c.divisor_hi * 1.0001f) << c.turbulence;
            turbulent += v.turbulent;
        }
        if (c.always_turbulent) {
            EXPECT_EQ(turbulent, 30);
        }
        if (c.never_turbulent) {
            EXPECT_EQ(turbulent, 0);
        }
        // With neither flag set, both outcomes must turn up. At one chance in three, thirty runs
        // without a turbulent one have odds of about 5 in a million, and fixed seeds make the
        // outcome repeat.
        if (!c.always_turbulent && !c.never_turbulent) {
            EXPECT_GT(turbulent, 0);
            EXPECT_LT(turbulent, 30);
        }
    }
}

// Every pixel function, with every warp, gives an animated index for every point of the module.
TEST(Pattern, PixelFunctionsGiveIndicesEverywhere) {
    for (int type = 0; type <= 21; ++type) {
        for (int turbulence_type = 0; turbulence_type <= 4; ++turbulence_type) {
            // Variant 0 uses turbulence 40 without the parametric warp, variant 1 uses 100 with
            // it. Along with 22 types and 5 turbulence types this makes 220 rigs.
            for (int variant = 0; variant < 2; ++variant) {
                TextureRig rig(kTypePattern, 53, 37, 100 + type * 10 + turbulence_type);
                rig.set(kPatternSlotType, type);
                rig.set(kPatternSlotWaves, 30);
                rig.set(kPatternSlotTurbulence, variant ? 100 : 40);
                rig.set(kPatternSlotTurbulenceType, turbulence_type);
                rig.set(kPatternSlotParametric, variant);
                // Cycles through wave types 1 to 6 and so leaves out 0, the default, which the
                // other Pattern tests run with.
                rig.set(kPatternSlotWaveType, 1 + (type % 6));
                rig.start();
                for (int32_t y = 0; y < 37; ++y) {
                    for (int32_t x = 0; x < 53; ++x) {
                        const int32_t v = PatternPixel(rig.m, x, y);
                        ASSERT_GE(v, 0) << "type " << type << " at " << x << "," << y;
                        // Indices run from 0 to 235; adding kFirst to a larger one would leave the
                        // animated range.
                        ASSERT_LE(v, 235) << "type " << type << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// Shared setup for comparing drawn edges with the pixel function. A type without state is
// essential: the tests call the function again after the draw, in another order, and must get the
// same values.
class PatternEdges : public ::testing::Test {
protected:
    static constexpr int32_t W = 40, H = 30;
    TextureRig rig{kTypePattern, W, H, 5};
    void SetUp() override {
        rig.set(kPatternSlotType, 3);  // no state changes between pixels
        rig.set(kPatternSlotTurbulence, 0);
        rig.set(kSlotDuration, 10);
    }
    // Adds kFirst so that the result compares directly with a surface entry.
    int32_t pixel(int32_t x, int32_t y) { return kFirst + PatternPixel(rig.m, x, y); }
};

// Without folding every edge shows the ring mirrored top to bottom.
TEST_F(PatternEdges, PlainEdgesShowTheRingMirrored) {
    rig.start();
    rig.draw();
    for (int ring = 0; ring < 3; ++ring) {
        // T + B is 29 for each of the rings, so together they show one image turned upside down:
        // row 5 holds what the function gives for row 24.
        const int32_t L = ring, T = ring, R = W - 1 - ring, B = H - 1 - ring;
        for (int32_t x = L; x <= R; ++x) {
            ASSERT_EQ(rig.at(x, T), pixel(x, B)) << "top " << x << " ring " << ring;
            ASSERT_EQ(rig.at(x, B), pixel(x, T)) << "bottom " << x << " ring " << ring;
        }
        for (int32_t y = T; y <= B; ++y) {
            ASSERT_EQ(rig.at(L, y), pixel(L, T + B - y)) << "left " << y << " ring " << ring;
            ASSERT_EQ(rig.at(R, y), pixel(R, T + B - y)) << "right " << y << " ring " << ring;
        }
    }
    // The centre lies far inside the third ring, so it must still be untouched after a single
    // frame.
    EXPECT_EQ(rig.at(W / 2, H / 2), 0) << "only three rings per frame";
}

// With folding the bottom line repeats the top edge mirrored every other period; the top line is
// the bottom one moved left by a pixel and the right column the left one moved up by a pixel.
TEST_F(PatternEdges, FoldedEdgesRepeatAndMirror) {
    rig.set(kPatternSlotFolding, 2);  // f = 4
    rig.start();
    rig.draw();
    const int32_t L = 0, T = 0, R = W - 1, B = H - 1, f = 4;
    // Here fold_w is 39 / 4 + 1 = 10 and fold_h is 29 / 4 + 1 = 8. Along the bottom, k = 12 is
    // offset 2 of an odd period and reads position 10 - 2 = 8, so pixel (12, 29) shows the
    // function's value at (8, 0).
    const int32_t fold_w = (R - L) / f + 1, fold_h = (B - T) / f + 1;
    // Position j runs along the top edge from the left and, past the corner, on down the right
    // edge.
    auto line = [&](int32_t j) { return j < R - L ? pixel(L + j, T) : pixel(R, T + j - (R - L)); };
    for (int32_t k = 0; k <= R - L; ++k) ASSERT_EQ(rig.at(L + k, B), line(FoldIndex(k, fold_w))) << k;
    // The top line was copied from the bottom one; the left column then covered both corners.
    for (int32_t k = 1; k < R - L - 1; ++k) ASSERT_EQ(rig.at(L + k, T), rig.at(L + k + 1, B)) << k;
    // The left column is filled from the bottom up and from the same line of values as the bottom
    // edge, only with its own period: k = 9 reads position 7.
    for (int32_t k = 0; k <= B - T; ++k) ASSERT_EQ(rig.at(L, B - k), line(FoldIndex(k, fold_h))) << k;
    // The ends are left out because a corner belongs to two edges and keeps whichever was drawn
    // last.
    for (int32_t y = T + 1; y < B - 1; ++y) ASSERT_EQ(rig.at(R, y), rig.at(L, y + 1)) << y;
}

// A finished texture stays for "Duration" seconds, then a new one starts from the border.
TEST(Pattern, CompletesHoldsAndRestarts) {
    TextureRig rig(kTypePattern, 24, 18, 3);
    rig.set(kSlotDuration, 2);
    rig.start();
    // The draws advance the clock by 0 ms, so the hold cannot run out while the frames are
    // counted. The loop ends at the first draw that does not return 0, which is the held texture.
    int frames = 0;
    while (rig.draw(1, 0) == 0 && frames < 100) ++frames;
    // 9 rings to the centre of 18 rows, three per frame, then one frame finds the ring empty.
    EXPECT_EQ(frames, 4);
    const std::vector<uint8_t> finished(rig.surface->entries(), rig.surface->entries() + 24 * 18);
    // Each pixel of the module belongs to one of the nine rings, so no entry may still be 0.
    EXPECT_TRUE(std::none_of(finished.begin(), finished.end(), [](uint8_t e) { return e == 0; }));
    // The hold is 2000 ms. At 1990 ms the texture must still stand; 20 ms later, at 2010 ms, the
    // next draw starts a new one.
    rig.clock.advance(1990);
    EXPECT_EQ(rig.draw(1, 0), kNotDrawn);
    rig.clock.advance(20);
    EXPECT_EQ(rig.draw(1, 0), 0);
    const std::vector<uint8_t> after(rig.surface->entries(), rig.surface->entries() + 24 * 18);
    EXPECT_NE(after, finished);
    // The index is column 12 of row 9, in the middle. The first frame of the new texture paints
    // three rings, so the old pixel is still there.
    EXPECT_EQ(after[24 * 9 + 12], finished[24 * 9 + 12]) << "the new texture starts at the border";
}

// ---- Ray ----

TEST(Ray, PerimeterRingBouncesBetweenTheIndices) {
    std::vector<uint8_t> ring(600);
    FillPerimeterRing(ring.data(), 600, 20);  // step 1.0
    EXPECT_EQ(ring[0], 1);
    EXPECT_EQ(ring[234], 235);
    EXPECT_EQ(ring[235], 236);  // reduced mod 236 before it is ever shown
    EXPECT_EQ(ring[236], 235);  // the bounce
    EXPECT_EQ(ring[237], 234);
    // Falling from 235 at position 236, the value reaches 0 at 471. The bottom value then appears
    // twice before the climb resumes, while the top value 236 appears once.
    EXPECT_EQ(ring[236 + 235], 0);
    EXPECT_EQ(ring[236 + 236], 0);
    EXPECT_EQ(ring[236 + 237], 1);
}

TEST(Ray, RotationMovesBytesAlongTheRing) {
    struct Case {
        int32_t rate;
        std::vector<uint8_t> after;
    };
    // A positive rate moves bytes towards the start, so new byte i is old byte (i + rate) mod 5.
    // Rates longer than the ring are reduced first: 7 acts as 2, and -500 as 0.
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5}},  {2, {3, 4, 5, 1, 2}},   {-2, {4, 5, 1, 2, 3}},
        {7, {3, 4, 5, 1, 2}},  {-500, {1, 2, 3, 4, 5}}, {5, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> ring{1, 2, 3, 4, 5};
        RotatePerimeterRing(ring.data(), 5, c.rate);
        EXPECT_EQ(ring, c.after) << "rate " << c.rate;
    }
}

TEST(Ray, ModulationKeepsIndicesForEveryTypeAndExtreme) {
    for (int type = 0; type <= 3; ++type) {
        // 205 lies just above 200, the highest setting of Amplitude and Frequency in the control
        // table.
        for (int32_t amplitude : {1, 12, 205}) {
            for (float frequency : {1.0f, 55.0f, 205.0f}) {
                std::vector<uint8_t> ring(6000);
                FillPerimeterRing(ring.data(), 6000, 505);
                // The ring is modulated in place, so each pass starts from the last one's output.
                // An index that slipped past 235 would be carried into the next pass.
                for (int step = 0; step < 3; ++step) {
                    ModulatePerimeterRing(ring.data(), 6000, type, amplitude, frequency);
                    for (uint8_t b : ring) ASSERT_LE(b, 235) << "type " << type << " A " << amplitude;
                }
            }
        }
    }
    std::vector<uint8_t> ring{10, 10};
    ModulatePerimeterRing(ring.data(), 2, 0, 12, 50.0f);
    // The first byte sits at angle 0, which leaves 10 + 12 + 1 = 23. The second byte is not
    // compared because its sine term is not 0.
    EXPECT_EQ(ring[0], 10 + 12 + 0 + 1);  // sin(0) = 0
}

class RayEdges : public ::testing::Test {
protected:
    static constexpr int32_t W = 36, H = 22;
    TextureRig rig{kTypeRay, W, H, 9};
    void SetUp() override { rig.set(kSlotDuration, 10); }
};

// Unfolded, the first ring shows the whole perimeter counter-clockwise from the bottom left.
TEST_F(RayEdges, PlainRingReadsThePerimeterInOrder) {
    rig.set(kRaySlotFolding, 0);
    rig.start();
    rig.draw();
    const std::vector<uint8_t> P = RayPerimeter(rig.m);
    ASSERT_EQ(P.size(), static_cast<size_t>(2 * (W + H)));
    // The outer ring was drawn first and is never covered by the inner ones.
    for (int32_t k = 1; k < W - 1; ++k) {
        // The four sides follow each other in P at offsets 0, 36, 58 and 94. The bottom runs to
        // the right, the right side up, the top to the left and the left side down. Corners are
        // skipped, since two sides share each of them.
        ASSERT_EQ(rig.at(k, H - 1), kFirst + P[k]) << "bottom " << k;
        ASSERT_EQ(rig.at(W - 1 - k, 0), kFirst + P[W + H + k]) << "top " << k;
    }
    for (int32_t k = 1; k < H - 1; ++k) {
        ASSERT_EQ(rig.at(W - 1, H - 1 - k), kFirst + P[W + k]) << "right " << k;
        ASSERT_EQ(rig.at(0, k), kFirst + P[2 * W + H + k]) << "left " << k;
    }
}

TEST_F(RayEdges, FoldedRingCopiesBottomToTopAndLeftToRight) {
    rig.set(kRaySlotFolding, 3);
    rig.start();
    rig.draw();
    for (int ring = 0; ring < 3; ++ring) {
        const int32_t L = ring, T = ring, R = W - 1 - ring, B = H - 1 - ring;
        // Copies keep their row or column, unlike the folded Pattern edges, which shift by a
        // pixel. The corners are again left out.
        for (int32_t x = L + 1; x < R; ++x) ASSERT_EQ(rig.at(x, T), rig.at(x, B)) << x << " ring " << ring;
        for (int32_t y = T + 1; y < B; ++y) ASSERT_EQ(rig.at(R, y), rig.at(L, y)) << y << " ring " << ring;
    }
}

// ---- Plasma ----

TEST(Plasma, RoughnessChoice) {
    struct Case {
        int32_t control;
        float lo, hi;
    };
    // Controls 1 and 10 give the control times 0.05. The maximum, 100, would give 5 by that rule
    // but instead picks a random roughness from 1.0 to 3.95, so its seeds have to differ.
    for (const Case& c : {Case{10, 0.5f, 0.5f}, Case{1, 0.05f, 0.05f}, Case{100, 1.0f, 3.95f}}) {
        std::set<float> seen;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            TextureRig rig(kTypePlasma, 64, 48, seed);
            rig.set(kPlasmaSlotRoughness, c.control);
            rig.start();
            PlasmaView v{};
            ASSERT_TRUE(InspectPlasma(rig.m, v));
            EXPECT_GE(v.roughness, c.lo - 1e-6f);
            EXPECT_LE(v.roughness, c.hi + 1e-6f);
            seen.insert(v.roughness);
        }
        if (c.control == 100) {
            EXPECT_GT(seen.size(), 5u);
        }
    }
}

namespace {

IndexImage Numbered(int32_t w, int32_t h) {
    IndexImage img;
    img.allocate(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Values run from 1 to 235, and in the 7 by 5 image below all 35 differ, so a pixel
            // taken from the wrong place shows up. Addressing by stride() keeps this right for
            // padded rows.
            img.pixels[static_cast<size_t>(y) * img.stride() + x] = static_cast<uint8_t>(1 + (x * 37 + y * 91) % 235);
        }
    }
    return img;
}

// Ignores positions but counts repeats, so swapping pixels leaves it equal while losing or
// doubling one does not. Row padding is left out.
std::multiset<uint8_t> Values(const IndexImage& img) {
    std::multiset<uint8_t> out;
    for (int32_t y = 0; y < img.height; ++y) {
        for (int32_t x = 0; x < img.width; ++x) out.insert(img.pixels[static_cast<size_t>(y) * img.stride() + x]);
    }
    return out;
}

uint8_t Q(const IndexImage& img, int32_t x, int32_t y) { return img.pixels[static_cast<size_t>(y) * img.stride() + x]; }

}  // namespace

TEST(Plasma, EffectsOnASmallImage) {
    EngineContext ctx;
    const int32_t w = 7, h = 5, W = w - 1, H = h - 1;
    const IndexImage original = Numbered(w, h);
    // The checker steps only swap pixels.
    for (int e = 1; e <= 3; ++e) {
        IndexImage img = original;
        PlasmaEffect(ctx, img, e);
        EXPECT_EQ(Values(img), Values(original)) << "effect " << e;
        EXPECT_NE(img.pixels, original.pixels) << "effect " << e;
    }
    // The folds replace bright pixels of columns 0..W-1 and rows 0..H-1 by their mirror partner.
    struct Fold {
        int e;
        int32_t (*px)(int32_t x, int32_t W);
        int32_t (*py)(int32_t y, int32_t H);
    };
    const Fold folds[] = {
        {4, [](int32_t x, int32_t W) { return W - x; }, [](int32_t y, int32_t H) { return H - y; }},
        {5, [](int32_t x, int32_t W) { return W - x; }, [](int32_t y, int32_t) { return y; }},
        {6, [](int32_t x, int32_t) { return x; }, [](int32_t y, int32_t H) { return H - y; }},
    };
    for (const Fold& f : folds) {
        IndexImage img = original;
        PlasmaEffect(ctx, img, f.e);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t before = Q(original, x, y);
                // The partner is read from the unchanged image. In effect 5, (1, 2) holds 220 and
                // (5, 2) holds 133; both are bright, so they trade values. Reading a half-folded
                // image would give 133 twice.
                const uint8_t expected =
                    (x < W && y < H && before > 127) ? Q(original, f.px(x, W), f.py(y, H)) : before;
                ASSERT_EQ(Q(img, x, y), expected) << "effect " << f.e << " at " << x << "," << y;
            }
        }
    }
    // Smoothing needs more than three columns; a narrow image is left alone.
    IndexImage narrow = Numbered(4, 6);
    // A width of 4 still counts as narrow here, while the 12 by 9 image below is smoothed, apart
    // from its corner pixel (0, 0).
    const IndexImage narrow_before = narrow;
    PlasmaEffect(ctx, narrow, 10);
    EXPECT_EQ(narrow.pixels, narrow_before.pixels);
    IndexImage wide = Numbered(12, 9);
    const IndexImage wide_before = wide;
    PlasmaEffect(ctx, wide, 10);
    EXPECT_NE(wide.pixels, wide_before.pixels);
    EXPECT_EQ(Q(wide, 0, 0), Q(wide_before, 0, 0));
}

namespace {

// Draws until the first cloud is complete (the module pauses); returns the frames it took.
int GrowCloud(TextureRig& rig, int limit = 4000) {
    // The limit turns a cloud that never completes into -1, which the callers' ASSERT_GT reports
    // as a failure instead of hanging.
    for (int frame = 0; frame < limit; ++frame) {
        rig.draw(1, 100);
        PlasmaView v{};
        if (InspectPlasma(rig.m, v) && v.paused) return frame + 1;
    }
    return -1;
}

}  // namespace

TEST(Plasma, CloudCompletesAndFillsTheTile) {
    TextureRig rig(kTypePlasma, 64, 48, 21);
    rig.set(kPlasmaSlotEffect, 10);
    rig.set(kPlasmaSlotUpdateInterval, 1);
    rig.start();
    ASSERT_GT(GrowCloud(rig), 0);
    int black = 0;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) black += rig.at(x, y) == 0;
    }
    // Allows fewer than 61 black pixels out of 3072, about 2 percent.
    EXPECT_LT(black, 64 * 48 / 50) << "the finished cloud covers the tile";
}

// While the cloud grows, the part computed so far (the top-left square on screen) is what is shown.
TEST(Plasma, GrowingCloudShowsItsComputedCorner) {
    struct Case {
        int32_t w, h;
    };
    // A tile narrower than it is tall ends the diagonal at its right edge, not at its height.
    for (const Case& c : {Case{64, 48}, Case{16, 40}}) {
        TextureRig rig(kTypePlasma, c.w, c.h, 8);
        rig.set(kPlasmaSlotUpdateInterval, 1);
        rig.start();
        bool shown = false;
        for (int frame = 0; frame < 40 && !shown; ++frame) {
            rig.draw(1, 250);
            // The centre pixel becoming nonzero is the sign that the partial cloud has been put on
            // screen.
            shown = rig.at(c.w / 2, c.h / 2) != 0;
        }
        ASSERT_TRUE(shown) << c.w << "x" << c.h;
        PlasmaView v{};
        ASSERT_TRUE(InspectPlasma(rig.m, v));
        // A finished cloud would fill the tile anyway and prove nothing about how the growing part
        // is shown.
        ASSERT_FALSE(v.paused) << "still growing";
        int unset = 0;  // image value 0 is a pixel not computed yet; it shows as index 0
        for (int32_t y = 0; y < c.h; ++y) {
            // Compares with kFirst rather than 0: the pixel has been drawn, but from an image
            // value that is still 0.
            for (int32_t x = 0; x < c.w; ++x) unset += rig.at(x, y) == kFirst;
        }
        EXPECT_LT(unset, c.w * c.h / 20) << c.w << "x" << c.h;
    }
}

// Replication copies from the tile the cloud was shown in, so every drawn tile shows it.
TEST(Plasma, TilesShowTheCloud) {
    struct Case {
        int32_t x_tiles, y_tiles, tile_type;
        bool mirrored_columns;
    };
    const Case cases[] = {{2, 1, 0, true}, {2, 2, 3, false}, {3, 1, 1, false}};
    for (const Case& c : cases) {
        TextureRig rig(kTypePlasma, 60, 40, 4);
        rig.set(kSlotXTiling, c.x_tiles);
        rig.set(kSlotYTiling, c.y_tiles);
        rig.set(kSlotTileType, c.tile_type);
        rig.set(kPlasmaSlotEffect, 10);
        rig.start();
        ASSERT_GT(GrowCloud(rig), 0);
        const int32_t tw = 60 / c.x_tiles, th = 40 / c.y_tiles;
        // Tile type 1 leaves out alternate tiles, so with three columns and one row there is no
        // second copy to compare. The test checks instead which tile is filled.
        if (c.tile_type == 1) {
            // Only tile (1, 0) of three columns is drawn; it holds the cloud.
            int lit = 0;
            for (int32_t y = 0; y < th; ++y) {
                for (int32_t x = 0; x < tw; ++x) {
                    ASSERT_EQ(rig.at(x, y), 0) << "tile (0, 0) is not drawn";
                    ASSERT_EQ(rig.at(2 * tw + x, y), 0) << "tile (2, 0) is not drawn";
                    lit += rig.at(tw + x, y) != 0;
                }
            }
            EXPECT_GT(lit, tw * th * 9 / 10);
            continue;
        }
        int lit = 0;
        for (int32_t y = 0; y < th; ++y) {
            for (int32_t x = 0; x < tw; ++x) {
                const uint8_t source = rig.at(x, y);
                lit += source != 0;
                // With tiles 30 wide, mirroring pairs column 0 with 59 and column 29 with 30;
                // plain tiling pairs column 0 with 30.
                const int32_t mx = c.mirrored_columns ? 2 * tw - 1 - x : tw + x;
                ASSERT_EQ(rig.at(mx, y), source) << "tile (1, 0) at " << x << "," << y;
            }
        }
        // Two blank tiles would also be equal, so most of the source tile must be lit for the
        // comparison to count.
        EXPECT_GT(lit, tw * th * 9 / 10) << "tile (0, 0) holds the cloud";
    }
}

// Each ring drawn in the source tile is copied into the other tiles as the tile rules mirror them.
TEST(TextureModules, RingsReplicateIntoMirroredTiles) {
    for (int type : {kTypePattern, kTypeRay}) {
        const int32_t W = 60, H = 40, tw = 30, th = 20;
        TextureRig rig(type, W, H, 12);
        // Slots 10 and 11 are the tilings in both modules' control tables, so one loop can serve
        // both types. Tile Type keeps its default 0, the mirrored layout.
        rig.set(10, 2);  // X Tiling
        rig.set(11, 2);  // Y Tiling
        rig.start();
        rig.draw();
        for (int32_t y = 0; y < th; ++y) {
            for (int32_t x = 0; x < tw; ++x) {
                const uint8_t source = rig.at(x, y);
                const char* name = kModuleTypeNames[type];
                ASSERT_EQ(rig.at(2 * tw - 1 - x, y), source) << name << " tile (1, 0) " << x << "," << y;
                ASSERT_EQ(rig.at(x, 2 * th - 1 - y), source) << name << " tile (0, 1) " << x << "," << y;
                ASSERT_EQ(rig.at(2 * tw - 1 - x, 2 * th - 1 - y), source) << name << " tile (1, 1) " << x << "," << y;
            }
        }
        // Shows that the outer ring was really painted; without it the comparisons above would
        // pass on a blank surface.
        EXPECT_NE(rig.at(0, 0), 0);
        EXPECT_EQ(rig.at(tw / 2, th / 2), 0) << "three rings per frame";
    }
}

// ---- every texture module ----

TEST(TextureModules, AllocationFailureIsReportedAndDrawsNothing) {
    for (int type : {kTypePattern, kTypePlasma, kTypeRay, kTypeStain, kTypeWave}) {
        // The module is 2^20 pixels wide and high, about 1.1 trillion in all, so its buffers
        // cannot be had. The surface itself stays at 32 by 32 and can be read back.
        TextureRig rig(type, 1 << 20, 1 << 20, 1, 32, 32);
        ::testing::internal::CaptureStderr();
        rig.start();
        // A failed module returns 0 from each draw, not kNotDrawn, which is what a closed gate
        // gives in the next test.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.draw(), 0) << kModuleTypeNames[type];
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Could not allocate buffers"), std::string::npos) << kModuleTypeNames[type];
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(rig.at(x, y), 0) << kModuleTypeNames[type];
        }
    }
}

TEST(TextureModules, ClosedGateDrawsNothing) {
    for (int type : {kTypePattern, kTypePlasma, kTypeRay, kTypeStain, kTypeWave}) {
        TextureRig rig(type, 40, 30);
        rig.set(30, 101);  // Draw Start above anything the gate's level can reach
        rig.set(31, 101);
        rig.start();
        // Twenty frames of 500 ms cover ten seconds, so the gate is tested over time and not just
        // on the first frame.
        EXPECT_EQ(rig.draw(20, 500), kNotDrawn) << kModuleTypeNames[type];
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(rig.at(x, y), 0) << kModuleTypeNames[type];
        }
    }
}

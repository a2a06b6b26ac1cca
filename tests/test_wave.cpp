/*
 * Checks the Wave texture module at three levels: the noise tables and functions on their own, the
 * pixel functions that turn coordinates into colour indices 0 to 235, and the rings that drawing
 * puts on the surface. Most tests set controls on a rig, start it so that the module derives its
 * state, and then either call the pixel functions directly or draw and compare the surface with
 * them. Controls have to be set before the start for the derived values to follow them. The noise
 * tables belong to the engine, so initializing a second Wave module there changes what the first
 * one samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "modules/texture_maths.h"
#include "modules/wave.h"
#include "module_rig.h"
#include "texture_rig.h"

using namespace mandra;
using mandra::module_rig::ExpectControlTable;
using mandra::testing_rig::TextureRig;

namespace {

// A drawn pixel holds this offset plus its colour index. Index 0 is therefore not 0 on the
// surface, and the tests can read 0 as not drawn yet.
constexpr uint8_t kFirst = kFirstAnimatedEntry;

// The expectation is not fatal: if the inspection fails, the test is marked as failed but goes on
// with whatever the zeroed view holds.
WaveView View(const TextureRig& rig) {
    WaveView v{};
    EXPECT_TRUE(InspectWave(rig.m, v));
    return v;
}

// A Wave of two fixed types without warps.
void Plain(TextureRig& rig, int32_t type_i, int32_t type_ii) {
    rig.set(kWaveSlotTypeI, type_i);
    rig.set(kWaveSlotTypeII, type_ii);
    // With both warps off, expected values can be written with the plain coordinates. Type 12 is
    // the exception and still warps.
    rig.set(kWaveSlotTurbulence, 0);
    rig.set(kWaveSlotParametric, 0);
    // A test that needs another duration has to set it after calling Plain, or this line
    // overwrites it.
    rig.set(kSlotDuration, 10);
}

}  // namespace

TEST(Wave, ControlTable) {
    const int S = kSourceSet, R = kSourceRandom;
    // The seventh number equals the first except in three places: Parametric and Duration swap 7
    // and 8, and the two Draw rows have -1. Only the two types start with a random source.
    ExpectControlTable(kTypeWave, {
                                  {0, "Type I", 0, 13, 9, 0, 0, R},
                                  {1, "Type II", 0, 13, 7, 0, 1, R},
                                  {2, "Texture Type", 0, 1, 0, 0, 2, S},
                                  {3, "X Density", 0, 100, 50, 0, 3, S},
                                  {4, "Y Density", 0, 100, 50, 0, 4, S},
                                  {5, "Turbulence", 0, 100, 0, 0, 5, S},
                                  {6, "Turbulence Type", 0, 5, 1, 0, 6, S},
                                  {7, "Parametric", 0, 1, 0, 0, 8, S},
                                  {8, "Duration", 0, 1000, 30, 0, 7, S},
                                  {9, "Strength", -10, 10, 1, 0, 9, S},
                                  {10, "X Tiling", 1, 20, 1, 1, 10, S},
                                  {11, "Y Tiling", 1, 20, 1, 1, 11, S},
                                  {12, "Tile Type", 0, 5, 0, 0, 12, S},
                                  {14, "Symmetry", 0, 20, 1, 1, 14, S},
                                  {15, "Diffuse", 0, 64, 0, 1, 15, S},
                                  {16, "Banding", 0, 1000, 1000, 0, 16, S},
                                  {17, "Polar Pixel", 0, 1, 0, 0, 17, S},
                                  {18, "X PEL Size", 1, 100, 1, 0, 18, S},
                                  {19, "Y PEL Size", 1, 100, 1, 0, 19, S},
                                  {30, "Draw Start", 0, 100, 0, 0, -1, S},
                                  {31, "Draw Stop", 0, 100, 100, 0, -1, S},
                              });
}

TEST(Wave, InitializeDerivesItsDivisors) {
    struct Case {
        int32_t x_density, y_density, banding, symmetry;
        int32_t x_noise, y_noise, x_wave, y_wave, banding_out, folding;
    };
    // The rows fit these integer formulas: noise = 8 * (density + 1), wave = (density + 1) / 4 +
    // 1, banding = banding / 16 + 1 and folding = 2 * symmetry. Density 50 gives 408 and 51 / 4 +
    // 1 = 13; banding 1000 gives 62 + 1 = 63. The added ones keep the divisors at 1 or more when a
    // control is 0.
    const Case cases[] = {
        {50, 50, 1000, 1, 408, 408, 13, 13, 63, 2},
        {0, 100, 0, 0, 8, 808, 1, 26, 1, 0},
        {3, 4, 15, 20, 32, 40, 2, 2, 1, 40},
    };
    for (const Case& c : cases) {
        TextureRig rig(kTypeWave, 64, 48);
        rig.set(kWaveSlotXDensity, c.x_density);
        rig.set(kWaveSlotYDensity, c.y_density);
        rig.set(kWaveSlotBanding, c.banding);
        rig.set(kSlotSymmetry, c.symmetry);
        rig.start();
        const WaveView v = View(rig);
        EXPECT_EQ(v.x_noise, c.x_noise);
        EXPECT_EQ(v.y_noise, c.y_noise);
        EXPECT_EQ(v.x_wave, c.x_wave);
        EXPECT_EQ(v.y_wave, c.y_wave);
        EXPECT_EQ(v.banding, c.banding_out);
        EXPECT_EQ(v.folding, c.folding);
        EXPECT_GE(v.divisor, 1);
        EXPECT_LE(v.divisor, 12);
    }
    // The Random types give every type in time.
    std::set<int32_t> types;
    // Each seed adds two samples, so 120 draws have to cover the 14 types 0 to 13; the set drops
    // duplicates.
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        TextureRig rig(kTypeWave, 64, 48, seed);
        rig.start();
        types.insert(View(rig).type_i);
        types.insert(View(rig).type_ii);
    }
    EXPECT_EQ(types.size(), 14u);
}

// ---- noise ----

TEST(WaveNoise, ValueNoiseIsSymmetricInEachCoordinate) {
    EngineContext ctx;
    WaveNoise noise;
    FillWaveNoise(ctx, noise, 7);
    struct Point {
        double x, y, z;
    };
    for (const Point& p : {Point{1.25, 2.5, 0.0}, Point{0.3, 17.75, 3.1}, Point{250.5, 0.01, 9.9}}) {
        const double v = ValueNoise3(noise, p.x, p.y, p.z);
        // The comparison is exact, not within a tolerance, so a negated coordinate has to lead to
        // the very same arithmetic.
        EXPECT_EQ(ValueNoise3(noise, -p.x, -p.y, -p.z), v);
        EXPECT_EQ(ValueNoise3(noise, -p.x, p.y, -p.z), v);
        EXPECT_EQ(ValueNoise3(noise, p.x, -p.y, p.z), v);
    }
}

// The B-spline weights of each axis sum to one: a constant lattice gives that constant anywhere,
// and the noise runs on without jumps between lattice cells.
TEST(WaveNoise, ValueNoiseIsASmoothBlendOfTheLattice) {
    WaveNoise flat;
    for (float& v : flat.lattice) v = 0.75f;
    // The factors 0.7 and 0.3 put the three axes at different places within their cells, so the
    // weights are tested at unequal fractions.
    for (double x : {0.0, 0.5, 3.99, 41.2}) EXPECT_NEAR(ValueNoise3(flat, x, x * 0.7, x * 0.3), 0.75, 1e-12) << x;

    EngineContext ctx;
    WaveNoise noise;
    FillWaveNoise(ctx, noise, 9);
    double largest_step = 0.0, range = 0.0;
    double previous = ValueNoise3(noise, 0.0, 1.3, 0.0);
    for (int i = 1; i <= 4000; ++i) {
        // Walks x from 0 to 8 in steps of 0.002. The two checks after the loop need each other: a
        // constant would have no jumps, and a jumping function would vary.
        const double v = ValueNoise3(noise, i * 0.001 * 2.0, 1.3, 0.0);
        largest_step = std::max(largest_step, std::fabs(v - previous));
        range = std::max(range, std::fabs(v - ValueNoise3(noise, 0.0, 1.3, 0.0)));
        previous = v;
    }
    EXPECT_GT(range, 0.05 * kWaveNoiseScale) << "the noise varies";
    EXPECT_LT(largest_step, 0.01 * kWaveNoiseScale) << "and has no jumps";
}

// The deterministic choices keep their own lattice and vectors and draw no random numbers;
// the random ones draw one number per lattice entry (and three per vector).
TEST(WaveNoise, ChoicesFillTheirTables) {
    // The stored lattice values carry this scale, so the expected values are multiplied by it too.
    const float k = kWaveNoiseScale;
    struct Case {
        int32_t choice;
        int32_t draws;
        std::function<void(const WaveNoise&)> check;
    };
    const Case cases[] = {
        {0, 0,
         [k](const WaveNoise& n) {
             // 512 * 0.0030679591 is about pi / 2, so this entry is the peak of the sine and
             // equals the scale.
             EXPECT_FLOAT_EQ(n.lattice[512], std::sin(512 * 0.0030679591f) * k);
             EXPECT_FLOAT_EQ(n.vectors[5].b, std::sin(15.0f / 50.0f));
         }},
        {1, 0, [k](const WaveNoise& n) { EXPECT_FLOAT_EQ(n.lattice[100], std::pow(std::sin(100 * 0.0030679591f), 2.0f) * k); }},
        {2, 0,
         [k](const WaveNoise& n) {
             // The factor is 1 / 2048, so the last entry of the ramp stays just below the scale.
             EXPECT_FLOAT_EQ(n.lattice[2047], 2047 * 0.00048828125f * k);
             EXPECT_FLOAT_EQ(n.vectors[10].a, 1.57f);
             EXPECT_FLOAT_EQ(n.vectors[10].c, 6.28f);
         }},
        {3, 2048,
         [k](const WaveNoise& n) {
             // Even entries are high and odd ones low. The factor 1.0001 on the low bound leaves
             // room for float rounding.
             for (int i = 0; i < 2048; i += 2) ASSERT_GE(n.lattice[i], 1.0f * k);
             for (int i = 1; i < 2048; i += 2) ASSERT_LE(n.lattice[i], 0.2f * k * 1.0001f);
             // Both samples have the size 0.03 * index, negative at the odd index 3 and positive
             // at the even index 4.
             EXPECT_FLOAT_EQ(n.vectors[3].a, -0.09f);
             EXPECT_FLOAT_EQ(n.vectors[4].a, 0.12f);
         }},
        {4, 0,
         [k](const WaveNoise& n) {
             // A sawtooth of 20 steps from 0 to 0.95 of the scale: entry 47 is 7 * 0.05 = 0.35
             // times the scale.
             for (int i = 0; i < 2048; ++i) ASSERT_FLOAT_EQ(n.lattice[i], static_cast<float>(i % 20) * 0.05f * k) << i;
             for (int i = 0; i < 50; ++i) {
                 // The factor i & 7 restarts every eight vectors: vector 10 gives 0.01 * 10 * 2 =
                 // 0.2, and vector 16 gives 0.
                 ASSERT_FLOAT_EQ(n.vectors[i].a, 0.01f * i * (i & 7)) << i;
                 ASSERT_EQ(n.vectors[i].a, n.vectors[i].c);
             }
         }},
        {13, 2048 + 150,
         [k](const WaveNoise& n) {
             for (float v : n.lattice) ASSERT_GE(v, 0.2f * k);
             for (const WaveVector& w : n.vectors) ASSERT_LE(w.c, 0.1f);
         }},
    };
    for (const Case& c : cases) {
        // Two engines with the same seed count the draws. One fills the tables, the other discards
        // the expected number of values, and the next value of both agrees only if they stand at
        // the same place in the sequence.
        EngineContext a, b;
        a.random.seed(5);
        b.random.seed(5);
        WaveNoise noise;
        FillWaveNoise(a, noise, c.choice);
        for (int i = 0; i < c.draws; ++i) b.rand();
        EXPECT_EQ(a.rand(), b.rand()) << "choice " << c.choice << " draws " << c.draws;
        // The checks run inside lambdas, where a failed ASSERT names no choice by itself and
        // leaves only the lambda. The trace adds the choice, and the loop goes on to the next
        // case.
        SCOPED_TRACE("choice " + std::to_string(c.choice));
        c.check(noise);
    }
}

// At x = y = 0 every wave term is 3, so the sample there is (708 AND 255) mod 236 = 196.
TEST(WaveNoise, CosineWavesAtTheOrigin) {
    for (int32_t choice = 0; choice < 14; ++choice) {
        EngineContext ctx;
        WaveNoise noise;
        FillWaveNoise(ctx, noise, choice);
        // The result has to be 3 for two waves as well as for five, so the number of waves must
        // cancel out of the sum.
        for (int32_t waves = 2; waves <= 5; ++waves) {
            noise.waves = waves;
            EXPECT_EQ(CosineWaves(noise, 0.0f, 0.0f, 0.0f), 3.0f) << choice;
        }
    }
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        TextureRig rig(kTypeWave, 64, 48, seed);
        rig.set(kWaveSlotTextureType, 0);
        rig.start();
        EXPECT_EQ(WaveSample(rig.m, 0, 0), 196);
    }
}

// Every Wave initialize rebuilds the tables all Wave modules of the engine share.
TEST(WaveNoise, ModulesOfOneEngineShareTheTables) {
    TextureRig rig(kTypeWave, 64, 48, 21);
    rig.set(kWaveSlotTextureType, 1);
    Module* second = AppendModule(rig.ctx, ModuleEnvironment{64, 48, rig.surface.get(), nullptr}, rig.lists, kTypeWave);
    ASSERT_NE(second, nullptr);
    second->controls[kWaveSlotTextureType].value = 1;
    rig.start();
    // Only allocated here, so that the samples below can be taken before this module's own
    // initialize, which is the step under test.
    second->ops.allocate(second);
    EXPECT_EQ(WaveNoiseOf(rig.m), WaveNoiseOf(second));
    std::vector<int32_t> before;
    // Takes 22 sample points, reaching (567, 315) and so well past the 64 x 48 frame, to touch
    // more of the texture than the frame would.
    for (int32_t x = 0; x < 64; x += 3) before.push_back(WaveSample(rig.m, x * 9, x * 5));
    second->ops.initialize(second);
    std::vector<int32_t> after, others;
    for (int32_t x = 0; x < 64; x += 3) {
        after.push_back(WaveSample(rig.m, x * 9, x * 5));
        others.push_back(WaveSample(second, x * 9, x * 5));
    }
    EXPECT_NE(after, before) << "the first module's remaining rings change";
    // Both modules have the same control values, so once they read the same tables their samples
    // have to agree.
    EXPECT_EQ(after, others);
    second->ops.free(second);

    // Uses the same seed as the first rig, so only the engine differs. The first rig is still
    // alive, which makes comparing the two addresses meaningful.
    TextureRig elsewhere(kTypeWave, 64, 48, 21);
    elsewhere.start();
    EXPECT_NE(WaveNoiseOf(elsewhere.m), WaveNoiseOf(rig.m)) << "another engine has its own";
}

// ---- pixel functions ----

TEST(Wave, PixelFunctionsSampleTheirMirrors) {
    // X and Y are the last column and row, so X - x and Y - y mirror a point within the frame.
    const int32_t W = 50, H = 36, X = W - 1, Y = H - 1;
    for (int32_t texture = 0; texture <= 1; ++texture) {
        TextureRig rig(kTypeWave, W, H, 31 + texture);
        Plain(rig, 0, 0);
        rig.set(kWaveSlotTextureType, texture);
        rig.set(kWaveSlotXDensity, 2);
        rig.start();
        Module* m = rig.m;
        auto S = [m](int32_t x, int32_t y) { return WaveSample(m, x, y); };
        const int32_t banding = View(rig).banding;
        // Picks one of four cases from the sampled value. With the default banding the divisor is
        // 63, so 150 gives 150 / 63 = 2 and 235 gives 3.
        auto q = [banding](int32_t v) { return (v / banding) & 3; };
        // Case 0 keeps the value already sampled; the others sample again at a mirrored point. For
        // 150 that is case 2, the point mirrored top to bottom. The second sample is returned as
        // it is, without another choice.
        auto mirrored = [&](int32_t v, int32_t x, int32_t y) {
            switch (q(v)) {
                case 1: return S(X - x, Y - y);
                case 2: return S(x, Y - y);
                case 3: return S(X - x, y);
                default: return v;
            }
        };
        struct Case {
            int32_t type;
            std::function<int32_t(int32_t, int32_t)> expected;
        };
        // Type 6 shifts both coordinates by the value sampled at the point itself. Type 7 chooses
        // its case from a sample at four times the coordinates but mirrors the unscaled ones.
        const Case cases[] = {
            {0, [&](int32_t x, int32_t y) { return S(x, y); }},
            {1, [&](int32_t x, int32_t y) { return S(X - x, Y - y); }},
            {2, [&](int32_t x, int32_t y) { return S(X - x, y); }},
            {3, [&](int32_t x, int32_t y) { return S(x, Y - y); }},
            {4, [&](int32_t x, int32_t y) { return mirrored(S(x, y), x, y); }},
            {6, [&](int32_t x, int32_t y) { return S(x + S(x, y), y + S(x, y)); }},
            {7, [&](int32_t x, int32_t y) { return mirrored(S(4 * x, 4 * y), x, y); }},
            {9, [&](int32_t x, int32_t) { return x % 236; }},
            {10, [&](int32_t, int32_t y) { return y % 236; }},
            {11, [&](int32_t x, int32_t y) { return (x + y) % 236; }},
            {13,
             [&](int32_t x, int32_t y) {
                 // The frame keeps x + y at 84 or less, so neither x, y nor their sum reaches the
                 // modulo of 236 here.
                 const int32_t v = S(x, y);
                 return q(v) == 1 ? x : q(v) == 2 ? y : q(v) == 3 ? (x + y) % 236 : v;
             }},
        };
        for (const Case& c : cases) {
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x < W; ++x) {
                    ASSERT_EQ(WaveTypePixel(m, c.type, x, y), c.expected(x, y))
                        << "texture " << texture << " type " << c.type << " at " << x << "," << y;
                }
            }
        }
    }
}

// Type 3 never warps; type 12 warps parametrically even when "Parametric" is off.
TEST(Wave, WarpsOfTypesThreeAndTwelve) {
    const int32_t W = 50, H = 36;
    TextureRig warped(kTypeWave, W, H, 8);
    warped.set(kWaveSlotTurbulence, 60);
    warped.set(kWaveSlotTurbulenceType, 0);
    warped.set(kWaveSlotParametric, 1);
    warped.start();
    int differ = 0;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            // Full equality at each point, although turbulence and the parametric warp are both
            // switched on for this rig.
            ASSERT_EQ(WaveTypePixel(warped.m, 3, x, y), WaveSample(warped.m, x, H - 1 - y));
            differ += WaveTypePixel(warped.m, 0, x, y) != WaveSample(warped.m, x, y);
        }
    }
    EXPECT_GT(differ, 0) << "the other types do warp";
    TextureRig plain(kTypeWave, W, H, 8);
    Plain(plain, 12, 12);
    plain.start();
    differ = 0;
    for (int32_t y = 0; y < H; ++y) {
        // Counts the pixels that differ from the unwarped diagonal ramp. More than 900 of the 1800
        // have to differ, so a few stray pixels are not enough.
        for (int32_t x = 0; x < W; ++x) differ += WaveTypePixel(plain.m, 12, x, y) != (x + y) % 236;
    }
    EXPECT_GT(differ, W * H / 2);
}

// Every type with every warp gives an index at every point.
TEST(Wave, PixelFunctionsGiveIndicesEverywhere) {
    for (int32_t type = 0; type <= 13; ++type) {
        for (int32_t turbulence_type = 0; turbulence_type <= 4; ++turbulence_type) {
            for (int32_t texture = 0; texture <= 1; ++texture) {
                TextureRig rig(kTypeWave, 53, 37, 500 + type * 10 + turbulence_type);
                rig.set(kWaveSlotTypeI, type);
                // Pairs each type with its counterpart, 0 with 13 and 1 with 12, so over the whole
                // loop both slots see all 14 types.
                rig.set(kWaveSlotTypeII, 13 - type);
                rig.set(kWaveSlotTextureType, texture);
                rig.set(kWaveSlotTurbulence, texture ? 100 : 45);
                rig.set(kWaveSlotTurbulenceType, turbulence_type);
                // The parity flips with the texture, so each type runs once with the parametric
                // warp and once without it for every turbulence type.
                rig.set(kWaveSlotParametric, (type + texture) % 2);
                rig.set(kWaveSlotPolarPixel, texture);
                // Runs from 0 to 910. Type 0 thus covers banding 0, where the derived divisor has
                // to stay at 1.
                rig.set(kWaveSlotBanding, type * 70);
                rig.set(kWaveSlotXDensity, type * 7);
                rig.start();
                for (int32_t y = 0; y < 37; ++y) {
                    for (int32_t x = 0; x < 53; ++x) {
                        const int32_t v = WavePixel(rig.m, x, y);
                        ASSERT_GE(v, 0) << "type " << type << " at " << x << "," << y;
                        ASSERT_LE(v, 235) << "type " << type << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// "X PEL Size" and "Y PEL Size" set the cells of a checkerboard of the two types: "Type I" where
// y / y_pel + x / x_pel is odd. With 1 x 1 cells they alternate pixel by pixel.
TEST(Wave, PelCellsAlternateTheTwoTypes) {
    struct Case {
        int32_t x_pel, y_pel;
    };
    for (const Case& c : {Case{1, 1}, Case{3, 2}, Case{7, 1}}) {
        TextureRig rig(kTypeWave, 40, 30, 2);
        Plain(rig, 9, 10);  // x mod 236 and y mod 236: the two types are told apart
        rig.set(kWaveSlotXPelSize, c.x_pel);
        rig.set(kWaveSlotYPelSize, c.y_pel);
        rig.start();
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 40; ++x) {
                // With 3 x 2 cells, the point (2, 3) gives 3 / 2 + 2 / 3 = 1, odd, so "Type I"
                // returns x = 2. The point (4, 3) gives 1 + 1 = 2, even, so "Type II" returns y =
                // 3. The origin belongs to "Type II".
                const bool type_i = (y / c.y_pel + x / c.x_pel) % 2 == 1;
                ASSERT_EQ(WavePixel(rig.m, x, y), type_i ? x : y) << c.x_pel << "x" << c.y_pel << " at " << x << "," << y;
            }
        }
    }
}

// ---- filling ----

// Two rings per frame from the border inward: 640 x 480 takes 120 frames, and the 121st finds
// the ring empty and starts a new texture, held for "Duration" seconds.
TEST(Wave, FillsFromTheBorderTwoRingsPerFrame) {
    TextureRig rig(kTypeWave, 640, 480, 6);
    Plain(rig, 9, 11);
    // Comes after Plain, which sets 10 seconds; the clock steps at the end are built around 2000
    // ms.
    rig.set(kSlotDuration, 2);
    rig.start();
    ASSERT_EQ(rig.draw(1, 0), 0);
    EXPECT_NE(rig.at(0, 0), 0);
    EXPECT_NE(rig.at(1, 240), 0);
    EXPECT_EQ(rig.at(2, 240), 0) << "two rings in the first frame";
    ASSERT_EQ(rig.draw(119, 0), 0);
    // The innermost ring, number 239, has its top in row 239 and its bottom in row 240. The outer
    // rings cross these rows with their left and right columns, so the two rows together touch all
    // 240 rings.
    for (int32_t x = 0; x < 640; ++x) ASSERT_NE(rig.at(x, 239), 0) << x;
    for (int32_t x = 0; x < 640; ++x) ASSERT_NE(rig.at(x, 240), 0) << x;
    ASSERT_EQ(rig.draw(1, 0), 0);
    // The hold is tested from both sides: 1990 ms is still too early to draw, and 20 ms more
    // passes the 2000 ms.
    rig.clock.advance(1990);
    EXPECT_EQ(rig.draw(1, 0), kNotDrawn);
    rig.clock.advance(20);
    EXPECT_EQ(rig.draw(1, 0), 0);
}

// Without folding ("Symmetry" 0) every edge shows the ring mirrored top to bottom.
TEST(Wave, PlainRingsShowThemselvesMirrored) {
    const int32_t W = 40, H = 30;
    TextureRig rig(kTypeWave, W, H, 5);
    Plain(rig, 0, 5);
    rig.set(kSlotSymmetry, 0);
    rig.start();
    rig.draw();
    for (int32_t ring = 0; ring < 2; ++ring) {
        const int32_t L = ring, T = ring, R = W - 1 - ring, B = H - 1 - ring;
        auto expect = [&](int32_t x, int32_t y) {
            // T + B - y mirrors within the ring. For ring 1 the top row y = 1 shows the value of 1
            // + 28 - 1 = 28. The sum T + B is 29 for both rings, so this equals a mirror of the
            // whole frame.
            ASSERT_EQ(rig.at(x, y), kFirst + WavePixel(rig.m, x, T + B - y)) << x << "," << y << " ring " << ring;
        };
        for (int32_t x = L; x <= R; ++x) {
            expect(x, T);
            expect(x, B);
        }
        for (int32_t y = T; y <= B; ++y) {
            expect(L, y);
            expect(R, y);
        }
    }
    // Column 2 belongs to the third ring, which one frame must not reach.
    EXPECT_EQ(rig.at(2, H / 2), 0);
}

// Folded, the bottom line and left column repeat the ring's first values; the top line is row B
// moved one pixel left and the right column is the left one moved one pixel up.
TEST(Wave, FoldedRingsRepeatAndCopy) {
    const int32_t W = 40, H = 30;
    TextureRig rig(kTypeWave, W, H, 9);
    Plain(rig, 11, 1);
    rig.set(kSlotSymmetry, 2);  // f = 4
    rig.start();
    rig.draw();
    const RingBounds r{1, 1, W - 2, H - 2};  // the second ring, drawn last
    const FoldPeriods p = FoldPeriodsOf(r, 4);
    // Walks the ring as one line: along the top from left to right, then down the right column.
    // Here right - left is 37, so j = 0 is (1, 1), j = 37 the top right corner (38, 1) and j = 40
    // the point (38, 4).
    auto line = [&](int32_t j) {
        return j < r.right - r.left ? WavePixel(rig.m, r.left + j, r.top)
                                    : WavePixel(rig.m, r.right, r.top + j - (r.right - r.left));
    };
    // Both this loop and the next start at the bottom left corner, so that pixel has to satisfy
    // both. This one stops before the bottom right corner, which the right column sets.
    for (int32_t k = 0; k < r.right - r.left; ++k) {
        ASSERT_EQ(rig.at(r.left + k, r.bottom), kFirst + line(FoldIndex(k, p.w))) << "bottom " << k;
    }
    for (int32_t k = 0; k <= r.bottom - r.top; ++k) {
        ASSERT_EQ(rig.at(r.left, r.bottom - k), kFirst + line(FoldIndex(k, p.h))) << "left " << k;
    }
    // Compares (2, 1) with (3, 28) and so on up to (36, 1) with (37, 28); the pixels at the two
    // ends of the top line are left out.
    for (int32_t x = r.left + 2; x < r.right; ++x) ASSERT_EQ(rig.at(x - 1, r.top), rig.at(x, r.bottom)) << "top " << x;
    for (int32_t y = r.top; y < r.bottom; ++y) ASSERT_EQ(rig.at(r.right, y), rig.at(r.left, y + 1)) << "right " << y;
}

TEST(Wave, RingsReplicateIntoMirroredTiles) {
    const int32_t W = 60, H = 40, tw = 30, th = 20;
    TextureRig rig(kTypeWave, W, H, 12);
    rig.set(kSlotXTiling, 2);
    rig.set(kSlotYTiling, 2);
    rig.set(kSlotSymmetry, 0);
    rig.start();
    rig.draw();
    for (int32_t y = 0; y < th; ++y) {
        for (int32_t x = 0; x < tw; ++x) {
            // Rings are drawn within the 30 x 20 tile, and the other three tiles are reflections
            // of it. Column 0 appears again at 59 and column 29 at 30, so the tiles meet at equal
            // pixels.
            const uint8_t source = rig.at(x, y);
            ASSERT_EQ(rig.at(2 * tw - 1 - x, y), source) << "tile (1, 0) " << x << "," << y;
            ASSERT_EQ(rig.at(x, 2 * th - 1 - y), source) << "tile (0, 1) " << x << "," << y;
            ASSERT_EQ(rig.at(2 * tw - 1 - x, 2 * th - 1 - y), source) << "tile (1, 1) " << x << "," << y;
        }
    }
    EXPECT_NE(rig.at(1, 1), 0);
    // The point (2, 10) lies in the third ring of the tile, not of the frame, so the limit of two
    // rings counts per tile.
    EXPECT_EQ(rig.at(2, th / 2), 0) << "two rings per frame";
}

// "Symmetry" is doubled at initialize and when a per-frame source re-evaluates it.
TEST(Wave, LiveSymmetryStaysDoubled) {
    for (int32_t source : {kSourceSet, kSourceOscillate}) {
        TextureRig rig(kTypeWave, 64, 48, 4);
        Control& symmetry = rig.control(kSlotSymmetry);
        symmetry.value = 3;
        // Equal ends pin the oscillating source to 3, so both sources must give 6. A missed
        // doubling would show 3, and doubling an already doubled value 12.
        symmetry.range_lo = symmetry.range_hi = 3;
        symmetry.source = source;
        rig.start();
        EXPECT_EQ(View(rig).folding, 6);
        rig.draw();
        EXPECT_EQ(View(rig).folding, 6) << "source " << source;
    }
}

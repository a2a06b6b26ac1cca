/*
 * Checks the Stain texture from the inside out: the nodes picked at start, the functions that turn
 * a position into an index from 0 to 235, and the way the picture grows outward in rings from the
 * middle of a tile. A test builds a rig with a fixed size and usually a chosen seed, sets its
 * controls and then calls start, which has to come after the settings because it turns them into
 * the module's state. Expected screen contents are computed from StainPixel and GrowRing, which
 * have tests of their own against separate formulas and worked numbers. Hold times are tested by
 * advancing the rig's clock by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "modules/stain.h"
#include "modules/texture_maths.h"
#include "module_rig.h"
#include "texture_rig.h"

using namespace mandra;
using mandra::module_rig::ExpectControlTable;
using mandra::testing_rig::TextureRig;

namespace {

// Texture indices are stored on the surface with this offset, so index 0 appears as kFirst. A
// surface value of 0 therefore means that nothing has been drawn there.
constexpr uint8_t kFirst = kFirstAnimatedEntry;

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. If the inspection fails, the caller goes on with whatever the zeroed view holds and the
// test is still marked as failed.
StainView View(const TextureRig& rig) {
    StainView v{};
    EXPECT_TRUE(InspectStain(rig.m, v));
    return v;
}

// A Stain without warps, so pixel values depend on the nodes alone.
void Plain(TextureRig& rig, int32_t type) {
    // Has to run before start, like any other setting.
    rig.set(kStainSlotType, type);
    rig.set(kStainSlotTurbulence, 0);
    rig.set(kStainSlotParametric, 0);
    // A test that needs another hold time must set Duration after calling this helper, or its
    // value is overwritten here.
    rig.set(kSlotDuration, 10);
}

}  // namespace

TEST(Stain, ControlTable) {
    const int S = kSourceSet;
    // Slots 4, 5, 13 and 15 to 29 are absent from this module. The last column expects every
    // control to begin with a fixed value and not a live source.
    ExpectControlTable(kTypeStain, {
                                   {0, "Nodes", 2, 4, 2, 0, 0, S},
                                   {1, "Folding", 0, 20, 0, 1, 1, S},
                                   {2, "Type", 0, 10, 4, 0, 2, S},
                                   {3, "Parametric", 0, 1, 0, 0, 8, S},
                                   {6, "Turbulence", 0, 100, 0, 0, 6, S},
                                   {7, "Turbulence Type", 0, 5, 1, 0, 7, S},
                                   {8, "Duration", 1, 1000, 20, 0, 3, S},
                                   {9, "Strength", -10, 10, 1, 0, 9, S},
                                   {10, "X Tiling", 1, 20, 1, 1, 10, S},
                                   {11, "Y Tiling", 1, 20, 1, 1, 11, S},
                                   {12, "Tile Type", 0, 5, 0, 0, 12, S},
                                   {14, "Diffuse", 0, 64, 0, 1, 14, S},
                                   {30, "Draw Start", 0, 100, 0, 0, -1, S},
                                   {31, "Draw Stop", 0, 100, 100, 0, -1, S},
                               });
}

// "Type" 10 picks one of the types 0..9 and between 2 and "Nodes" nodes.
TEST(Stain, RandomTypePicksATypeAndANodeCount) {
    for (int32_t nodes = 2; nodes <= 4; ++nodes) {
        std::set<int32_t> types, counts;
        // The choice is random, so it is sampled over 80 seeds. The range checks must hold for
        // each of them, while the variety is judged on the whole set.
        for (uint32_t seed = 1; seed <= 80; ++seed) {
            TextureRig rig(kTypeStain, 64, 48, seed);
            rig.set(kStainSlotType, 10);
            rig.set(kStainSlotNodes, nodes);
            rig.start();
            const StainView v = View(rig);
            ASSERT_GE(v.type, 0);
            ASSERT_LE(v.type, 9);
            ASSERT_GE(v.node_count, 2);
            ASSERT_LE(v.node_count, nodes);
            types.insert(v.type);
            counts.insert(v.node_count);
        }
        EXPECT_GT(types.size(), 6u) << nodes;
        // With Nodes 4 the counts 2, 3 and 4 must all turn up, which makes three; with Nodes 2
        // only the count 2 is possible.
        EXPECT_EQ(counts.size(), static_cast<size_t>(nodes - 1)) << "every count from 2 to " << nodes;
    }
    // Any other type switches the random choice off, and both settings are then taken as they are.
    TextureRig fixed(kTypeStain, 64, 48);
    fixed.set(kStainSlotType, 7);
    fixed.set(kStainSlotNodes, 3);
    fixed.start();
    EXPECT_EQ(View(fixed).type, 7);
    EXPECT_EQ(View(fixed).node_count, 3);
}

// Nodes lie at least 4 pixels inside the module, bright and dark ones alternating; a module too
// small for that margin still gets its nodes inside it.
TEST(Stain, NodesAlternateBrightAndDarkInsideTheModule) {
    struct Case {
        int32_t w, h;
        int32_t lo, hi_x, hi_y;  // allowed coordinates
    };
    // In a 64 x 48 module the last coordinates are 63 and 47, so the upper limits 58 and 42 stay
    // five short of them. From 9 x 9 downwards the whole module is allowed, and in a 1 x 1 module
    // every node has to sit on (0, 0).
    const Case cases[] = {{64, 48, 4, 58, 42}, {9, 9, 0, 8, 8}, {7, 5, 0, 6, 4}, {1, 1, 0, 0, 0}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            TextureRig rig(kTypeStain, c.w, c.h, seed);
            rig.set(kStainSlotNodes, 4);
            rig.start();
            const StainView v = View(rig);
            ASSERT_EQ(v.node_count, 4);
            for (int i = 0; i < 4; ++i) {
                const StainNode& n = v.nodes[i];
                ASSERT_GE(n.x, c.lo) << c.w << "x" << c.h;
                ASSERT_LE(n.x, c.hi_x) << c.w << "x" << c.h;
                ASSERT_GE(n.y, c.lo) << c.w << "x" << c.h;
                ASSERT_LE(n.y, c.hi_y) << c.w << "x" << c.h;
                // Both spans are 59 values wide and lie at opposite ends of 0 to 235. As the order
                // begins with a bright node, even two nodes are sure to contrast.
                if (i % 2 == 0) {
                    ASSERT_GE(n.value, 177);
                    ASSERT_LE(n.value, 235);
                } else {
                    ASSERT_GE(n.value, 0);
                    ASSERT_LE(n.value, 58);
                }
            }
        }
    }
}

// The distance functions against the nodes' geometry: d_i scales the distance so that the
// diagonal is 236; function 1 weighs the node values by squared distance.
TEST(Stain, DistanceFunctionsFollowTheNodes) {
    const int32_t W = 64, H = 48;
    struct Case {
        int32_t type;
        std::function<int32_t(const StainView&, int32_t, int32_t)> expected;
    };
    auto squared = [](const StainNode& n, int32_t x, int32_t y) { return (x - n.x) * (x - n.x) + (y - n.y) * (y - n.y); };
    // With the diagonal cut to 78, a distance of 39 gives 39 / 78 * 236 = 118. The true diagonal
    // is about 78.6, so the largest distances come out slightly above 235 and the remainder by 236
    // in the cases is needed. The order of dividing, multiplying and truncating matters, since the
    // results are compared exactly.
    auto d = [&](const StainView& v, int i, int32_t x, int32_t y) {
        return static_cast<int32_t>(std::sqrt(static_cast<double>(squared(v.nodes[i], x, y))) / v.diagonal * 236.0);
    };
    const Case cases[] = {
        {0, [&](const StainView& v, int32_t x, int32_t y) { return (d(v, 0, x, y) ^ d(v, 1, x, y) ^ d(v, 2, x, y)) % 236; }},
        {2, [&](const StainView& v, int32_t x, int32_t y) { return (d(v, 0, x, y) + d(v, 1, x, y) + d(v, 2, x, y)) % 236; }},
        {4, [&](const StainView& v, int32_t x, int32_t y) { return (d(v, 0, x, y) | d(v, 1, x, y) | d(v, 2, x, y)) % 236; }},
        {1,
         [&](const StainView& v, int32_t x, int32_t y) {
             // Dividing by a quarter of the total gives about four times the weighted mean, which
             // the remainder then folds into bands. For squared distances 100, 200, 100 and values
             // 200, 20, 200 the sum is 44000, the divisor 100, and 440 % 236 = 204.
             int32_t num = 0, total = 0;
             for (int i = 0; i < 3; ++i) {
                 num += v.nodes[i].value * squared(v.nodes[i], x, y);
                 total += squared(v.nodes[i], x, y);
             }
             // When the squared distances add up to less than 4 the shifted total is 0, and the
             // division has to be avoided.
             return (total >> 2) == 0 ? 0 : (num / (total >> 2)) % 236;
         }},
    };
    for (const Case& c : cases) {
        TextureRig rig(kTypeStain, W, H, 40 + c.type);
        Plain(rig, c.type);
        rig.set(kStainSlotNodes, 3);
        rig.start();
        const StainView v = View(rig);
        // The diagonal runs between the centres of the corner pixels, hence 63 and 47 instead of
        // 64 and 48, and it is truncated to 78.
        ASSERT_EQ(v.diagonal, static_cast<int32_t>(std::sqrt(63.0 * 63.0 + 47.0 * 47.0)));
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                ASSERT_EQ(StainPixel(rig.m, x, y), c.expected(v, x, y)) << "type " << c.type << " at " << x << "," << y;
            }
        }
    }
}

// A pixel exactly on a node gives 0 with type 5, whichever node it is.
TEST(Stain, FlowTypeIsZeroOnEveryNode) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        TextureRig rig(kTypeStain, 80, 60, seed);
        Plain(rig, 5);
        rig.set(kStainSlotNodes, 4);
        rig.start();
        const StainView v = View(rig);
        // A function that returned 0 everywhere would pass the check on the nodes, so at least one
        // of the four nearby points has to differ from 0. Not all of them must, because the field
        // may happen to give 0 there too.
        int non_zero = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(StainPixel(rig.m, v.nodes[i].x, v.nodes[i].y), 0) << "node " << i;
            non_zero += StainPixel(rig.m, v.nodes[i].x + 7, v.nodes[i].y + 3) != 0;
        }
        EXPECT_GT(non_zero, 0) << "off the nodes the field has a length";
    }
}

// Types 6 to 9 combine the others, passing unwarped coordinates on.
TEST(Stain, CombinedTypesPickTheirParts) {
    // X and Y are the last coordinates, so X - x mirrors a column: 0 becomes 39 and 39 becomes 0.
    const int32_t W = 40, H = 30, X = W - 1, Y = H - 1;
    TextureRig rig(kTypeStain, W, H, 17);
    rig.set(kStainSlotType, 6);
    rig.set(kStainSlotNodes, 4);
    // The warps are switched on deliberately. If a combined type warped its coordinates before
    // handing them on, its parts would no longer match the direct calls below.
    rig.set(kStainSlotTurbulence, 40);
    rig.set(kStainSlotTurbulenceType, 2);
    rig.set(kStainSlotParametric, 1);
    rig.start();
    Module* m = rig.m;
    // The type is passed with each call, so this one rig serves all four cases although its own
    // control says 6.
    auto f = [m](int32_t type, int32_t x, int32_t y) { return StainTypePixel(m, type, x, y); };
    // Takes two bits of the type 1 index, so the band changes every 16 values and repeats every
    // 64: an index of 100 gives 6 & 3 = 2. Bands 2 and 3 share the last branch in the cases below.
    auto band = [&](int32_t x, int32_t y) { return (f(1, x, y) >> 4) & 3; };
    struct Case {
        int32_t type;
        std::function<int32_t(int32_t, int32_t)> expected;
    };
    const Case cases[] = {
        {6, [&](int32_t x, int32_t y) { return (x + y) % 2 ? f(2, x, y) : f(1, x, y); }},
        {7,
         [&](int32_t x, int32_t y) {
             const int32_t q = band(x, y);
             return q == 0 ? f(0, x, y) : q == 1 ? f(1, x, y) : f(4, x, y);
         }},
        {8,
         [&](int32_t x, int32_t y) {
             const int32_t q = band(x, y);
             return q == 0 ? f(0, x, y) : q == 1 ? f(0, X - x, y) : f(0, x, Y - y);
         }},
        {9,
         [&](int32_t x, int32_t y) {
             // The band is read at the point itself, and only the value shown comes from the
             // mirrored position. Type 9 mirrors in every branch, so it does not show type 1
             // unmirrored by way of any band.
             const int32_t q = band(x, y);
             return q == 0 ? f(1, X - x, y) : q == 1 ? f(1, x, Y - y) : f(1, X - x, Y - y);
         }},
    };
    std::set<int32_t> bands;
    for (const Case& c : cases) {
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                ASSERT_EQ(f(c.type, x, y), c.expected(x, y)) << "type " << c.type << " at " << x << "," << y;
                bands.insert(band(x, y));
            }
        }
    }
    // If all points fell into one band, the other branches of types 7 to 9 would go untested.
    EXPECT_GT(bands.size(), 1u) << "the fixture reaches more than one band";
}

// Every type with every warp gives an index for every point, also where the 32-bit sums of a
// large module wrap around.
TEST(Stain, PixelFunctionsGiveIndicesEverywhere) {
    struct Size {
        int32_t w, h, step;
    };
    // At 1920 x 1080 a squared distance can reach 4,846,802. Times a node value of 235 that is
    // about 1.14 billion, so two such terms already exceed the signed 32-bit range. The large size
    // is sampled every 13 pixels to keep the 60 combinations affordable.
    for (const Size& size : {Size{53, 37, 1}, Size{1920, 1080, 13}}) {
        for (int32_t type = 0; type <= 9; ++type) {
            for (int32_t turbulence_type = 0; turbulence_type <= 5; ++turbulence_type) {
                // The turbulence type stays below 10, so each combination gets a seed, and with it
                // a node layout, of its own.
                TextureRig rig(kTypeStain, size.w, size.h, 300 + type * 10 + turbulence_type);
                rig.set(kStainSlotType, type);
                rig.set(kStainSlotNodes, 4);
                // Turbulence type 5 runs with the amount at 0. As Parametric is on for odd
                // numbers, that round tries the parametric warp alone.
                rig.set(kStainSlotTurbulence, turbulence_type == 5 ? 0 : 50);
                rig.set(kStainSlotTurbulenceType, turbulence_type);
                rig.set(kStainSlotParametric, turbulence_type % 2);
                rig.start();
                for (int32_t y = 0; y < size.h; y += size.step) {
                    for (int32_t x = 0; x < size.w; x += size.step) {
                        const int32_t v = StainPixel(rig.m, x, y);
                        ASSERT_GE(v, 0) << "type " << type << " at " << x << "," << y;
                        ASSERT_LE(v, 235) << "type " << type << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// ---- growing the texture ----

TEST(Stain, GrowRingStartsFromTheCentreSegmentOfTheTile) {
    struct Case {
        int32_t x_max, y_max, x_tiles, y_tiles, rings;
        RingBounds expected;
    };
    // For 639 x 479 the shorter side halves to 239, so ring 0 runs from 239 to 639 - 239 = 400 on
    // row 239. Each further ring moves all four sides out by one, and ring 239 reaches 0, 0, 639
    // and 478.
    const Case cases[] = {
        {639, 479, 1, 1, 0, {239, 239, 400, 239}},  // wider than high: a horizontal segment
        {639, 479, 1, 1, 239, {0, 0, 639, 478}},
        {199, 399, 1, 1, 0, {99, 99, 99, 300}},     // higher than wide: a vertical one
        {639, 479, 2, 2, 3, {116, 116, 203, 122}},  // tile 319 x 239
        {0, 0, 1, 1, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // With 2 x 2 tiles the tile is 319 x 239 and its half is 119. Ring 3 therefore starts at
        // 119 - 3 = 116 and ends at 319 - 119 + 3 = 203 across and 119 + 3 = 122 down.
        GrowFillSetup setup;
        setup.x_max = c.x_max;
        setup.y_max = c.y_max;
        setup.x_tiles = c.x_tiles;
        setup.y_tiles = c.y_tiles;
        const RingBounds r = GrowRing(setup, c.rings);
        EXPECT_EQ(r.left, c.expected.left) << c.x_max << "x" << c.y_max << " ring " << c.rings;
        EXPECT_EQ(r.top, c.expected.top) << c.x_max << "x" << c.y_max << " ring " << c.rings;
        EXPECT_EQ(r.right, c.expected.right) << c.x_max << "x" << c.y_max << " ring " << c.rings;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.x_max << "x" << c.y_max << " ring " << c.rings;
    }
}

// 640 x 480 with one tile: 240 rings in 60 frames, complete (a new texture) in the 61st, which
// is then held for "Duration" seconds.
TEST(Stain, FillsSixHundredFortyByFourHundredEightyInSixtyFrames) {
    TextureRig rig(kTypeStain, 640, 480, 6);
    Plain(rig, 3);
    rig.set(kSlotDuration, 2);
    rig.start();
    ASSERT_EQ(rig.draw(1, 0), 0);
    EXPECT_EQ(View(rig).rings, 4);
    for (int32_t x = 239; x <= 400; ++x) ASSERT_NE(rig.at(x, 239), 0) << "the segment, at " << x;
    // These two points are opposite corners of ring 3, the fourth and last ring of the first
    // frame. The two checks after them lie one pixel further out, where ring 4 will go.
    EXPECT_NE(rig.at(236, 236), 0);
    EXPECT_NE(rig.at(403, 242), 0);
    EXPECT_EQ(rig.at(235, 239), 0) << "four rings in the first frame";
    EXPECT_EQ(rig.at(239, 243), 0);

    ASSERT_EQ(rig.draw(59, 0), 0);
    EXPECT_EQ(View(rig).rings, 240);
    EXPECT_NE(rig.at(0, 0), 0);
    // Ring 239 ends on row 478, so this is its lower right corner, and row 479 is not part of it.
    EXPECT_NE(rig.at(639, 478), 0);
    // Kept as a copy because the next frame starts a new texture and must not touch the finished
    // one on the screen.
    const std::vector<uint8_t> finished(rig.surface->entries(), rig.surface->entries() + 640 * 480);

    ASSERT_EQ(rig.draw(1, 0), 0);  // the 61st frame finds the ring at the edge
    EXPECT_EQ(View(rig).rings, 0) << "initialized again";
    EXPECT_EQ(std::vector<uint8_t>(rig.surface->entries(), rig.surface->entries() + 640 * 480), finished);
    // The hold is 2000 milliseconds: at 1990 the frame is still refused, and 20 more carry the
    // clock past the end.
    rig.clock.advance(1990);
    EXPECT_EQ(rig.draw(1, 0), kNotDrawn);
    rig.clock.advance(20);
    EXPECT_EQ(rig.draw(1, 0), 0);
    EXPECT_EQ(View(rig).rings, 4);
}

TEST(Stain, EachRestartPicksNewNodes) {
    TextureRig rig(kTypeStain, 24, 18, 3);
    rig.set(kSlotDuration, 1);
    rig.start();
    std::set<std::vector<int32_t>> layouts;
    for (int texture = 0; texture < 5; ++texture) {
        const StainView v = View(rig);
        // Two nodes are enough to tell the layouts apart, since Nodes keeps its default of 2 here.
        layouts.insert({v.nodes[0].x, v.nodes[0].y, v.nodes[1].x, v.nodes[1].y});
        int frames = 0;
        while (rig.draw(1, 0) == 0 && frames < 50) ++frames;
        // The half of 17 is 8, which gives rings 0 to 8. The third frame draws the last one and
        // meets the edge at once; a ring count divisible by four, as with 640 x 480, needs an
        // extra frame to notice. The limit of 50 only keeps a failing run from looping forever.
        EXPECT_EQ(frames, 3) << "9 rings, four per frame: the third frame completes";
        // Just over the one-second hold; without it the next round would be refused at its first
        // frame.
        rig.clock.advance(1001);
    }
    // At least four of the five layouts must differ, which leaves room for one chance repeat.
    EXPECT_GT(layouts.size(), 3u);
}

// Without folding every ring shows its own pixels mirrored top to bottom: (x, y) of a ring
// shows pixel(x, T + B - y).
TEST(Stain, PlainRingsShowThemselvesMirrored) {
    const int32_t W = 40, H = 30;
    TextureRig rig(kTypeStain, W, H, 5);
    Plain(rig, 2);
    rig.start();
    rig.draw();
    GrowFillSetup setup;
    setup.x_max = W - 1;
    setup.y_max = H - 1;
    // One frame draws four rings, each one pixel outside the one before, so all four can still be
    // read back afterwards.
    for (int32_t g = 0; g < 4; ++g) {
        const RingBounds r = GrowRing(setup, g);
        auto expect = [&](int32_t x, int32_t y) {
            // Ring 3 spans rows 11 to 17 here, so the rows add up to 28: row 11 shows the pixel of
            // row 17, and row 14 shows its own.
            ASSERT_EQ(rig.at(x, y), kFirst + StainPixel(rig.m, x, r.top + r.bottom - y)) << x << "," << y << " ring " << g;
        };
        for (int32_t x = r.left; x <= r.right; ++x) {
            expect(x, r.top);
            expect(x, r.bottom);
        }
        for (int32_t y = r.top; y <= r.bottom; ++y) {
            expect(r.left, y);
            expect(r.right, y);
        }
    }
}

// With folding the bottom line and the left column repeat the ring's first values, mirrored every
// other period; the top line and right column are copies whose source shifts by a pixel when the
// other period is the shorter one.
TEST(Stain, FoldedRingsRepeatAndCopy) {
    struct Case {
        int32_t w, h;
        int32_t top_shift;    // the top line at x shows row B at x + top_shift
        int32_t right_shift;  // the right column shows the column L + right_shift
    };
    // The wide module shifts the source of the right column by one, the high module that of the
    // top line, so the two cases cover both shifts.
    const Case cases[] = {{40, 30, 0, 1}, {30, 40, -1, 0}};
    for (const Case& c : cases) {
        TextureRig rig(kTypeStain, c.w, c.h, 8);
        Plain(rig, 2);  // neighbouring pixels differ
        rig.set(kStainSlotFolding, 2);  // f = 4
        rig.start();
        rig.draw();
        GrowFillSetup setup;
        setup.x_max = c.w - 1;
        setup.y_max = c.h - 1;
        const RingBounds r = GrowRing(setup, 3);  // the last ring drawn: nothing covered it
        // The periods need the doubled folding value that the module works with, 4 for a control
        // set to 2.
        const FoldPeriods p = FoldPeriodsOf(r, 4);
        // Numbers the source pixels along the top line and then down the right column. In the wide
        // case the ring spans x 11 to 28 and starts at row 11, so j = 17 is the corner (28, 11)
        // and j = 20 is (28, 14).
        auto line = [&](int32_t j) {
            return j < r.right - r.left ? StainPixel(rig.m, r.left + j, r.top)
                                        : StainPixel(rig.m, r.right, r.top + j - (r.right - r.left));
        };
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        for (int32_t k = 0; k < r.right - r.left; ++k) {
            ASSERT_EQ(rig.at(r.left + k, r.bottom), kFirst + line(FoldIndex(k, p.w))) << what << " bottom " << k;
        }
        // Counted upwards from the bottom, so k = 0 is the corner shared with the bottom line, and
        // both runs begin with the same source value.
        for (int32_t k = 0; k <= r.bottom - r.top; ++k) {
            ASSERT_EQ(rig.at(r.left, r.bottom - k), kFirst + line(FoldIndex(k, p.h))) << what << " left " << k;
        }
        // Both corners are left out, which also keeps x - 1 inside the ring when the shift is -1.
        for (int32_t x = r.left + 1; x < r.right; ++x) {
            ASSERT_EQ(rig.at(x, r.top), rig.at(x + c.top_shift, r.bottom)) << what << " top " << x;
        }
        for (int32_t y = r.top; y <= r.bottom; ++y) {
            ASSERT_EQ(rig.at(r.right, y), rig.at(r.left + c.right_shift, y)) << what << " right " << y;
        }
    }
}

// Each ring of the source tile is copied into the other tiles as the tile rules mirror them.
TEST(Stain, RingsReplicateIntoTheOtherTiles) {
    const int32_t W = 60, H = 40;
    struct Case {
        int32_t tile_type;
        bool mirrored;
    };
    for (const Case& c : {Case{0, true}, Case{3, false}}) {
        TextureRig rig(kTypeStain, W, H, 12);
        rig.set(kSlotXTiling, 2);
        rig.set(kSlotYTiling, 2);
        rig.set(kSlotTileType, c.tile_type);
        rig.start();
        rig.draw();
        GrowFillSetup setup;
        setup.x_max = W - 1;
        setup.y_max = H - 1;
        setup.x_tiles = setup.y_tiles = 2;
        const int32_t tw = (W - 1) / 2, th = (H - 1) / 2;
        for (int32_t g = 0; g < 4; ++g) {
            const RingBounds r = GrowRing(setup, g);
            // The mirror turns about the middle of the ring and then moves on by one tile. Ring 0
            // spans 9 to 20 and the tile is 29 wide, so column 9 lands on 49 when mirrored and on
            // 38 when not. Vertically the rows add up to 18 although the tile height is 19, so
            // mirroring about the tile would be one row off.
            auto mx = [&](int32_t x) { return c.mirrored ? r.left + r.right + tw - x : x + tw; };
            auto my = [&](int32_t y) { return c.mirrored ? r.top + r.bottom + th - y : y + th; };
            auto check = [&](int32_t x, int32_t y) {
                const uint8_t source = rig.at(x, y);
                // Two undrawn pixels would also be equal, so the source has to be drawn before the
                // comparison means anything.
                ASSERT_NE(source, 0);
                ASSERT_EQ(rig.at(mx(x), y), source) << "tile (1, 0) " << x << "," << y;
                ASSERT_EQ(rig.at(x, my(y)), source) << "tile (0, 1) " << x << "," << y;
                ASSERT_EQ(rig.at(mx(x), my(y)), source) << "tile (1, 1) " << x << "," << y;
            };
            for (int32_t x = r.left; x <= r.right; ++x) {
                check(x, r.top);
                check(x, r.bottom);
            }
            for (int32_t y = r.top; y <= r.bottom; ++y) {
                check(r.left, y);
                check(r.right, y);
            }
        }
    }
}

// With "Tile Type" 1 tile (0, 0) is not drawn: the texture grows in tile (1, 0); with a single
// tile there is nothing to draw and every frame finds the texture complete.
TEST(Stain, UndrawnFirstTile) {
    TextureRig rig(kTypeStain, 60, 40, 2);
    rig.set(kSlotXTiling, 2);
    rig.set(kSlotTileType, 1);
    rig.start();
    rig.draw(20);
    // The tile width is 59 / 2 = 29, so column 29 is the first one of tile (1, 0).
    const int32_t tw = 59 / 2;
    int lit = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < tw; ++x) ASSERT_EQ(rig.at(x, y), 0) << x << "," << y;
        for (int32_t x = tw; x < 2 * tw; ++x) lit += rig.at(x, y) != 0;
    }
    // More than 1017 lit pixels are required, about nine tenths of the tile.
    EXPECT_GT(lit, tw * 39 * 9 / 10);

    TextureRig single(kTypeStain, 60, 40, 2);
    single.set(kSlotTileType, 1);
    single.set(kSlotDuration, 1);
    single.start();
    // The first frame finds the texture complete and returns 0 like a normal one; only the second
    // meets the hold.
    EXPECT_EQ(single.draw(1, 0), 0);
    EXPECT_EQ(single.draw(1, 0), kNotDrawn) << "held like any finished texture";
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(single.at(x, y), 0);
    }
}

// "Folding" is doubled at initialize; a per-frame source gives the plain value in every draw.
TEST(Stain, LiveFoldingIsThePlainValue) {
    struct Case {
        int32_t source;
        int32_t after_draw;
    };
    for (const Case& c : {Case{kSourceSet, 6}, Case{kSourceOscillate, 3}}) {
        TextureRig rig(kTypeStain, 64, 48, 4);
        Control& folding = rig.control(kStainSlotFolding);
        folding.value = 3;
        // With both ends of the range at 3 an oscillating source can give nothing else, so a
        // result of 6 or 3 depends on the doubling alone.
        folding.range_lo = folding.range_hi = 3;
        folding.source = c.source;
        rig.start();
        // Initialize doubles the value for both sources; the difference appears only after a
        // frame, when the live source is evaluated again.
        EXPECT_EQ(View(rig).folding, 6);
        rig.draw();
        EXPECT_EQ(View(rig).folding, c.after_draw) << "source " << c.source;
    }
}

/*
 * Pins down the arithmetic that the texture modules rest on: cutting floats to integers, folding
 * an index back and forth, bending coordinates with two warps, building a smoothed random table
 * and painting a texture as shrinking rings. Case tables hold values that can be worked out by
 * hand; where the range matters more than the exact result, seeded random input is checked against
 * bounds. The warps change x and y in place, and RingFill moves the caller's ring on from one call
 * to the next, so each test keeps that state itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/context.h"
#include "core/sine_table.h"
#include "modules/texture_maths.h"

using namespace mandra;

namespace {

// Turbulence and the column and row tables are not set here; a test that calls TurbulenceWarp has
// to fill them in first.
WarpParams Params(int32_t x_max, int32_t y_max, float a = 0.0f, float b = 0.0f, int32_t cx = 0, int32_t cy = 0) {
    WarpParams p;
    p.a = a;
    p.b = b;
    p.cx = cx;
    p.cy = cy;
    p.x_max = x_max;
    p.y_max = y_max;
    return p;
}

}  // namespace

TEST(TextureMaths, TruncSaturatesToIntMin) {
    struct Case {
        float in;
        int32_t out;
    };
    // A value outside the int32 range gives INT32_MIN whatever its sign, so 3e9 comes out
    // negative, and NaN does the same. A bare C++ cast of such a value would be undefined.
    const Case cases[] = {
        {1.9f, 1},
        {-1.9f, -1},
        {3e9f, INT32_MIN},
        {-3e9f, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(TruncToInt(c.in), c.out) << c.in;
}

TEST(TextureMaths, FoldIndexMirrorsOddPeriods) {
    // With period 3, k = 4 lies at offset 1 of period 1, which is odd, so it reads 3 - 1 = 2. The
    // period itself can come back (k = 3 gives 3), so a line read through this index needs period
    // + 1 entries.
    const int32_t expected[] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3};
    for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(FoldIndex(k, 3), expected[k]) << k;
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(FoldIndex(k, 1), k % 2) << k;
}

TEST(TextureMaths, ParametricWarpCases) {
    struct Case {
        WarpParams p;
        int32_t x, y, out_x, out_y;
    };
    const Case cases[] = {
        {Params(100, 50, 0.7f, -0.3f, 10, 10), 10, 10, 0, 0},        // the centre itself
        {Params(100, 50, 1.0f, 0.0f, 10, 10), 40, 10, 31, 30},       // angle from a, distance 30
        {Params(100, 50, 0.0f, 1.0f, 10, 10), 10, 70, 31, 10},       // distance 60 wraps at y_max
        {Params(100, 50, 1.0f, 0.0f, 10, 10), 10, 70, 0, 10},        // the angle term vanishes
        {Params(0, 0, 1.0f, 1.0f, 0, 0), 5, 5, 0, 0},                // a one-pixel module
        {Params(100, 50, 1.0f, 0.0f, 0, 0), 40000, 40000, 0, 0},     // the squared distance wraps
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y;
        ParametricWarp(c.p, x, y);
        // 40000 squared, twice, is 3,200,000,000, above the int32 limit of 2,147,483,647. Only the
        // bounds are checked for this case.
        if (c.x == 40000) {
            EXPECT_GE(x, 0);
            EXPECT_LT(x, 100);
            EXPECT_GE(y, 0);
            EXPECT_LT(y, 50);
        } else {
            EXPECT_EQ(x, c.out_x) << c.x << "," << c.y;
            EXPECT_EQ(y, c.out_y) << c.x << "," << c.y;
        }
    }
}

TEST(TextureMaths, TurbulenceWarpCases) {
    std::vector<int32_t> zeros(2048, 0);
    auto with_tables = [&](WarpParams p) {
        p.columns = zeros.data();
        p.column_count = 2048;
        p.rows = zeros.data();
        p.row_count = 2048;
        return p;
    };
    // Entry 0 of the sine table is 50: k = 50 * 3.051944e-5.
    ASSERT_EQ(SineTable()[0], 50);
    struct Case {
        int32_t type;
        float turbulence;
        int32_t x, y, out_x, out_y;
    };
    const Case cases[] = {
        {5, 1000.0f, 123, 45, 123, 45},     // no such type: unchanged
        {-1, 1000.0f, 123, 45, 123, 45},
        {1, 1000.0f, 1000, 2000, 1, 3},     // zero tables pick entry 0
        {2, 1000.0f, 1000, 2000, 3, 6},     // two entry-0 terms
        {4, 1000.0f, 1000, 2000, 0, 0},     // twice
        {0, 400.39f, 10, 0, 4, 0},          // 100 / T * 2048 = 511: the sine's peak
    };
    // Zero extents leave the results unreduced, so they show the bare factor. Type 1 scales by
    // 0.001526: 1000 gives 1.526, cut to 1, and 2000 gives 3. Type 4 applies it again to the cut
    // values, and 1 and 3 both drop to 0.
    for (const Case& c : cases) {
        WarpParams p = with_tables(Params(0, 0));
        p.turbulence = c.turbulence;
        int32_t x = c.x, y = c.y;
        TurbulenceWarp(p, x, y, c.type);
        EXPECT_EQ(x, c.out_x) << "type " << c.type;
        EXPECT_EQ(y, c.out_y) << "type " << c.type;
    }
}

// Whatever the divisor, including 0 (a turbulence of exactly 1.0), the warps must give
// coordinates that index the module's tables.
TEST(TextureMaths, WarpsStayInsideTheModule) {
    const int32_t x_max = 639, y_max = 479;
    std::vector<int32_t> columns(x_max + 1), rows(y_max + 1);
    // The entries run from -8000 to 7999, so the warps meet negative table values as well as
    // positive ones.
    for (int32_t i = 0; i <= x_max; ++i) columns[i] = (i * 37) % 16000 - 8000;
    for (int32_t i = 0; i <= y_max; ++i) rows[i] = (i * 53) % 16000 - 8000;
    Random gen;
    gen.seed(7);
    // These are divisors. Dividing a float by 0 gives infinity or NaN, the kind of input that
    // TruncSaturatesToIntMin covers.
    for (float turbulence : {0.0f, 0.5f, 300.0f, 1100000.0f}) {
        for (int type = 0; type <= 4; ++type) {
            for (int n = 0; n < 2000; ++n) {
                WarpParams p = Params(x_max, y_max, gen.next() / 32767.0f * 2 - 1, gen.next() / 32767.0f * 2 - 1,
                                      gen.next() % x_max, gen.next() % y_max);
                p.turbulence = turbulence;
                p.columns = columns.data();
                p.column_count = x_max + 1;
                p.rows = rows.data();
                p.row_count = y_max + 1;
                int32_t x = gen.next() % (x_max + 1), y = gen.next() % (y_max + 1);
                // Odd rounds feed the output of one warp into the other, so the result of
                // ParametricWarp must itself be a valid input for TurbulenceWarp.
                if (n % 2) ParametricWarp(p, x, y);
                TurbulenceWarp(p, x, y, type);
                ASSERT_GE(x, 0) << "type " << type << " T " << turbulence;
                ASSERT_GE(y, 0) << "type " << type << " T " << turbulence;
                ASSERT_LE(x, x_max) << "type " << type << " T " << turbulence;
                ASSERT_LE(y, y_max) << "type " << type << " T " << turbulence;
                // Type 3 keeps a tighter bound than the others: it stops one short of the last
                // column and row.
                if (type == 3) {
                    ASSERT_LT(x, x_max);
                    ASSERT_LT(y, y_max);
                }
            }
        }
    }
}

TEST(TextureMaths, RandomTableIsBoundedSmoothAndSeeded) {
    EngineContext a, b;
    a.random.seed(11);
    b.random.seed(11);
    WaveTable ta{}, tb{};
    MakeRandomTable(a, ta);
    MakeRandomTable(b, tb);
    EXPECT_EQ(ta, tb);
    int32_t steepest = 0;
    for (int i = 0; i < kWaveTableSize; ++i) {
        ASSERT_LE(std::abs(ta[i]), 16383);
        if (i > 0) steepest = std::max(steepest, std::abs(ta[i] - ta[i - 1]));
    }
    // Raw pulls are up to 19658 apart; thirty smoothing passes leave gentle slopes.
    EXPECT_LT(steepest, 3000);
    // Only the seed differs now. ta still holds the table for seed 11, so equal tables would mean
    // that the generator is ignored.
    b.random.seed(12);
    MakeRandomTable(b, tb);
    EXPECT_NE(ta, tb);
}

namespace {

class RecordingPainter : public RingEdgePainter {
public:
    // Rings are stored by value, in paint order, because RingFill goes on shrinking its ring after
    // each call.
    std::vector<RingBounds> rings;
    void paint(const RingBounds& r) override { rings.push_back(r); }
};

bool SameRing(const RingBounds& a, const RingBounds& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(RingFill, RingsPerFrameTileShiftAndCompletion) {
    struct Case {
        const char* what;
        int32_t w, h, x_tiles, y_tiles, tile_type, shrink, per_frame;
        RingBounds first_of_frame2;  // also checks the shift of the source tile
        int frames_to_complete;      // the frame whose draw reports the texture complete
        int rings;
    };
    const Case cases[] = {
        {"one tile", 30, 20, 1, 1, 0, 3, 3, {3, 3, 26, 16}, 4, 10},
        {"two by two", 30, 20, 2, 2, 0, 3, 3, {3, 3, 11, 6}, 2, 5},
        {"type 1 moves right", 30, 20, 3, 1, 1, 3, 3, {13, 3, 16, 16}, 2, 5},
        {"type 1, one column, moves down", 30, 20, 1, 2, 1, 3, 3, {3, 13, 26, 16}, 2, 5},
        {"type 1 with one tile draws nothing", 30, 20, 1, 1, 1, 3, 3, {0, 0, 0, 0}, 1, 0},
        {"two per frame, shrinking by two", 30, 20, 1, 1, 0, 2, 2, {2, 2, 27, 17}, 6, 10},
    };
    // The first case, traced: 20 rows hold 10 rings. Frames start at offsets 0, 3, 6 and 9, and
    // the fourth has room for one ring, so it paints that and reports completion. With two per
    // frame the 10 rings fill five frames exactly, and a sixth is needed to find the ring empty.
    for (const Case& c : cases) {
        FrameSurface surface(c.w, c.h);
        RingBounds ring{0, 0, c.w - 1, c.h - 1};
        RingFillSetup setup;
        setup.width = c.w;
        setup.height = c.h;
        setup.x_tiles = c.x_tiles;
        setup.y_tiles = c.y_tiles;
        setup.tile_type = c.tile_type;
        setup.shrink = c.shrink;
        setup.rings_per_frame = c.per_frame;
        RecordingPainter painter;
        int frame = 0;
        bool complete = false;
        size_t frame2_start = 0;
        while (!complete && frame < 100) {
            ++frame;
            // Taken before the call, so it is the index of the first ring that frame 2 paints.
            if (frame == 2) frame2_start = painter.rings.size();
            complete = RingFill(surface, ring, setup, painter);
            ASSERT_LE(painter.rings.size(), static_cast<size_t>(frame * c.per_frame)) << c.what;
        }
        EXPECT_EQ(frame, c.frames_to_complete) << c.what;
        EXPECT_EQ(static_cast<int>(painter.rings.size()), c.rings) << c.what;
        // A case that ends within its first frame has no ring at frame2_start to read.
        if (c.rings > c.per_frame) {
            EXPECT_TRUE(SameRing(painter.rings[frame2_start], c.first_of_frame2)) << c.what;
        }
        for (size_t i = 1; i < painter.rings.size(); ++i) {
            // A multiple of per_frame opens a new frame, whose start comes from shrink. This holds
            // because no frame before the last one paints fewer than per_frame rings.
            if (i % c.per_frame == 0) continue;
            const RingBounds& a = painter.rings[i - 1];
            const RingBounds& b = painter.rings[i];
            EXPECT_TRUE(b.left == a.left + 1 && b.top == a.top + 1 && b.right == a.right - 1 &&
                        b.bottom == a.bottom - 1)
                << c.what << ": successive rings of a frame shrink by one";
        }
    }
}

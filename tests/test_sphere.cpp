// The Sphere module's sprite painter and the Sphere module drawn into real frame surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/frame_surface.h"
#include "modules/sphere_painter.h"
#include "platform/raster.h"

using namespace mandra;

namespace {

// The animated index at (x, y), or -1 for black.
int IndexAt(const FrameSurface& s, int32_t x, int32_t y) {
    const uint8_t e = s.get_pixel(x, y);
    return e == kEntryBlack ? -1 : e - kFirstAnimatedEntry;
}

std::vector<uint8_t> Crop(const FrameSurface& s, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    std::vector<uint8_t> out;
    for (int32_t y = y0; y < y0 + h; ++y)
        for (int32_t x = x0; x < x0 + w; ++x) out.push_back(s.get_pixel(x, y));
    return out;
}

}  // namespace

// A sprite of size 19 (half 9) centred at (12, 12) on a 25 x 25 surface, colour base 40.
struct PainterFixture : ::testing::Test {
    static constexpr int32_t kSize = 19, kHalf = 9, kX = 12, kY = 12, kBase = 40;
    std::unique_ptr<FrameSurface> s = CreateMemorySurface(25, 25);
    void Paint(int32_t type) { PaintSphereSprite(*s, kX, kY, kSize, kBase, type); }
};

TEST_F(PainterFixture, SquaresAreRingsOfConsecutiveColoursClosingOnTheCentre) {
    Paint(kSpriteSquare);
    // Step m fills x - 10 + m .. x + 8 - m (the null pen leaves the right and bottom column out,
    // so the sprite is 19 pixels across), and a pixel shows the step of its nearest edge.
    for (int32_t y = 0; y < 25; ++y) {
        for (int32_t x = 0; x < 25; ++x) {
            const int32_t edge = std::min({x - (kX - kHalf - 1), (kX + kHalf - 1) - x, y - (kY - kHalf - 1), (kY + kHalf - 1) - y});
            const int want = edge < 0 ? -1 : kBase + std::min(edge, kHalf + 1);
            ASSERT_EQ(IndexAt(*s, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(PainterFixture, DiscsAreRoundRingsWithTheLastColourInTheMiddle) {
    Paint(kSpriteDisc);
    EXPECT_EQ(IndexAt(*s, kX - 1, kY - 1), kBase + kHalf);  // the smallest disc, 2 x 2 pixels
    for (const auto& [x, y] : {std::pair{kX - 10, kY - 10}, {kX + 9, kY - 10}, {kX - 10, kY + 9}, {kX + 9, kY + 9}})
        EXPECT_EQ(IndexAt(*s, x, y), -1) << "corner " << x << "," << y;
    // Along the middle row the colours climb to the centre and fall away again, one ring at a time.
    int previous = -1;
    for (int32_t x = kX - 10; x < kX; ++x) {
        const int c = IndexAt(*s, x, kY - 1);
        ASSERT_GE(c, previous) << x;
        ASSERT_LE(c - previous, previous < 0 ? kBase + 1 : 1) << x;
        previous = c;
    }
    for (int32_t x = kX; x < kX + 10; ++x) {
        const int c = IndexAt(*s, x, kY - 1);
        ASSERT_LE(c, previous) << x;
        previous = c;
    }
    // Round: the ring on the diagonal is further out than on the axis.
    EXPECT_GT(IndexAt(*s, kX - 7, kY - 1), IndexAt(*s, kX - 7, kY - 7));
}

TEST_F(PainterFixture, StripesAreThreePixelsPerColourOverTheFullSprite) {
    struct Case {
        int32_t type;
        bool vertical;
    } cases[] = {{kSpriteVerticalStripes, true}, {kSpriteHorizontalStripes, false}};
    for (const Case& c : cases) {
        s->clear_all();
        Paint(c.type);
        for (int32_t y = 0; y < 25; ++y) {
            for (int32_t x = 0; x < 25; ++x) {
                const int32_t along = c.vertical ? x - kX : y - kY;    // across the stripes
                const int32_t across = c.vertical ? y - kY : x - kX;   // along a stripe
                // Bar m covers along = 3m - half - 2 .. 3m - half; the bars span half + 2 each side.
                const int32_t from_first = along + kHalf + 2;
                const bool covered = from_first >= 0 && from_first <= 3 * (kHalf + 1) + 2 &&
                                     across >= -kHalf - 2 && across <= kHalf;
                const int want = covered ? kBase + from_first / 3 : -1;
                ASSERT_EQ(IndexAt(*s, x, y), want) << c.type << " at " << x << "," << y;
            }
        }
    }
}

TEST(SpherePainter, ColoursWrapRoundTheAnimatedIndices) {
    struct Case {
        int32_t base;
        int lowest_seen;
    } cases[] = {{230, 0}, {235, 0}, {236 * 3 + 5, 5}, {-1, 0}};
    for (const Case& c : cases) {
        auto s = CreateMemorySurface(30, 30);
        PaintSphereSprite(*s, 15, 15, 28, c.base, kSpriteSquare);
        int lowest = 999;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                const uint8_t e = s->get_pixel(x, y);
                ASSERT_TRUE(e == kEntryBlack || (e >= kFirstAnimatedEntry && e <= kLastAnimatedEntry)) << int(e);
                if (e != kEntryBlack) lowest = std::min(lowest, e - kFirstAnimatedEntry);
            }
        EXPECT_EQ(lowest, c.lowest_seen) << c.base;
    }
}

TEST(SpherePainter, ASpriteLargerThanTheSurfaceShowsWhatAFullSizedPaintShows) {
    // The painter skips steps that cannot show; the part that lands on a small surface must be
    // exactly the middle of the same sprite painted where it fits.
    struct Case {
        int32_t type, size, dx, dy;
    } cases[] = {{kSpriteDisc, 300, 0, 0},    {kSpriteSquare, 300, 7, -5},           {kSpriteDisc, 301, -9, 4},
                 {kSpriteVerticalStripes, 300, 0, 0}, {kSpriteVerticalStripes, 299, -13, 2},
                 {kSpriteHorizontalStripes, 300, 5, 11}};
    for (const Case& c : cases) {
        auto small = CreateMemorySurface(40, 30);
        auto big = CreateMemorySurface(400, 400);
        PaintSphereSprite(*small, 20 + c.dx, 15 + c.dy, c.size, 17, c.type);
        PaintSphereSprite(*big, 200 + c.dx, 200 + c.dy, c.size, 17, c.type);
        EXPECT_EQ(Crop(*small, 0, 0, 40, 30), Crop(*big, 180, 185, 40, 30)) << c.type << " " << c.size;
    }
}

TEST(SpherePainter, OddCallsDrawSafely) {
    struct Case {
        int32_t x, y, size, type;
        bool paints;
    } cases[] = {
        {5, 5, 0, kSpriteDisc, false},         {5, 5, -7, kSpriteSquare, false},
        {5, 5, 1, kSpriteSquare, true},        {5, 5, 2, kSpriteDisc, true},
        {5, 5, 9, 17, true},                   {5, 5, 9, -2, true},
        {INT32_MAX, INT32_MIN, 500, kSpriteDisc, false},
        {4, 3, INT32_MAX, kSpriteDisc, true},  {4, 3, INT32_MAX, kSpriteVerticalStripes, true},
        {-100000, 3, INT32_MAX, kSpriteHorizontalStripes, true},
    };
    for (const Case& c : cases) {
        auto s = CreateMemorySurface(12, 10);
        PaintSphereSprite(*s, c.x, c.y, c.size, 3, c.type);
        int lit = 0;
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x) lit += s->get_pixel(x, y) != kEntryBlack;
        EXPECT_EQ(lit > 0, c.paints) << c.x << "," << c.y << " size " << c.size << " type " << c.type;
        EXPECT_TRUE(s->raster().pen().null == false && s->raster().pen().colour.entry == kEntryBlack);
        EXPECT_TRUE(!s->raster().brush().null && s->raster().brush().colour.entry == kEntryBlack);
    }
}

TEST(SpherePainter, KeepsToTheClip) {
    auto s = CreateMemorySurface(40, 40);
    s->clip_to_rect(Rect{10, 12, 30, 25});
    PaintSphereSprite(*s, 20, 20, 60, 0, kSpriteDisc);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 12 && y < 25;
            ASSERT_EQ(s->get_pixel(x, y) != kEntryBlack, inside) << x << "," << y;
        }
}

/*
 * Draws single lines on small rasters and compares them with literal pictures, pixel counts or the
 * points LineDda reports. A test selects a pen, moves to one end and draws to the other. One-pixel
 * lines are half-open: the start is painted and the end is not. The wide pen instead paints round
 * ends past both points.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/raster.h"
#include "surface_test_util.h"

using namespace mandra;
using mandra::test::CountNonBlack;
using mandra::test::Picture;

namespace {

const Colour kInk = Colour::Index(100);

struct LineCase {
    const char* name;
    Point from, to;
    const char* picture;  // 6 x 4 region at the origin
};

TEST(RasterLine, OnePixelLinesLeaveOutTheirLastPixel) {
    // In the shallow case y is x / 3 rounded: x = 1 gives 0.33 and stays on row 0, x = 2 gives
    // 0.67 and moves to row 1, x = 5 gives 1.67 and lands on row 2.
    const LineCase cases[] = {
        {"horizontal", {0, 1}, {5, 1}, "......\n#####.\n......\n......\n"},
        {"leftwards", {5, 1}, {0, 1}, "......\n.#####\n......\n......\n"},
        {"diagonal", {0, 0}, {4, 4}, "#.....\n.#....\n..#...\n...#..\n"},
        {"shallow", {0, 0}, {6, 2}, "##....\n..###.\n.....#\n......\n"},
        {"steep: the half-way step stays left", {1, 0}, {2, 4}, ".#....\n.#....\n.#....\n..#...\n"},
        {"same point", {2, 2}, {2, 2}, "......\n......\n......\n......\n"},
    };
    for (const LineCase& c : cases) {
        Raster r(6, 4);
        r.select_pen(Pen::Solid(1, kInk));
        r.move_to(c.from.x, c.from.y);
        r.line_to(c.to.x, c.to.y);
        EXPECT_EQ(Picture(r), c.picture) << c.name;
        // The position moves to the end point although that pixel stays unpainted, so a following
        // line_to would start there.
        EXPECT_EQ(r.position().x, c.to.x) << c.name;
    }
}

TEST(RasterLine, ReverseLineCoversTheSamePixels) {
    const Point ends[][2] = {{{0, 0}, {7, 2}}, {{1, 5}, {8, 0}}, {{0, 0}, {3, 9}}, {{9, 9}, {0, 4}}};
    for (const auto& e : ends) {
        Raster a(12, 12), b(12, 12);
        a.select_pen(Pen::Solid(0, kInk));
        b.select_pen(Pen::Solid(0, kInk));
        a.move_to(e[0].x, e[0].y);
        a.line_to(e[1].x, e[1].y);
        b.move_to(e[1].x, e[1].y);
        b.line_to(e[0].x, e[0].y);
        // Each direction leaves out its own last pixel; put both ends in to compare the rest.
        for (Raster* r : {&a, &b})
            for (const Point& p : e) r->data()[p.y * 12 + p.x] = kInk.entry;
        EXPECT_EQ(Picture(a), Picture(b));
    }
}

TEST(RasterLine, LineDdaVisitsEveryPixelButTheLast) {
    struct Case {
        Point a, b;
        int count;
    } cases[] = {{{0, 0}, {10, 3}, 10}, {{0, 0}, {-4, -7}, 7}, {{3, 3}, {3, 3}, 0}, {{5, 0}, {5, 1}, 1}};
    for (const Case& c : cases) {
        std::vector<Point> seen;
        Raster::LineDda(c.a.x, c.a.y, c.b.x, c.b.y, [&](int32_t x, int32_t y) { seen.push_back({x, y}); });
        ASSERT_EQ(static_cast<int>(seen.size()), c.count);
        if (c.count > 0) {
            EXPECT_EQ(seen.front().x, c.a.x);
            EXPECT_EQ(seen.front().y, c.a.y);
        }
        // Same pixels as the drawn line.
        Raster r(20, 20);
        r.select_pen(Pen::Solid(1, kInk));
        // The shift by 10 brings negative ends into the raster: (-4, -7) becomes (6, 3). (10, 3)
        // becomes (20, 13), just off the raster, but that is the unpainted end.
        r.move_to(c.a.x + 10, c.a.y + 10);
        r.line_to(c.b.x + 10, c.b.y + 10);
        for (const Point& p : seen) EXPECT_NE(r.get_pixel(p.x + 10, p.y + 10), 0);
        // Every visited pixel is inked and the totals agree, so the line has no extra pixels.
        EXPECT_EQ(CountNonBlack(r), c.count);
    }
}

TEST(RasterLine, WideLineHasRoundEnds) {
    Raster r(13, 7);
    r.select_pen(Pen::Solid(5, kInk));
    r.move_to(3, 3);
    r.line_to(9, 3);
    // Width 5 reaches 2 pixels past each end: columns 3 - 2 = 1 to 9 + 2 = 11, rows 1 to 5.
    EXPECT_EQ(Picture(r),
              ".............\n"
              "..#########..\n"
              ".###########.\n"
              ".###########.\n"
              ".###########.\n"
              "..#########..\n"
              ".............\n");
}

TEST(RasterLine, EvenWidthCoversExactlyThatManyRows) {
    for (int w : {2, 3, 4, 6, 9}) {
        Raster r(40, 40);
        r.select_pen(Pen::Solid(w, kInk));
        r.move_to(10, 20);
        r.line_to(30, 20);
        int rows = 0;
        // Column 20 is midway along the line, away from the round ends, so it measures the plain
        // thickness.
        for (int y = 0; y < 40; ++y) rows += r.get_pixel(20, y) != 0;
        EXPECT_EQ(rows, w) << w;
    }
}

TEST(RasterLine, NullPenDrawsNothing) {
    Raster r(10, 10);
    r.select_pen(Pen::Null());
    r.move_to(0, 0);
    r.line_to(9, 9);
    Point pts[] = {{0, 5}, {9, 5}, {5, 0}};
    r.polyline(pts, 3);
    EXPECT_EQ(CountNonBlack(r), 0);
}

}  // namespace

/*
 * Checks filled and outlined figures, raster operations and clipping by drawing on small rasters
 * and reading the pixels back. Pen, brush, raster operation and clip are state held by the Raster,
 * so each test sets them before it draws, and they stay in force for later calls on the same
 * object. Expected results come from literal pictures, from pixel counts, from a second raster
 * drawn another way, or from spans computed apart from the raster. Boxes are half-open throughout:
 * left and top belong to the figure, right and bottom do not.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "platform/raster.h"
#include "surface_test_util.h"

using namespace mandra;
using mandra::test::CountNonBlack;
using mandra::test::Picture;

namespace {

// Ink and fill are both nonzero, so either can be told from the 0 of an untouched raster, and they
// differ so that outline and interior can be told apart.
const Colour kInk = Colour::Index(100);
const Colour kFill = Colour::Index(7);

TEST(RasterPolygon, AlternateFillLeavesTheOverlapOfTwoSquaresEmpty) {
    Raster r(10, 6);
    r.select_pen(Pen::Null());
    r.select_brush(Brush::Solid(kFill));
    // One outline running round two overlapping squares: the common part is crossed twice.
    Point pts[] = {{0, 0}, {6, 0}, {6, 4}, {3, 4}, {3, 2}, {9, 2}, {9, 6}, {0, 6}};
    // On row 2 the outline is crossed at x = 0, 3, 6 and 9. Pairing the crossings fills columns 0
    // to 2 and 6 to 8 and leaves 3 to 5 empty. On row 4 just x = 0 and 9 remain, so the fill runs
    // unbroken.
    r.polygon(pts, 8);
    EXPECT_EQ(Picture(r),
              "######....\n"
              "######....\n"
              "###...###.\n"
              "###...###.\n"
              "#########.\n"
              "#########.\n");
}

TEST(RasterPolygon, FillExcludesRightAndBottomAndThePenAddsTheOutline) {
    Point square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    Raster filled(7, 7), outlined(7, 7);
    filled.select_pen(Pen::Null());
    filled.select_brush(Brush::Solid(kFill));
    filled.polygon(square, 4);
    // The fill covers columns and rows 1 to 4, hence 4 * 4 = 16 pixels; the corner (5, 5) stays
    // black.
    EXPECT_EQ(CountNonBlack(filled), 16);
    EXPECT_EQ(filled.get_pixel(1, 1), kFill.entry);
    EXPECT_EQ(filled.get_pixel(5, 5), 0);

    outlined.select_pen(Pen::Solid(1, kInk));
    outlined.select_brush(Brush::Null());
    outlined.polygon(square, 4);
    // The pen runs through the corner points themselves, so the outline reaches column 5 and row
    // 5, one further than the fill of the same square.
    EXPECT_EQ(Picture(outlined),
              ".......\n"
              ".#####.\n"
              ".#...#.\n"
              ".#...#.\n"
              ".#...#.\n"
              ".#####.\n"
              ".......\n");
}

TEST(RasterRectangle, PenAndBrushAsGdiDrawsThem) {
    Raster r(8, 6);
    r.select_pen(Pen::Solid(1, kInk));
    r.select_brush(Brush::Null());
    // Right and bottom are exclusive, so the outline lies on columns 1 to 5 and rows 1 to 4.
    // polygon differs here: its pen paints the corner points as given.
    r.rectangle(1, 1, 6, 5);
    EXPECT_EQ(Picture(r),
              "........\n"
              ".#####..\n"
              ".#...#..\n"
              ".#...#..\n"
              ".#####..\n"
              "........\n");
    r.select_brush(Brush::Solid(kFill));
    // Drawn over the first outline. The brush fills columns 2 to 4 and rows 2 to 3, and the pen
    // still owns column 5.
    r.rectangle(1, 1, 6, 5);
    EXPECT_EQ(r.get_pixel(2, 2), kFill.entry);
    EXPECT_EQ(r.get_pixel(4, 3), kFill.entry);
    EXPECT_EQ(r.get_pixel(5, 3), kInk.entry);

    // The null pen leaves the fill one pixel short on the right and at the bottom.
    Raster n(8, 6);
    n.select_pen(Pen::Null());
    n.select_brush(Brush::Solid(kFill));
    n.rectangle(6, 5, 1, 1);  // corners in any order
    // With no pen the fill takes columns 1 to 4 and rows 1 to 3. Column 5 and row 4, where a pen
    // would have drawn the far edges, stay black.
    EXPECT_EQ(CountNonBlack(n), 4 * 3);
    EXPECT_EQ(n.get_pixel(1, 1), kFill.entry);
    EXPECT_EQ(n.get_pixel(5, 1), 0);
}

TEST(RasterEllipse, StaysInsideItsBoxAndTouchesEverySide) {
    // The last two boxes are the thin cases: one column wide and four rows high, then three
    // columns wide and one row high.
    const Rect boxes[] = {{2, 3, 20, 11}, {0, 0, 7, 7}, {5, 5, 6, 9}, {1, 1, 4, 2}};
    for (const Rect& b : boxes) {
        // Widths 1 and 0 must reach the same extent, so a zero width may not lose the outline.
        for (int width : {1, 0}) {
            Raster r(24, 16);
            r.select_pen(Pen::Solid(width, kInk));
            r.select_brush(Brush::Solid(kFill));
            r.ellipse(b.left, b.top, b.right, b.bottom);
            // The start values lie outside the 24 x 16 raster, so the first painted pixel replaces
            // them all. If nothing is drawn they remain and the comparisons fail.
            int minx = 99, maxx = -1, miny = 99, maxy = -1;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    if (r.get_pixel(x, y)) {
                        minx = std::min(minx, x), maxx = std::max(maxx, x);
                        miny = std::min(miny, y), maxy = std::max(maxy, y);
                    }
            EXPECT_EQ(minx, b.left);
            EXPECT_EQ(maxx, b.right - 1);
            EXPECT_EQ(miny, b.top);
            EXPECT_EQ(maxy, b.bottom - 1);
        }
    }
}

TEST(RasterEllipse, SmallCirclePicture) {
    Raster r(9, 9);
    r.select_pen(Pen::Solid(1, kInk));
    r.select_brush(Brush::Solid(kFill));
    r.ellipse(0, 0, 9, 9);
    std::string pic;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            uint8_t e = r.get_pixel(x, y);
            // Picture prints ink and fill with the same mark, so this test builds its own string
            // to show where the outline ends and the interior begins.
            pic += e == 0 ? '.' : (e == kInk.entry ? '#' : 'o');
        }
        pic += '\n';
    }
    EXPECT_EQ(pic,
              "..#####..\n"
              ".#ooooo#.\n"
              "#ooooooo#\n"
              "#ooooooo#\n"
              "#ooooooo#\n"
              "#ooooooo#\n"
              "#ooooooo#\n"
              ".#ooooo#.\n"
              "..#####..\n");
}

TEST(RasterBezier, StartsAtTheFirstPointAndEndsNextToTheLast) {
    Raster r(40, 30);
    r.select_pen(Pen::Solid(1, kInk));
    Point pts[] = {{2, 25}, {10, 0}, {30, 0}, {37, 25}};
    r.poly_bezier(pts, 4);
    EXPECT_EQ(r.get_pixel(2, 25), kInk.entry);
    EXPECT_EQ(r.get_pixel(37, 25), 0);  // the last pixel is left out, as for lines
    // The curve's last painted pixel is not pinned down. Some pixel in the 3 x 3 block round the
    // end point has to be set, which shows that the curve gets there without painting the point
    // itself.
    int near_end = 0;
    for (int y = 24; y <= 26; ++y)
        for (int x = 36; x <= 38; ++x) near_end += r.get_pixel(x, y) != 0;
    EXPECT_GT(near_end, 0);
    // Symmetric control points give a curve whose top lies at y = 25 - 0.75 * 25.
    int top = 99;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (r.get_pixel(x, y)) top = std::min(top, y);
    // At the middle of the curve y is (25 + 3 * 0 + 3 * 0 + 25) / 8 = 6.25, which lands on row 6.
    EXPECT_EQ(top, 6);

    // A wide pen paints the end point too, and a wrong point count draws nothing.
    Raster w(40, 30);
    w.select_pen(Pen::Solid(3, kInk));
    w.poly_bezier(pts, 4);
    EXPECT_EQ(w.get_pixel(37, 25), kInk.entry);
    Raster none(40, 30);
    none.select_pen(Pen::Solid(1, kInk));
    // A curve needs its start plus three points for each segment, so 4 or 7 points are valid and 3
    // are not.
    none.poly_bezier(pts, 3);
    EXPECT_EQ(CountNonBlack(none), 0);
}

// Every primitive must touch each pixel once, so R2_NOT over black gives white exactly where the
// copy-pen drawing puts ink. One-pixel figures are drawn line by line, so where their lines cross
// the inversions cancel (as GDI's do); their figures here do not cross themselves.
struct Figure {
    const char* name;
    // Selects its own pen but leaves the brush and the raster operation alone, so the caller can
    // run the same figure in two modes.
    std::function<void(Raster&)> draw;
};

std::vector<Figure> Figures() {
    // The arrays are static because the lambdas use them without a capture and run after this
    // function has returned.
    static const Point star[] = {{20, 2}, {32, 36}, {2, 14}, {38, 14}, {8, 36}};
    static const Point zigzag[] = {{2, 2}, {36, 30}, {2, 30}, {36, 2}, {20, 38}};
    static const Point wave[] = {{2, 38}, {5, 10}, {20, 2}, {35, 10}, {38, 38}};
    static const Point hexagon[] = {{12, 2}, {28, 2}, {38, 20}, {28, 38}, {12, 38}, {2, 20}};
    // The middle control points lie outside the 40 x 40 raster. Halfway along y is (38 - 60 - 60 +
    // 38) / 8 = -5.5, so the top of the loop is clipped as well.
    static const Point bez[] = {{2, 38}, {50, -20}, {-10, -20}, {38, 38}};
    return {
        {"thin polyline", [](Raster& r) { r.select_pen(Pen::Solid(1, kInk)), r.polyline(wave, 5); }},
        {"wide polyline", [](Raster& r) { r.select_pen(Pen::Solid(7, kInk)), r.polyline(zigzag, 5); }},
        {"thin hexagon", [](Raster& r) { r.select_pen(Pen::Solid(1, kInk)), r.polygon(hexagon, 6); }},
        {"wide star", [](Raster& r) { r.select_pen(Pen::Solid(4, kInk)), r.polygon(star, 5); }},
        {"thin ellipse", [](Raster& r) { r.select_pen(Pen::Solid(1, kInk)), r.ellipse(1, 3, 39, 30); }},
        {"wide ellipse", [](Raster& r) { r.select_pen(Pen::Solid(9, kInk)), r.ellipse(3, 3, 37, 37); }},
        {"thin rectangle", [](Raster& r) { r.select_pen(Pen::Solid(1, kInk)), r.rectangle(3, 3, 30, 20); }},
        {"wide rectangle", [](Raster& r) { r.select_pen(Pen::Solid(6, kInk)), r.rectangle(5, 5, 30, 20); }},
        {"looping bezier", [](Raster& r) { r.select_pen(Pen::Solid(5, kInk)), r.poly_bezier(bez, 4); }},
    };
}

TEST(RasterRop2, NotInvertsEveryPixelOfAFigureOnce) {
    for (const Figure& f : Figures()) {
        Raster copy(40, 40), inverted(40, 40);
        // Without a brush the closed figures leave their interior alone, and the comparison covers
        // the stroke only.
        copy.select_brush(Brush::Null());
        inverted.select_brush(Brush::Null());
        f.draw(copy);
        // The raster starts at 0, so one inversion gives 255 and a second on the same pixel gives
        // 0 again. A pixel touched twice, for example where two wide segments join, therefore
        // shows up as a gap.
        inverted.set_rop2(Rop2::Not);
        f.draw(inverted);
        // Two empty rasters would agree pixel for pixel, so the figure has to have drawn
        // something.
        EXPECT_GT(CountNonBlack(copy), 0) << f.name;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(inverted.get_pixel(x, y), copy.get_pixel(x, y) ? 255 : 0) << f.name << " at " << x << "," << y;
    }
}

TEST(RasterRop2, NotComplementsTheEntryUnderThePen) {
    Raster r(5, 1);
    r.data()[0] = 10;
    r.data()[1] = 200;
    r.set_rop2(Rop2::Not);
    r.select_pen(Pen::Solid(1, kInk));
    r.move_to(0, 0);
    r.line_to(3, 0);
    // The result is 255 minus the old entry: 10 becomes 245, 200 becomes 55 and 0 becomes 255. The
    // pen's own entry, 100, plays no part, and x = 3 is the unpainted end.
    EXPECT_EQ(r.get_pixel(0, 0), 245);
    EXPECT_EQ(r.get_pixel(1, 0), 55);
    EXPECT_EQ(r.get_pixel(2, 0), 255);
    EXPECT_EQ(r.get_pixel(3, 0), 0);
}

TEST(RasterPatBlt, DstInvertTurnsBlackWhiteAndBlacknessClears) {
    Raster r(4, 3);
    // With a width of 4, index 5 is the pixel (1, 1).
    r.data()[5] = 42;
    // Bottom 2 is exclusive: rows 0 and 1 are inverted and row 2 stays black.
    r.pat_blt({0, 0, 4, 2}, PatRop::DstInvert);
    EXPECT_EQ(r.get_pixel(0, 0), kEntryWhite);
    EXPECT_EQ(r.get_pixel(1, 1), 255 - 42);
    EXPECT_EQ(r.get_pixel(0, 2), 0);
    r.pat_blt({3, 2, 1, 0}, PatRop::Blackness);  // corners in any order: (1, 0)-(3, 2)
    EXPECT_EQ(r.get_pixel(1, 1), 0);
    EXPECT_EQ(r.get_pixel(2, 0), 0);
    // Column 3 is the exclusive right side of the cleared box, so it keeps the white from the
    // inversion.
    EXPECT_EQ(r.get_pixel(3, 1), kEntryWhite);
    EXPECT_EQ(r.get_pixel(0, 0), kEntryWhite);
}

TEST(RasterClip, DrawingStaysInsideTheClipUntilItIsReset) {
    Raster r(10, 6);
    r.select_pen(Pen::Solid(1, kInk));
    r.select_brush(Brush::Solid(kFill));
    r.intersect_clip_rect({2, 1, 6, 5});
    r.intersect_clip_rect({0, 0, 5, 10});  // intersection: (2,1)-(5,5)
    // The outline falls on the raster's border, outside the clip, so what shows is the fill on
    // columns 2 to 4 and rows 1 to 4.
    r.rectangle(0, 0, 10, 6);
    EXPECT_EQ(Picture(r),
              "..........\n"
              "..###.....\n"
              "..###.....\n"
              "..###.....\n"
              "..###.....\n"
              "..........\n");
    r.reset_clip();
    r.rectangle(0, 0, 10, 6);
    EXPECT_EQ(r.get_pixel(0, 0), kInk.entry);
    EXPECT_EQ(r.get_pixel(9, 5), kInk.entry);
}

TEST(RasterClip, RegionsNarrowTheClip) {
    Raster r(12, 12);
    r.select_pen(Pen::Null());
    r.select_brush(Brush::Solid(kFill));
    r.intersect_clip_ellipse(0, 0, 12, 12);
    // The half of the square below the diagonal y = x, since y grows downwards.
    Point lower_left[] = {{0, 0}, {12, 12}, {0, 12}};
    r.intersect_clip_polygon(lower_left, 3);
    r.pat_blt({0, 0, 12, 12}, PatRop::DstInvert);
    EXPECT_EQ(r.get_pixel(0, 0), 0);    // outside the circle
    EXPECT_EQ(r.get_pixel(9, 3), 0);    // inside the circle, above the diagonal
    EXPECT_EQ(r.get_pixel(3, 9), 255);  // inside both
    r.reset_clip();
    EXPECT_TRUE(r.writable(0, 0));
}

// A region is kept over its own box: drawing, blits and single pixels all meet exactly the pixels
// of the intersected figures, wherever the box lies in the raster.
TEST(RasterClip, RegionsAwayFromTheOriginKeepExactlyTheirPixels) {
    // Spans are half-open: x0 belongs to the span and x1 does not.
    auto in_spans = [](const std::vector<Span>& spans, int32_t x, int32_t y) {
        for (const Span& s : spans)
            if (s.y == y && x >= s.x0 && x < s.x1) return true;
        return false;
    };
    const Rect all{0, 0, 90, 70};
    std::vector<Span> circle, triangle;
    EllipseSpans(40, 20, 80, 60, all, circle);
    const Point tri[] = {{30, 65}, {85, 10}, {85, 65}};
    const PointF trif[] = {{30, 65}, {85, 10}, {85, 65}};
    PolygonSpans(trif, 3, all, triangle);
    // The expected set, worked out point by point from the spans and the rectangle. The
    // rectangle's bottom of 90 lies below the 70 rows, so it cuts nothing off.
    auto inside = [&](int32_t x, int32_t y) {
        return in_spans(circle, x, y) && in_spans(triangle, x, y) && x >= 35 && x < 70 && y >= 25 && y < 90;
    };
    const std::vector<std::function<void(Raster&)>> draws = {
        [](Raster& r) { r.pat_blt({0, 0, 90, 70}, PatRop::DstInvert); },
        [](Raster& r) { r.rectangle(-5, -5, 100, 100); },
        [](Raster& r) {
            // The source is 255 everywhere, so after the blit a nonzero pixel marks exactly a
            // place where the clip let the copy through.
            Raster src(90, 70);
            src.pat_blt({0, 0, 90, 70}, PatRop::DstInvert);
            r.bit_blt(0, 0, 90, 70, src, 0, 0);
        },
        [](Raster& r) {
            // Each line starts left of the raster and ends right of it, so its unpainted last
            // pixel, at x = 95, cannot leave a hole.
            for (int32_t y = 0; y < 70; ++y) r.move_to(-3, y), r.line_to(95, y);
        },
    };
    for (size_t i = 0; i < draws.size(); ++i) {
        Raster r(90, 70);
        r.select_pen(Pen::Null());
        r.select_brush(Brush::Solid(kFill));
        // Index 3 is the entry that draws with lines and needs ink; the others run without a pen.
        // Reordering draws means changing this index too.
        r.select_pen(i == 3 ? Pen::Solid(1, kInk) : Pen::Null());
        r.intersect_clip_ellipse(40, 20, 80, 60);
        r.intersect_clip_rect({35, 25, 70, 90});
        r.intersect_clip_polygon(tri, 3);
        draws[i](r);
        for (int32_t y = 0; y < 70; ++y)
            for (int32_t x = 0; x < 90; ++x) {
                ASSERT_EQ(r.get_pixel(x, y) != 0, inside(x, y)) << "draw " << i << " at " << x << "," << y;
                // writable has to give the same answer as the drawing, also for pixels outside the
                // region's box.
                ASSERT_EQ(r.writable(x, y), inside(x, y)) << x << "," << y;
            }
    }
    // Regions that do not meet leave nothing writable, until the clip is reset.
    Raster r(90, 70);
    // The circle ends at column 9 and the triangle starts at column 50, so their intersection is
    // empty.
    r.intersect_clip_ellipse(0, 0, 10, 10);
    const Point far[] = {{50, 50}, {60, 50}, {60, 60}};
    r.intersect_clip_polygon(far, 3);
    r.pat_blt({0, 0, 90, 70}, PatRop::DstInvert);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x) ASSERT_EQ(r.get_pixel(x, y), 0);
    r.reset_clip();
    r.pat_blt({0, 0, 90, 70}, PatRop::DstInvert);
    EXPECT_EQ(r.get_pixel(89, 69), 255);
}

// Figures far outside the raster: nothing crashes, nothing outside the clip changes.
TEST(RasterClip, AbsurdCoordinatesNeverWriteOutsideTheClip) {
    // The distance from -big to big is 2^31, one more than int32_t can hold, so differences of
    // these coordinates need wider arithmetic.
    const int32_t big = 1 << 30;
    // Seven points are one start and two segments of three, so poly_bezier accepts the same array
    // as polyline and polygon.
    const Point wild[] = {{-big, -big}, {big, 3}, {5, big}, {-big, big}, {INT32_MAX, INT32_MIN}, {4, 4}, {big, -big}};
    std::vector<std::function<void(Raster&)>> draws = {
        [&](Raster& r) { r.move_to(-big, -big), r.line_to(big, big); },
        [&](Raster& r) { r.move_to(INT32_MIN, 5), r.line_to(INT32_MAX, 6); },
        [&](Raster& r) { r.polyline(wild, 7); },
        [&](Raster& r) { r.polygon(wild, 7); },
        [&](Raster& r) { r.poly_bezier(wild, 7); },
        [&](Raster& r) { r.ellipse(-big, -big, big, big); },
        [&](Raster& r) { r.ellipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); },
        [&](Raster& r) { r.rectangle(-big, -big, big, big); },
        [&](Raster& r) { r.rectangle(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN); },
        [&](Raster& r) { r.rectangle(3, 3, 3, 9), r.ellipse(4, 4, 4, 4); },  // zero-size
        [&](Raster& r) { r.pat_blt({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, PatRop::DstInvert); },
        [&](Raster& r) { r.stretch_blt(-big, -big, INT32_MAX, INT32_MIN, r, big, -big, -big, big); },
        [&](Raster& r) { r.stretch_blt(0, 0, 16, 16, r, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); },
        [&](Raster& r) { r.bit_blt(INT32_MIN, 0, INT32_MAX, 16, r, INT32_MAX, 0); },
    };
    for (int width : {1, 6, INT32_MAX}) {
        for (size_t i = 0; i < draws.size(); ++i) {
            Raster r(16, 16);
            // The background runs from 20 to 26. Ink (100), fill (7) and inverted background (229
            // to 235) all differ from it, so a stray write of any of them is noticed.
            for (int k = 0; k < 256; ++k) r.data()[k] = static_cast<uint8_t>(k % 7 + 20);
            r.select_pen(Pen::Solid(width, kInk));
            r.select_brush(Brush::Solid(kFill));
            r.intersect_clip_rect({4, 4, 12, 12});
            // Copied after the setup and before the drawing, because some figures blit the raster
            // onto itself.
            std::vector<uint8_t> before(r.data(), r.data() + 256);
            draws[i](r);
            // Only pixels outside the clip, (4, 4) to (12, 12), are compared; what a figure leaves
            // inside is not prescribed.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if (x < 4 || x >= 12 || y < 4 || y >= 12) {
                        ASSERT_EQ(r.get_pixel(x, y), before[y * 16 + x]) << "draw " << i << " width " << width;
                    }
        }
    }
}

}  // namespace

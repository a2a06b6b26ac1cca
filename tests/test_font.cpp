#include <gtest/gtest.h>

#include <climits>

#include "core/frame_surface.h"
#include "platform/font.h"
#include "platform/raster.h"
#include "surface_test_util.h"

using namespace mandra;

namespace {

TEST(Font, ArialResolvesToTheMetricCompatibleFace) {
    auto font = Font::Open("Arial", -20);
    ASSERT_TRUE(font);
    EXPECT_NE(font->family().find("Liberation Sans"), std::string::npos) << font->family() << " " << font->file();
    EXPECT_GT(font->ascent(), 15);
    EXPECT_GT(font->descent(), 2);
}

TEST(Font, HeightsAsALogicalFontsAndExtentsGrowWithThem) {
    auto cell = Font::Open("Arial", 30);  // positive: the cell
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->height(), 30);
    auto em = Font::Open("Arial", -30);  // negative: the characters, so the cell is taller
    ASSERT_TRUE(em);
    EXPECT_GT(em->height(), 30);
    TextSize a = em->text_extent("12:30 PM");
    auto big = Font::Open("Arial", -60);
    TextSize b = big->text_extent("12:30 PM");
    EXPECT_EQ(a.height, em->height());
    EXPECT_NEAR(b.width, 2 * a.width, 4);
    EXPECT_EQ(em->text_extent("").width, 0);
    // A narrow and a wide letter in a proportional face.
    EXPECT_LT(em->text_extent("iiii").width, em->text_extent("MMMM").width);
}

TEST(Font, OddNamesSizesAndBytesAreSafe) {
    for (const char* name : {"", "No Such Face:style=Bold", "../../etc/passwd", "Arial\n-dpi=2"}) {
        auto f = Font::Open(name, -12);  // fontconfig falls back to some face; the name is never parsed
        if (f) {
            EXPECT_GE(f->text_extent("ab").width, 0);
        }
    }
    auto huge = Font::Open("Arial", INT32_MIN);
    ASSERT_TRUE(huge);
    EXPECT_LE(huge->height(), 8192);
    auto f = Font::Open("Arial", -16);
    ASSERT_TRUE(f);
    std::string bytes = "\xff\xc3\xe2\x82 \xf0\x9f\x98\x80 \xc3\xa9";  // damaged and valid UTF-8, Latin-1
    EXPECT_GT(f->text_extent(bytes).width, 0);
    Path p = f->text_path(bytes, INT32_MAX - 5, INT32_MIN);
    Raster r(8, 8);
    r.fill_path(p);
    EXPECT_EQ(mandra::test::CountNonBlack(r), 0);
}

TEST(TextPath, FilledGlyphsStayInsideTheirCell) {
    auto f = Font::Open("Arial", -24);
    ASSERT_TRUE(f);
    TextSize size = f->text_extent("H8");
    Raster r(80, 50);
    r.select_pen(Pen::Null());
    r.select_brush(Brush::Solid(Colour::Index(5)));
    r.fill_path(f->text_path("H8", 10, 7));
    int inside = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            if (r.get_pixel(x, y)) {
                ++inside;
                EXPECT_TRUE(x >= 10 && x < 10 + size.width && y >= 7 && y < 7 + size.height) << x << "," << y;
            }
    EXPECT_GT(inside, 100);
}

// The clock: clip to the text path, invert the text's box, reset, stroke the outlines.
TEST(TextPath, ClipInvertAndStrokeAsTheClockDoes) {
    auto f = Font::Open("Arial", -40);
    ASSERT_TRUE(f);
    FrameSurface s(120, 60);
    TextSize size = f->text_extent("O");
    Path path = f->text_path("O", 10, 5);
    s.select_clip_path(path);
    s.pat_blt({10, 5, 10 + size.width, 5 + size.height}, PatRop::DstInvert);
    EXPECT_TRUE(s.reset_clip());
    int cx = 10 + size.width / 2, cy = 5 + f->ascent() - 14;  // middle of the letter's hole
    EXPECT_EQ(s.get_pixel(cx, cy), 0);
    int ring = 0;
    for (int x = 10; x < cx; ++x) ring += s.get_pixel(x, cy) == 255;
    EXPECT_GT(ring, 2);  // the left stroke of the O is inverted
    EXPECT_EQ(s.get_pixel(2, 2), 0);

    s.select_pen(Pen::Solid(1, Colour::Index(77)));
    s.stroke_path(path);
    int outline = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) outline += s.get_pixel(x, y) == Colour::Index(77).entry;
    EXPECT_GT(outline, 40);
    // After reset the clip is the whole frame again.
    s.pat_blt({0, 0, 1, 1}, PatRop::DstInvert);
    EXPECT_EQ(s.get_pixel(0, 0), 255);
}

TEST(DrawText, PlainTextInTheGivenEntry) {
    auto f = Font::Open("Arial", -14);
    ASSERT_TRUE(f);
    FrameSurface s(100, 20);
    s.draw_text(*f, 2, 2, "Mandra", Colour{kEntryWhite});
    int white = 0, other = 0;
    for (int i = 0; i < 100 * 20; ++i) (s.entries()[i] == 255 ? white : other) += s.entries()[i] != 0;
    EXPECT_GT(white, 40);
    EXPECT_EQ(other, 0);
}

}  // namespace

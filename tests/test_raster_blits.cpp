/*
 * Checks Raster's copying calls on rasters a few pixels wide, where one digit stands for one entry
 * and expected pictures read as strings. Fill writes digits straight into the buffer, a blit runs,
 * and Digits reads the raster back; the index-bit test looks at single pixels instead, as its
 * entries go past 9.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/raster.h"
#include "surface_test_util.h"

using namespace mandra;

namespace {

// Writes row strings of digits as entries ('0' = 0, '1' = 1, ...), reads them back the same way.
void Fill(Raster& r, const std::vector<std::string>& rows) {
    // Nothing checks the rows against the raster's size, so they must fit in it.
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) r.data()[y * r.stride() + x] = static_cast<uint8_t>(rows[y][x] - '0');
}

std::string Digits(const Raster& r) {
    std::string s;
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) s += static_cast<char>('0' + r.get_pixel(x, y));
        s += '\n';
    }
    return s;
}

struct StretchCase {
    const char* name;
    int dx, dy, dw, dh, sx, sy, sw, sh;
    const char* result;
};

TEST(RasterStretch, MirrorsAndScalesByDeletingOrRepeatingPixels) {
    // A negative extent runs left or up from its origin: x 3 with width -3 covers columns 2 down
    // to 0. In the half-width row the centres 0.5 and 1.5 scale by 2 to source columns 1 and 3,
    // giving 2 and 7.
    const StretchCase cases[] = {
        {"copy", 0, 0, 3, 2, 0, 0, 3, 2, "123000\n456000\n"},
        {"mirror x by destination", 3, 0, -3, 2, 0, 0, 3, 2, "321000\n654000\n"},
        {"mirror x by source", 0, 0, 3, 2, 3, 0, -3, 2, "321000\n654000\n"},
        {"both negative: no mirror", 3, 0, -3, 2, 3, 0, -3, 2, "123000\n456000\n"},
        {"mirror y", 0, 2, 3, -2, 0, 0, 3, 2, "456000\n123000\n"},
        {"double width", 0, 0, 6, 1, 0, 0, 3, 1, "112233\n000000\n"},
        {"half width: the pixel under each centre", 0, 0, 2, 1, 0, 0, 4, 1, "270000\n000000\n"},
        {"zero extent", 0, 0, 0, 2, 0, 0, 3, 2, "000000\n000000\n"},
    };
    for (const StretchCase& c : cases) {
        Raster src(4, 2), dst(6, 2);
        Fill(src, {"1237", "4568"});
        dst.stretch_blt(c.dx, c.dy, c.dw, c.dh, src, c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ(Digits(dst), c.result) << c.name;
    }
}

TEST(RasterStretch, FoldOntoItselfReadsTheSourceBeforeWriting) {
    // The fold of a redraw effect: the left half mirrored onto the right half, overlapping the middle column.
    Raster r(5, 1);
    Fill(r, {"12345"});
    // Columns 4, 3 and 2 receive source columns 0, 1 and 2.
    r.stretch_blt(5, 0, -3, 1, r, 0, 0, 3, 1);
    EXPECT_EQ(Digits(r), "12321\n");
}

TEST(RasterBitBlt, OverlappingShiftDoesNotSmear) {
    Raster r(6, 1);
    Fill(r, {"123400"});
    // Copying left to right in place would give 111110. The second call shifts the other way,
    // where copying right to left would give 444440.
    r.bit_blt(1, 0, 4, 1, r, 0, 0);
    EXPECT_EQ(Digits(r), "112340\n");
    r.bit_blt(0, 0, 4, 1, r, 1, 0);
    EXPECT_EQ(Digits(r), "123440\n");
}

TEST(RasterBitBlt, SourceOutsideTheSourceRasterLeavesTheDestination) {
    Raster src(2, 2), dst(4, 1);
    Fill(src, {"12", "34"});
    Fill(dst, {"9999"});
    // Source columns run from -1 to 2 and only 0 and 1 exist, so the outer pixels keep their 9.
    dst.bit_blt(0, 0, 4, 1, src, -1, 1);
    EXPECT_EQ(Digits(dst), "9349\n");
}

TEST(RasterBlit, HonoursTheClip) {
    Raster src(4, 1), dst(4, 1);
    Fill(src, {"1234"});
    dst.intersect_clip_rect({1, 0, 3, 1});
    dst.bit_blt(0, 0, 4, 1, src, 0, 0);
    EXPECT_EQ(Digits(dst), "0230\n");
}

TEST(RasterIndexBits, BottomRowFirstAndIndicesBecomeEntries) {
    // 3 x 2 image, stride 4, bottom row first: memory rows {0,1,2} (bottom) then {3,4,240} (top).
    const uint8_t bits[] = {0, 1, 2, 99, 3, 4, 240, 99};
    Raster r(4, 3);
    // An entry here is the index plus 10, and the 99 bytes pad each row to the stride.
    r.put_index_bits(1, 1, bits, 3, 2, 4);
    EXPECT_EQ(r.get_pixel(1, 1), 13);
    EXPECT_EQ(r.get_pixel(3, 1), 245);  // above 235 saturates
    EXPECT_EQ(r.get_pixel(1, 2), 10);
    EXPECT_EQ(r.get_pixel(3, 2), 12);
    EXPECT_EQ(r.get_pixel(0, 0), 0);

    Raster s(6, 2);
    s.stretch_index_bits(6, 0, -6, 2, bits, 3, 2, 4, 0, 0, 3, 2);  // doubled and mirrored
    EXPECT_EQ(s.get_pixel(0, 0), 245);
    EXPECT_EQ(s.get_pixel(1, 0), 245);
    EXPECT_EQ(s.get_pixel(5, 0), 13);
    EXPECT_EQ(s.get_pixel(5, 1), 10);

    Raster t(4, 3);
    t.put_index_bits(0, 0, bits, 3, 2, 2);  // a stride shorter than a row is refused
    t.put_index_bits(0, 0, nullptr, 3, 2, 4);
    EXPECT_EQ(mandra::test::CountNonBlack(t), 0);
}

}  // namespace

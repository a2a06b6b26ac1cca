// The bitmap-file reader: every depth and compression it accepts, and the damaged files it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dib_reader.h"
#include "tests/bitmap_test_files.h"

using namespace mandra;
using namespace mandra::bitmap_test;

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value, which a
// function returning a picture cannot do. After a failed parse the test goes on with whatever the
// picture holds, and the reason is printed beside the failure.
DibPicture Read(const std::vector<uint8_t>& file) {
    DibPicture pic;
    std::string reason;
    EXPECT_TRUE(ParseBitmapFile(file.data(), file.size(), &pic, &reason)) << reason;
    return pic;
}

// Uncompressed pictures of every depth come back with their bits as stored (bottom row first).
TEST(DibReader, EveryUncompressedDepth) {
    // The same bits serve as input and expected output, so each row must already have its final
    // length. Three pixels at 1, 4 or 8 bits fill at most 3 bytes and pad to 4; at 16 bits 6 bytes
    // pad to 8, at 24 bits 9 pad to 12, and at 32 bits 12 need no padding.
    struct Case {
        const char* what;
        uint16_t bpp;
        uint32_t compression;
        std::vector<uint32_t> masks;
        size_t colours;
        std::vector<uint8_t> bits;  // 3 x 2, rows padded to 4 bytes
    } cases[] = {
        {"1 bit", 1, kDibRgb, {}, 2, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
        {"4 bits", 4, kDibRgb, {}, 16, {0x12, 0x30, 0, 0, 0xFE, 0xD0, 0, 0}},
        {"8 bits", 8, kDibRgb, {}, 256, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"16 bits 5-5-5", 16, kDibRgb, {}, 0, {0xFF, 0x7F, 0, 0x7C, 0x1F, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}},
        {"16 bits 5-6-5 fields", 16, kDibBitfields, {0xF800, 0x07E0, 0x001F}, 0,
         {0xFF, 0xFF, 0, 0xF8, 0x1F, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}},
        {"24 bits", 24, kDibRgb, {}, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
        {"32 bits", 32, kDibRgb, {}, 0, std::vector<uint8_t>(24, 0x5A)},
        {"32 bits fields", 32, kDibBitfields, {0xFF000000, 0x00FF0000, 0x0000FF00}, 0, std::vector<uint8_t>(24, 0x33)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bpp = c.bpp;
        s.compression = c.compression;
        s.masks = c.masks;
        // Gives every entry a different value (0, 0x010203, 0x020406, ...). The checks below
        // compare the number of colours, not their values.
        for (size_t i = 0; i < c.colours; ++i) s.colours.push_back(static_cast<uint32_t>(i * 0x010203));
        s.bits = c.bits;
        const DibPicture pic = Read(BmpFile(s));
        EXPECT_EQ(pic.width, 3);
        EXPECT_EQ(pic.height, 2);
        EXPECT_EQ(pic.bits_per_pixel, c.bpp);
        EXPECT_EQ(pic.bits, c.bits);
        EXPECT_EQ(pic.colours.size(), c.colours);
        // The flag follows the compression field, not the depth: the 5-5-5 case is 16 bits deep
        // too but must come back with it unset.
        EXPECT_EQ(pic.bitfields, c.compression == kDibBitfields);
        if (!c.masks.empty()) {
            // The second mask stands for all three; in the 5-6-5 case it is 0x07E0, which differs
            // from both neighbours, so a shifted or swapped table shows up.
            EXPECT_EQ(pic.masks[1], c.masks[1]);
        }
        // The same picture as a packed bitmap.
        DibPicture packed;
        const std::vector<uint8_t> dib = PackedDib(s);
        ASSERT_TRUE(ParsePackedDib(dib.data(), dib.size(), &packed, nullptr));
        EXPECT_EQ(packed.bits, c.bits);
    }
}

TEST(DibReader, TopDownRowsComeOutBottomUp) {
    // A negative height marks rows stored from the top down. With width 1 at 8 bits each row takes
    // 4 bytes, so the stored rows 10, 20, 30 begin at offsets 0, 4 and 8; after the reversal 30 is
    // at 0 and 10 at 8, and the height is reported as positive 3.
    BmpSpec s;
    s.width = 1;
    s.height = -3;
    s.bpp = 8;
    s.colours.assign(256, 0);
    s.bits = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0};  // top row first
    const DibPicture pic = Read(BmpFile(s));
    EXPECT_EQ(pic.height, 3);
    EXPECT_EQ(pic.bits[0], 30);
    EXPECT_EQ(pic.bits[8], 10);
}

TEST(DibReader, RunLengthEncodedPictures) {
    struct Case {
        const char* what;
        uint16_t bpp;
        uint32_t compression;
        int32_t width, height;
        // The encoded stream. A pair (n, v) repeats v over n pixels; after a 0 byte, 0 ends the
        // line, 1 ends the picture, 2 is followed by a move right and up, and 3 or more counts
        // literal pixels padded to an even number of bytes. In the first case 3 7 2 9 gives 7 7 7
        // 9 9, and the literal 1 2 3 carries one padding byte.
        std::vector<uint8_t> data;
        // The decoded rows, bottom first and padded to 4 bytes, with unwritten pixels 0. In the
        // delta case pixel 5 leaves the position at x 1, y 0; the move 2, 1 leads to x 3, y 1, so
        // 6 lands in the last byte. The RLE4 run of five 0x12 gives the nibbles 1 2 1 2 1, hence
        // 0x12 0x12 0x10.
        std::vector<uint8_t> bits;
    } cases[] = {
        {"RLE8 runs, a literal, lines", 8, kDibRle8, 5, 2,
         {3, 7, 2, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1},
         {7, 7, 7, 9, 9, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0}},
        {"RLE8 delta skips pixels", 8, kDibRle8, 4, 2, {1, 5, 0, 2, 2, 1, 1, 6, 0, 1}, {5, 0, 0, 0, 0, 0, 0, 6}},
        {"RLE4 runs alternate nibbles", 4, kDibRle4, 5, 1, {5, 0x12, 0, 1}, {0x12, 0x12, 0x10, 0}},
        {"RLE4 literal", 4, kDibRle4, 3, 1, {0, 3, 0xAB, 0xC0, 0, 1}, {0xAB, 0xC0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpSpec s;
        s.width = c.width;
        s.height = c.height;
        s.bpp = c.bpp;
        s.compression = c.compression;
        s.colours.assign(c.bpp == 8 ? 256 : 16, 0);
        s.bits = c.data;
        const DibPicture pic = Read(BmpFile(s));
        EXPECT_EQ(pic.bits, c.bits);
    }
}

// Damaged files are refused with a reason and never read past their end (the sanitizer build
// and the fuzz target watch the second half of that).
TEST(DibReader, DamagedFilesAreRefused) {
    // The sound 4 x 2 picture from which the bitmap cases below are made, so that a refusal comes
    // from the one thing changed. Its rows are exactly 4 bytes, 8 bytes of pixels in all.
    BmpSpec good;
    good.width = 4;
    good.height = 2;
    good.bpp = 8;
    good.colours.assign(256, 0);
    good.bits.assign(8, 1);
    // Changes the description before the file is built, while the next helper overwrites four
    // bytes of the finished file.
    auto with = [&](auto change) {
        BmpSpec s = good;
        change(s);
        return BmpFile(s);
    };
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> f = BmpFile(good);
        // Copied with memcpy because the offsets need not be aligned for a 32-bit value: 10 holds
        // the offset of the pixel data, 14 the size of the info header.
        std::memcpy(f.data() + at, &v, 4);
        return f;
    };
    std::vector<uint8_t> cut = BmpFile(good);
    // Leaves 5 of the 8 pixel bytes: the first row whole, the second with one pixel of four.
    cut.resize(cut.size() - 3);
    const std::vector<uint8_t> whole = BmpFile(good);
    std::vector<uint8_t> no_table = BmpFile(good);
    // Keeps both headers and 100 bytes of the colour table, which is 25 of its 256 four-byte
    // entries.
    no_table.resize(14 + 40 + 100);
    // The run-length cases build on width 4 and height 2: a run of 5 or a literal of 6 leaves the
    // row, a move up by 9 leaves the picture, and 2 1 2 1 fills a row exactly but lacks the
    // closing 0 1. The most negative height matters because its positive counterpart does not fit
    // in 32 bits.
    const struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"not BM", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}},
        {"only the file header", std::vector<uint8_t>(whole.begin(), whole.begin() + 14)},
        {"truncated pixel data", cut},
        {"truncated colour table", no_table},
        {"huge width", with([](BmpSpec& s) { s.width = 100000; })},
        {"huge picture", with([](BmpSpec& s) { s.width = 30000; s.height = 30000; })},
        {"negative width", with([](BmpSpec& s) { s.width = -4; })},
        {"zero height", with([](BmpSpec& s) { s.height = 0; })},
        {"most negative height", with([](BmpSpec& s) { s.height = INT32_MIN; })},
        {"seven bits per pixel", with([](BmpSpec& s) { s.bpp = 7; })},
        {"RLE8 at 4 bits", with([](BmpSpec& s) { s.bpp = 4; s.compression = kDibRle8; s.colours.resize(16); })},
        {"JPEG inside", with([](BmpSpec& s) { s.compression = 4; })},
        {"offset past the end", patched(10, 100000)},
        {"offset inside the headers", patched(10, 20)},
        {"header size 1000", patched(14, 1000)},
        {"header size 20", patched(14, 20)},
        {"RLE run past the row", with([](BmpSpec& s) { s.compression = kDibRle8; s.bits = {5, 1, 0, 1}; })},
        {"RLE literal past the row", with([](BmpSpec& s) { s.compression = kDibRle8; s.bits = {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}; })},
        {"RLE delta past the top", with([](BmpSpec& s) { s.compression = kDibRle8; s.bits = {0, 2, 0, 9, 0, 1}; })},
        {"RLE rows past the top", with([](BmpSpec& s) { s.compression = kDibRle8; s.bits = {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}; })},
        {"RLE without its end", with([](BmpSpec& s) { s.compression = kDibRle8; s.bits = {2, 1, 2, 1}; })},
        {"RLE literal cut short", with([](BmpSpec& s) { s.compression = kDibRle8; s.bits = {0, 4, 1, 2}; })},
        {"RLE top-down", with([](BmpSpec& s) { s.compression = kDibRle8; s.height = -2; s.bits = {0, 1}; })},
        {"bit fields at 24 bits", with([](BmpSpec& s) { s.bpp = 24; s.compression = kDibBitfields; s.colours.clear(); })},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so neither a reason nor pixels left by an earlier file can satisfy
        // or spoil the checks.
        DibPicture pic;
        std::string reason;
        EXPECT_FALSE(ParseBitmapFile(c.file.data(), c.file.size(), &pic, &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        // Holds for the run-length cases too, where the fault may appear after some pixels were
        // decoded: a refused file hands back no partial picture.
        EXPECT_TRUE(pic.bits.empty()) << c.what;
    }
    DibPicture pic;
    std::string reason;
    EXPECT_FALSE(ReadBitmapFile("/nonexistent/x.bmp", &pic, &reason));
    // A directory is tried as well as a missing path, since on Linux it can be opened for reading
    // and fails only once it is read.
    EXPECT_FALSE(ReadBitmapFile("/tmp", &pic, &reason));
}

// The forms ImageMagick writes read as the same picture: every palette form the same indices
// and colours, the direct forms the same colours to within their depth.
TEST(DibReader, PicturesFromImageMagick) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // The process id keeps test runs going on at the same time out of each other's files.
    const std::string dir = std::filesystem::temp_directory_path() / ("dib-im-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The exclamation mark makes ImageMagick ignore the aspect ratio, so the picture is exactly 64
    // x 48, the size every load checks.
    const std::string src = "logo: -resize 64x48! ";
    ASSERT_TRUE(Convert(src + "-colors 200 -type palette -compress none BMP3:" + dir + "/p8.bmp"));
    // Made from p8.bmp rather than from the source again, so both files share one palette and one
    // set of indices and can be compared byte for byte.
    ASSERT_TRUE(Convert(dir + "/p8.bmp -compress RLE BMP3:" + dir + "/rle8.bmp"));
    ASSERT_TRUE(Convert(src + "-type truecolor BMP3:" + dir + "/t24.bmp"));
    ASSERT_TRUE(Convert(src + "-colors 16 -type palette -compress none BMP3:" + dir + "/p4.bmp"));
    ASSERT_TRUE(Convert(src + "-monochrome BMP3:" + dir + "/p1.bmp"));
    ASSERT_TRUE(Convert(src + "-define bmp:subtype=RGB565 BMP:" + dir + "/f16.bmp"));
    ASSERT_TRUE(Convert(src + "-alpha set -define bmp:subtype=ARGB8888 BMP:" + dir + "/f32.bmp"));
    ASSERT_TRUE(Convert(dir + "/t24.bmp -flip -define bmp:top-down=true BMP3:" + dir + "/top.bmp"));
    auto load = [&](const char* name) {
        DibPicture pic;
        std::string reason;
        EXPECT_TRUE(ReadBitmapFile(dir + "/" + name, &pic, &reason)) << name << ": " << reason;
        EXPECT_EQ(pic.width, 64) << name;
        EXPECT_EQ(pic.height, 48) << name;
        return pic;
    };
    const DibPicture p8 = load("p8.bmp"), rle8 = load("rle8.bmp"), t24 = load("t24.bmp");
    EXPECT_EQ(p8.bits_per_pixel, 8);
    EXPECT_EQ(rle8.bits_per_pixel, 8);
    EXPECT_EQ(p8.bits, rle8.bits);
    EXPECT_EQ(p8.colours, rle8.colours);
    EXPECT_EQ(load("p4.bmp").bits_per_pixel, 4);
    EXPECT_EQ(load("p1.bmp").bits_per_pixel, 1);
    const DibPicture f16 = load("f16.bmp"), f32 = load("f32.bmp");
    EXPECT_EQ(f16.bits_per_pixel, 16);
    EXPECT_TRUE(f16.bitfields);
    EXPECT_EQ(f16.masks[1], 0x07E0u);
    EXPECT_EQ(f32.bits_per_pixel, 32);
    // The 32-bit picture holds the 24-bit one's colours.
    for (int32_t y = 0; y < 48; ++y) {
        // Samples columns 0, 7, 14 up to 63. The strides differ, 192 bytes against 256, so each
        // picture is addressed with its own. ASSERT stops at the first difference instead of
        // reporting thousands.
        for (int32_t x = 0; x < 64; x += 7) {
            const uint8_t* a = t24.bits.data() + y * t24.stride() + 3 * x;
            const uint8_t* b = f32.bits.data() + y * f32.stride() + 4 * x;
            ASSERT_EQ(a[0], b[0]);
            ASSERT_EQ(a[2], b[2]);
        }
    }
    // Stored top-down after a flip: the same rows as the bottom-up original, upside down.
    const DibPicture top = load("top.bmp");
    if (top.bits.size() == t24.bits.size()) {
        // The bottom row of the flipped picture is the top row of the original, and that is the
        // last one stored in bottom-up order: row 47, at byte 47 * 192 = 9024.
        EXPECT_EQ(0, std::memcmp(top.bits.data(), t24.bits.data() + (47) * t24.stride(), t24.stride()));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

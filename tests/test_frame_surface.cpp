/*
 * Checks an 8-bit drawing surface and its helpers, from palette lookup and clipping to noise,
 * smoothing, colour ramps, PNG files and conversion to 32-bit pixels. A surface stores one byte
 * per pixel, an entry into 256 colours; entries 10 to 245 are the animated ones, so animated index
 * n lives at entry 10 + n. The tests write entries or colours directly, run an operation and
 * compare exact values, which ties them to the order of processing and to rounding. The PNG test
 * builds its paths from MANDRA_HOME, which must name a writable folder.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/surface_png.h"
#include "platform/raster.h"
#include "surface_test_util.h"

using namespace mandra;

namespace {

TEST(ColourTable, StaticColoursAtBothEndsAndGreyBetween) {
    FrameSurface s(4, 4);
    const ColourTable& c = s.colours();
    EXPECT_EQ(c[0], 0x000000u);
    EXPECT_EQ(c[1], 0x800000u);
    EXPECT_EQ(c[7], 0xC0C0C0u);
    EXPECT_EQ(c[9], 0xA6CAF0u);
    EXPECT_EQ(c[246], 0xFFFBF0u);
    EXPECT_EQ(c[249], 0xFF0000u);
    EXPECT_EQ(c[255], 0xFFFFFFu);
    for (int e = 10; e <= 245; ++e) ASSERT_EQ(c[e], 0x808080u) << e;
}

TEST(ReadIndex, NearestAnimatedColourLowestOnATie) {
    FrameSurface s(4, 1);
    ColourTable& c = s.colours();
    for (int n = 0; n < 236; ++n) c[10 + n] = 0x404040;
    c[10 + 50] = 0x020202;
    c[10 + 40] = 0x020202;  // equal distance to black: the lower index wins
    c[10 + 200] = 0xFF0000;
    s.entries()[1] = 10 + 200;
    s.entries()[2] = 249;  // static red reads as the animated red
    EXPECT_EQ(s.read_index(0, 0), 40);  // never drawn: black
    EXPECT_EQ(s.read_index(1, 0), 200);
    EXPECT_EQ(s.read_index(2, 0), 200);
    s.clear_all();
    // Clearing resets the entries to black but keeps the colour table, so black still finds index
    // 40.
    EXPECT_EQ(s.read_index(1, 0), 40);
    EXPECT_EQ(s.read_index(-5, 99), 40);  // outside reads as black
}

TEST(FrameSurfaceClip, ResetClipReachesTheWholeFrameAgain) {
    FrameSurface s(8, 8);
    s.clip_to_rect({0, 0, 4, 4});
    EXPECT_EQ(s.clip().right, 4);
    s.pat_blt({0, 0, 8, 8}, PatRop::DstInvert);
    EXPECT_EQ(s.get_pixel(6, 6), 0);
    EXPECT_TRUE(s.reset_clip());
    s.pat_blt({0, 0, 8, 8}, PatRop::DstInvert);
    EXPECT_EQ(s.get_pixel(6, 6), 255);
    // This pixel lay inside the first clip as well, so it was inverted twice: 0 to 255 and back to
    // 0.
    EXPECT_EQ(s.get_pixel(1, 1), 0);

    FrameSurface none(0, 0);
    EXPECT_FALSE(none.reset_clip());
    none.pat_blt({0, 0, 8, 8}, PatRop::DstInvert);  // an empty surface draws nothing, safely
    EXPECT_EQ(none.get_pixel(0, 0), 0);
}

TEST(FrameSurfaceImages, MemorySurfaceEntriesMeanTheFramesIndices) {
    FrameSurface frame(8, 8);
    auto sprite = CreateMemorySurface(4, 4);
    ASSERT_TRUE(sprite);
    sprite->select_pen(Pen::Null());
    sprite->select_brush(Brush::Solid(Colour::Index(33)));
    sprite->rectangle(0, 0, 5, 5);
    frame.bit_blt(2, 2, 4, 4, *sprite, 0, 0);
    EXPECT_EQ(frame.get_pixel(2, 2), Colour::Index(33).entry);
    // The animated colours start out as the same grey, where a tie would give index 0. A distinct
    // colour makes 33 the one exact match, and setting it after the copy shows that the blit moved
    // the entry, not a colour.
    frame.colours()[10 + 33] = 0x123456;
    EXPECT_EQ(frame.read_index(3, 3), 33);
}

TEST(IndexImage, AllocationAndOutput) {
    IndexImage img;
    EXPECT_FALSE(img.allocate(0, 5));
    EXPECT_FALSE(img.allocate(-3, 5));
    // The product is 2^40, which wraps to 0 in 32 bits, so the size has to be checked in wider
    // arithmetic.
    EXPECT_FALSE(img.allocate(1 << 20, 1 << 20));
    EXPECT_TRUE(img.pixels.empty());
    ASSERT_TRUE(img.allocate(5, 3));
    // Rows are padded to a multiple of 4 bytes: width 5 gives 8, and three rows give 24.
    EXPECT_EQ(img.stride(), 8);
    EXPECT_EQ(img.pixels.size(), 24u);
    img.row_top_down(0)[0] = 7;
    EXPECT_EQ(img.pixels[16], 7);  // top row is the last in memory
    FrameSurface s(6, 4);
    s.put_index_image(1, 1, img);
    // Image pixels are animated indices, so drawing adds 10 and the 7 arrives as entry 17.
    EXPECT_EQ(s.get_pixel(1, 1), 17);
    s.stretch_index_image(0, 0, 6, 4, img, 0, 0, 5, 3);
    EXPECT_EQ(s.get_pixel(0, 0), 17);

    IndexImage damaged;
    damaged.width = 100;
    damaged.height = 100;  // pixels empty: refused, no read
    s.put_index_image(0, 0, damaged);
    s.stretch_index_image(0, 0, 6, 4, damaged, 0, 0, 100, 100);
}

TEST(AddNoise, RaisesBytesAndSaturatesAt235) {
    VirtualClock clock;
    EngineContext ctx(&clock);
    std::vector<uint8_t> px(16, 230);
    std::vector<uint8_t> same = px;
    // Amount 0 has to return before the remainder is taken, since dividing by zero is undefined.
    AddNoise(ctx, px.data(), 16, 1, 0);
    EXPECT_EQ(px, same);
    AddNoise(ctx, px.data(), 0, 1, 50);
    EXPECT_EQ(px, same);

    // r = rand() % amount with the shared generator: replay it to know each r.
    ctx.random.seed(1234);
    // The replay stays in step only if AddNoise draws once per byte it changes, in buffer order.
    Random replay;
    replay.seed(1234);
    std::vector<uint8_t> col = {0, 9, 230, 9, 100, 9, 5, 9};
    AddNoise(ctx, col.data(), 4, 2, -20);  // every second byte; a negative amount works as its size
    for (int i = 0; i < 4; ++i) {
        // A signed remainder takes the sign of the dividend, so a non-negative draw gives 0 to 19
        // here, the same as with 20.
        int r = replay.next() % -20;
        int expect = std::vector<int>{0, 230, 100, 5}[i] + r;
        // From 230, a draw of 5 gives 235 and is kept, while 6 gives 236 and is held at 235.
        EXPECT_EQ(col[2 * i], expect >= 236 ? 235 : expect) << i;
        EXPECT_EQ(col[2 * i + 1], 9);
    }
}

// Smoothing covers columns 1 to width - 3 and rows 1 to height - 3, so a 3 x 3 buffer has no pixel
// to change and the last two columns and rows stay as they are.
TEST(Smooth3x3, AveragesInBufferOrderAndLeavesTheBorder) {
    std::vector<uint8_t> three = {9, 0, 9, 0, 90, 0, 9, 0, 9};
    std::vector<uint8_t> copy = three;
    Smooth3x3(three.data(), 3, 3);
    EXPECT_EQ(three, copy);

    // 4 x 4: only (1, 1) is smoothed.
    std::vector<uint8_t> px = {9, 9, 9, 9,   //
                               9, 90, 0, 9,  //
                               9, 0, 0, 9,   //
                               9, 9, 9, 9};
    Smooth3x3(px.data(), 4, 4);
    EXPECT_EQ(px[5], (9 * 5 + 90) / 9);
    EXPECT_EQ(px[6], 0);

    // 5 x 4: (1, 1) then (2, 1), which already sees the new (1, 1).
    std::vector<uint8_t> w(20, 18);
    w[6] = 99;
    Smooth3x3(w.data(), 5, 4);
    int first = (18 * 8 + 99) / 9;
    EXPECT_EQ(w[6], first);
    // The first average is 243 / 9 = 27, so this one is (144 + 27) / 9 = 19. Reading from an
    // untouched copy would give 27 here too.
    EXPECT_EQ(w[7], (18 * 8 + first) / 9);
}

TEST(RandomColourRamp, BouncesAtTheChannelLimits) {
    RampColour ramp[kAnimatedIndexCount];
    RandomColourRamp(ramp, 250, 0, 128, 4, -3, 0, 5);
    // The step is added before the first colour is stored, so the ramp opens at 250 + 4 and not at
    // 250.
    EXPECT_EQ(ramp[0].r, 254);
    EXPECT_EQ(ramp[1].r, 254);  // 258 would leave the range: the step turns, the value stays
    EXPECT_EQ(ramp[2].r, 250);
    EXPECT_EQ(ramp[0].g, 0);
    // Green would go to -3 at once, so entry 0 keeps 0, the step turns to +3 and entry 1 gets 3.
    EXPECT_EQ(ramp[1].g, 3);
    EXPECT_EQ(ramp[0].b, 128);
    EXPECT_EQ(ramp[235].b, 128);
    EXPECT_EQ(ramp[17].flag, 5);
}

// Leaves the format as libpng found it, so the channel count tells how the file was stored: 3 for
// RGB, 1 for grey. If the file can't be opened, the result is empty and the output arguments keep
// their values.
std::vector<uint8_t> ReadPng(const std::string& path, int& w, int& h, int& channels) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    channels = PNG_IMAGE_SAMPLE_CHANNELS(img.format);
    w = img.width;
    h = img.height;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr);
    return buf;
}

TEST(SurfacePng, RgbThroughTheColoursAndGreyEntries) {
    FrameSurface s(3, 2);
    s.entries()[0] = 10;
    // Entries are packed without row padding, so in a surface 3 wide, offset 4 is pixel (1, 1).
    s.entries()[4] = 255;
    s.colours()[10] = 0x102030;
    std::string dir = getenv("MANDRA_HOME");
    ASSERT_TRUE(WritePng(dir + "/rgb.png", s));
    ASSERT_TRUE(WriteIndexPng(dir + "/entries.png", s));
    int w = 0, h = 0, ch = 0;
    std::vector<uint8_t> rgb = ReadPng(dir + "/rgb.png", w, h, ch);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    ASSERT_EQ(ch, 3);
    EXPECT_EQ(rgb[0], 0x10);
    EXPECT_EQ(rgb[1], 0x20);
    EXPECT_EQ(rgb[2], 0x30);
    EXPECT_EQ(rgb[4 * 3], 0xFF);
    std::vector<uint8_t> grey = ReadPng(dir + "/entries.png", w, h, ch);
    ASSERT_EQ(ch, 1);
    EXPECT_EQ(grey, (std::vector<uint8_t>{10, 0, 0, 0, 255, 0}));
    EXPECT_FALSE(WritePng(dir + "/no/such/folder/x.png", s));
    FrameSurface empty(0, 0);
    EXPECT_FALSE(WritePng(dir + "/empty.png", empty));
}

}  // namespace

#include "core/surface_present.h"
#include "platform/present.h"

namespace {

TEST(Present, EveryPixelThroughTheCurrentColours) {
    // Odd sizes exercise the row tails; the large frame takes the streaming path.
    for (auto [w, h] : {std::pair{7, 3}, std::pair{1031, 600}}) {
        FrameSurface s(w, h);
        // Adding the row number shifts the pattern from row to row, so a row read from the wrong
        // place shows up.
        for (int i = 0; i < w * h; ++i) s.entries()[i] = static_cast<uint8_t>(i * 31 + i / w);
        for (int e = 10; e < 246; ++e) s.colours()[e] = static_cast<uint32_t>(e * 0x00010307) & 0xFFFFFF;
        std::vector<uint32_t> out = PresentXrgb(s);
        ASSERT_EQ(out.size(), static_cast<size_t>(w * h));
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i], s.colours()[s.entries()[i]]) << w << " " << i;
    }
    // A pitch wider than the row leaves the padding alone; bad arguments write nothing.
    FrameSurface s(3, 2);
    s.entries()[4] = 255;
    std::vector<uint32_t> padded(2 * 5, 0xDEADBEEF);
    PresentXrgb(s, padded.data(), 5 * 4);
    EXPECT_EQ(padded[6], 0xFFFFFFu);
    EXPECT_EQ(padded[3], 0xDEADBEEFu);
    // A row needs 3 * 4 = 12 bytes. With a pitch of 8 the second row would begin at padded[2] and
    // overwrite padded[3], which is why that element is checked again.
    ConvertToXrgb(s.entries(), 3, 2, 3, s.colours(), padded.data(), 8);  // pitch too small
    EXPECT_EQ(padded[3], 0xDEADBEEFu);
}

}  // namespace

// Renders every primitive into one picture under the build folder, for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/frame_surface.h"
#include "core/surface_png.h"
#include "platform/font.h"
#include "surface_test_util.h"

using namespace mandra;

namespace {

std::string GalleryFolder() {
    const char* bin = getenv("MANDRA_TEST_BIN");
    std::string dir = bin ? std::string(bin) + "/../gallery" : std::string(getenv("MANDRA_HOME"));
    mkdir(dir.c_str(), 0755);
    return dir;
}

void RainbowColours(FrameSurface& s) {
    for (int n = 0; n < 236; ++n) {
        double t = n / 236.0 * 6.283;
        auto ch = [&](double ph) { return static_cast<uint32_t>(127.5 + 127.5 * std::sin(t + ph)); };
        s.colours()[10 + n] = ch(0) << 16 | ch(2.09) << 8 | ch(4.19);
    }
}

TEST(SurfaceGallery, EveryPrimitiveInOnePicture) {
    FrameSurface s(640, 480);
    RainbowColours(s);
    auto cell = [](int i) { return Point{(i % 4) * 160, (i / 4) * 160}; };

    // 0: thin and wide lines in a fan.
    Point o = cell(0);
    for (int k = 0; k < 12; ++k) {
        s.select_pen(Pen::Solid(k / 3 * 3 + 1, Colour::Index(k * 19)));
        double a = k * 3.14159 / 22;
        s.line(o.x + 10, o.y + 10, o.x + 10 + static_cast<int>(140 * std::cos(a)), o.y + 10 + static_cast<int>(140 * std::sin(a)));
    }
    // 1: polygon with alternate fill (a pentagram) and a wide outline.
    o = cell(1);
    Point star[5];
    for (int k = 0; k < 5; ++k) {
        double a = -1.5708 + k * 2.51327;
        star[k] = {o.x + 80 + static_cast<int>(70 * std::cos(a)), o.y + 80 + static_cast<int>(70 * std::sin(a))};
    }
    s.select_pen(Pen::Solid(5, Colour::Index(20)));
    s.select_brush(Brush::Solid(Colour::Index(120)));
    s.polygon(star, 5);
    // 2: ellipses, filled and outlined, thin and wide.
    o = cell(2);
    s.select_pen(Pen::Solid(1, Colour::Index(60)));
    s.select_brush(Brush::Solid(Colour::Index(180)));
    s.ellipse(o.x + 5, o.y + 5, o.x + 155, o.y + 80);
    s.select_pen(Pen::Solid(9, Colour::Index(200)));
    s.select_brush(Brush::Null());
    s.ellipse(o.x + 30, o.y + 70, o.x + 130, o.y + 155);
    // 3: rectangles nested with pens of growing width.
    o = cell(3);
    for (int k = 0; k < 5; ++k) {
        s.select_pen(Pen::Solid(k * 2 + 1, Colour::Index(k * 40)));
        s.select_brush(k == 4 ? Brush::Solid(Colour::Index(90)) : Brush::Null());
        s.rectangle(o.x + 10 + k * 14, o.y + 10 + k * 14, o.x + 150 - k * 14, o.y + 150 - k * 14);
    }
    // 4: Béziers.
    o = cell(4);
    for (int k = 0; k < 6; ++k) {
        Point b[4] = {{o.x + 5, o.y + 150}, {o.x + 30 + k * 20, o.y - 40}, {o.x + 130 - k * 20, o.y + 200}, {o.x + 155, o.y + 10 + k * 10}};
        s.select_pen(Pen::Solid(k, Colour::Index(k * 35 + 10)));
        s.poly_bezier(b, 4);
    }
    // 5: R2_NOT over stripes, and DSTINVERT of a band.
    o = cell(5);
    for (int k = 0; k < 8; ++k) {
        s.select_pen(Pen::Null());
        s.select_brush(Brush::Solid(Colour::Index(k * 29)));
        s.rectangle(o.x + k * 20, o.y, o.x + k * 20 + 21, o.y + 161);
    }
    s.set_rop2(Rop2::Not);
    s.select_pen(Pen::Solid(12, Colour::Black()));
    s.select_brush(Brush::Null());
    s.ellipse(o.x + 20, o.y + 20, o.x + 140, o.y + 140);
    s.set_rop2(Rop2::CopyPen);
    s.pat_blt({o.x, o.y + 70, o.x + 160, o.y + 90}, PatRop::DstInvert);
    // 6: clip to a circle and a triangle, then a filled rectangle shows the region.
    o = cell(6);
    s.clip_to_ellipse(o.x + 10, o.y + 10, o.x + 150, o.y + 150);
    Point tri[3] = {{o.x + 80, o.y + 80}, {o.x + 160, o.y}, {o.x + 160, o.y + 160}};
    s.clip_to_polygon(tri, 3);
    s.select_pen(Pen::Null());
    s.select_brush(Brush::Solid(Colour::Index(150)));
    s.rectangle(o.x, o.y, o.x + 161, o.y + 161);
    s.reset_clip();
    s.select_pen(Pen::Solid(1, Colour::Index(10)));
    s.select_brush(Brush::Null());
    s.ellipse(o.x + 10, o.y + 10, o.x + 150, o.y + 150);
    // 7: a squeezed, mirrored copy of cell 4 (the Béziers), and an index image gradient.
    o = cell(7);
    s.stretch_blt(o.x + 160, o.y, -160, 80, s, cell(4).x, cell(4).y, 160, 160);
    IndexImage img;
    ASSERT_TRUE(img.allocate(64, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) img.row_top_down(y)[x] = static_cast<uint8_t>(x * 3 + y);
    s.stretch_index_image(o.x, o.y + 80, 160, 80, img, 0, 0, 64, 32);
    // Bottom row: the clock's text (glyph interiors inverted over stripes, outlines stroked) and plain text.
    for (int k = 0; k < 16; ++k) {
        s.select_pen(Pen::Null());
        s.select_brush(Brush::Solid(Colour::Index(k * 14)));
        s.rectangle(k * 40, 330, k * 40 + 41, 441);
    }
    auto clock = Font::Open("Arial", -100);
    ASSERT_TRUE(clock);
    TextSize size = clock->text_extent("12:30 PM");
    int tx = 320 - size.width / 2, ty = 385 - size.height / 2;
    Path text = clock->text_path("12:30 PM", tx, ty);
    s.select_clip_path(text);
    s.pat_blt({tx, ty, tx + size.width, ty + size.height}, PatRop::DstInvert);
    s.reset_clip();
    s.select_pen(Pen::Solid(2, Colour::Black()));
    s.stroke_path(text);
    auto plain = Font::Open("Arial", -13);
    ASSERT_TRUE(plain);
    s.draw_text(*plain, 8, 450, "The quick brown fox jumps over the lazy dog 0123456789 \xc3\xa9", Colour{kEntryWhite});

    // Absurd coordinates in the middle of it all: nothing may appear or break.
    s.select_pen(Pen::Solid(3, Colour::Index(1)));
    s.line(-(1 << 30), 1 << 30, 1 << 30, 1 << 30);

    std::string path = GalleryFolder() + "/surface_gallery.png";
    ASSERT_TRUE(WritePng(path, s)) << path;
    ASSERT_TRUE(WriteIndexPng(GalleryFolder() + "/surface_gallery_entries.png", s));
}

}  // namespace

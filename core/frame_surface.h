// The frame every module draws into: an 8-bit raster of device entries with GDI's primitives.
//
// Device entries: 0 black, n + 10 = animated index n (0..235), 1..9 and 246..255 the static system
// colours (255 white). Drawing persists; nothing is cleared per frame. The 256 colours behind the
// entries belong to the surface; the palette engine rewrites entries 10..245 on every tick, which
// recolours everything already drawn, as on a hardware-palette display.
//
// This header is the contract modules draw through. Coordinates may be anything (modules move
// points far outside the frame); nothing is ever written outside the raster or the clip.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw_types.h"

namespace mandra {

// An index image: one byte per pixel (0..235 = animated index), rows padded to 4 bytes,
// bottom row first in memory. Values above 235 (possible with a 256-entry table) show index 235.
struct IndexImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // stride * height bytes

    static int32_t StrideFor(int32_t width) { return (width + 3) & ~3; }
    int32_t stride() const { return StrideFor(width); }
    bool allocate(int32_t w, int32_t h);  // false (and empty) when the size is absurd or memory fails
    // Byte at (x, y) in top-down picture coordinates.
    uint8_t* row_top_down(int32_t y) { return pixels.data() + static_cast<size_t>(height - 1 - y) * stride(); }
};

class Raster;  // platform/raster.h
class Font;    // platform/font.h

class FrameSurface {
public:
    FrameSurface(int32_t width, int32_t height);
    ~FrameSurface();
    FrameSurface(const FrameSurface&) = delete;
    FrameSurface& operator=(const FrameSurface&) = delete;

    int32_t width() const;
    int32_t height() const;
    uint8_t* entries();  // width() bytes per row, top row first
    const uint8_t* entries() const;
    int32_t stride() const;

    // The 256 colours; entries 10..245 are rewritten by the palette engine.
    ColourTable& colours();
    const ColourTable& colours() const;
    // Bumped by whoever changes the colours, so a presenter can skip an unchanged frame.
    std::atomic<uint32_t>& colour_version();

    // Drawing state.
    void select_pen(const Pen& pen);
    const Pen& pen() const;
    void select_brush(const Brush& brush);
    void set_rop2(Rop2 rop);
    Rop2 rop2() const;
    void set_stretch_mode(StretchMode mode);

    // Part of the engine's operations table.
    void clear(const Rect& r);  // PatBlt BLACKNESS
    void clear_all();
    void pat_blt(const Rect& r, PatRop rop);
    void move_to(int32_t x, int32_t y);
    void line_to(int32_t x, int32_t y);  // last pixel not drawn
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        move_to(x1, y1);
        line_to(x2, y2);
    }
    void polyline(const Point* pts, int count);
    void polygon(const Point* pts, int count);  // alternate fill with the brush, outline with the pen
    void poly_bezier(const Point* pts, int count);  // 1 + 3n points
    void ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Every pixel position from (x1, y1) up to, not including, (x2, y2).
    static void line_dda(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const std::function<void(int32_t, int32_t)>& visit);

    // Copies within this surface or from another; negative extents mirror.
    void bit_blt(int32_t dx, int32_t dy, int32_t w, int32_t h, const FrameSurface& src, int32_t sx, int32_t sy);
    void stretch_blt(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const FrameSurface& src, int32_t sx, int32_t sy,
                     int32_t sw, int32_t sh);
    // SetDIBitsToDevice: the image at (dx, dy), unscaled.
    void put_index_image(int32_t dx, int32_t dy, const IndexImage& img);
    // StretchDIBits: the image (or its part sx, sy, sw, sh) scaled to a destination rectangle.
    void stretch_index_image(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const IndexImage& img, int32_t sx,
                             int32_t sy, int32_t sw, int32_t sh);

    // Paths (glyph outlines from Font::text_path): BeginPath/TextOut/EndPath followed by FillPath,
    // SelectClipPath (RGN_COPY: the clip becomes the path) or StrokePath with the current pen.
    void fill_path(const Path& path);
    void select_clip_path(const Path& path);
    void stroke_path(const Path& path);
    // Plain text with the top-left of its cell at (x, y), transparent background.
    void draw_text(const Font& font, int32_t x, int32_t y, const std::string& text, Colour colour);

    uint8_t get_pixel(int32_t x, int32_t y) const;  // device entry; 0 outside
    // The animated index (0..235) whose current colour is nearest to the pixel's; lowest on a tie.
    int32_t read_index(int32_t x, int32_t y) const;

    void clip_to_rect(const Rect& r);  // IntersectClipRect
    // Further clip regions (Sphere's sprite circles and wedges): the clip becomes its
    // intersection with the ellipse in the box, or with the polygon (alternate fill).
    void clip_to_ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void clip_to_polygon(const Point* pts, int count);
    bool reset_clip();                 // the whole frame again
    Rect clip() const;

    Raster& raster();

private:
    std::unique_ptr<Raster> raster_;
};

// A memory surface for modules that pre-paint (Sphere's sprites): same operations, own size.
// Its palette rule (explicit references to the frame's entries on an 8-bit device) makes its
// index n the frame's animated index n.
std::unique_ptr<FrameSurface> CreateMemorySurface(int32_t width, int32_t height);

// Index-image helpers shared by the texture modules.
struct EngineContext;
void AddNoise(EngineContext& ctx, uint8_t* pixels, int32_t count, int32_t stride, int32_t amount);
void Smooth3x3(uint8_t* pixels, int32_t width, int32_t height);
// The same over a part of an image whose rows lie stride bytes apart.
void Smooth3x3(uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

// The bouncing random walk of 236 colours (start values and per-channel steps given).
struct RampColour {
    uint8_t r, g, b, flag;
};
void RandomColourRamp(RampColour (&out)[kAnimatedIndexCount], int r, int g, int b, int step_r, int step_g, int step_b,
                      uint8_t flag);

}  // namespace mandra

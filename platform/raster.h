// The raster of device entries with a drawing context and GDI-like primitives, as they come out on
// an 8-bit palette display. Nothing is ever written outside the raster or the clip, whatever the
// coordinates (the whole int32 range is accepted).
//
// Pixel conventions (integer coordinates name pixels):
// - one-pixel lines are Bresenham lines without their last pixel; a pixel exactly half-way between
//   two candidates goes to the one with the smaller minor coordinate, so a line and its reverse
//   cover the same pixels;
// - fills cover the pixels whose positions lie inside the figure, left and top edges included,
//   right and bottom excluded (a polygon (0,0) (10,0) (10,10) (0,10) fills 10 x 10);
// - pens wider than one pixel are round: every pixel within width / 2 of the figure, sampled a
//   hair below and right of the pixel position so an even width covers exactly width rows.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/draw_types.h"

namespace mandra {

// One horizontal run of pixels [x0, x1) on row y.
struct Span {
    int32_t y, x0, x1;
};

// The 20 static system colours at 0..9 and 246..255, the animated entries grey.
ColourTable DefaultColourTable();

// The animated index (0..235) whose colour in table is nearest to rgb (squared distance); lowest on a tie.
int32_t NearestAnimatedIndex(const ColourTable& table, uint32_t rgb);

// Device entry of an index-image pixel value (values above 235 show index 235).
inline uint8_t EntryOfIndexPixel(uint8_t v) { return static_cast<uint8_t>(kFirstAnimatedEntry + (v > 235 ? 235 : v)); }

class Raster {
public:
    static constexpr int32_t kMaxSide = 32768;

    // A size outside 1..kMaxSide on either side gives an empty 0 x 0 raster.
    Raster(int32_t width, int32_t height);
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t stride() const { return width_; }
    uint8_t* data() { return pixels_.data(); }
    const uint8_t* data() const { return pixels_.data(); }

    ColourTable& colours() { return colours_; }
    const ColourTable& colours() const { return colours_; }
    std::atomic<uint32_t>& colour_version() { return colour_version_; }

    // Drawing context.
    void select_pen(const Pen& pen) { pen_ = pen; }
    void select_brush(const Brush& brush) { brush_ = brush; }
    const Pen& pen() const { return pen_; }
    const Brush& brush() const { return brush_; }
    void set_rop2(Rop2 rop) { rop2_ = rop; }
    Rop2 rop2() const { return rop2_; }
    void set_stretch_mode(StretchMode mode) { stretch_mode_ = mode; }
    StretchMode stretch_mode() const { return stretch_mode_; }
    Point position() const { return position_; }

    // Clipping: a rectangle, optionally narrowed further by a region (ellipse, polygon, path).
    Rect clip_rect() const { return clip_; }
    bool has_clip_region() const { return !clip_mask_.empty(); }
    void intersect_clip_rect(const Rect& r);
    void intersect_clip_ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void intersect_clip_polygon(const Point* pts, int count);
    void intersect_clip_path(const Path& path);
    void reset_clip();
    // True when (x, y) may be written.
    bool writable(int32_t x, int32_t y) const;

    // Primitives with the current pen, brush and raster-2 mode.
    void pat_blt(const Rect& r, PatRop rop);
    void move_to(int32_t x, int32_t y) { position_ = {x, y}; }
    void line_to(int32_t x, int32_t y);
    void polyline(const Point* pts, int count);
    void polygon(const Point* pts, int count);
    void poly_bezier(const Point* pts, int count);
    void ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void fill_path(const Path& path);    // with the brush
    void stroke_path(const Path& path);  // with the pen (closed figures)
    // SelectClipPath with RGN_COPY: the clip becomes the path's interior, within the raster.
    void select_clip_path(const Path& path);
    // Pixels set to entry, ignoring pen, brush and raster-2 mode but honouring the clip (text, masks).
    void paint_spans(const std::vector<Span>& spans, uint8_t entry);

    // Every pixel position of the one-pixel line from (x1, y1) up to, not including, (x2, y2).
    static void LineDda(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const std::function<void(int32_t, int32_t)>& visit);

    // SRCCOPY; src may be this raster (overlap is handled). Negative extents mirror in stretch_blt;
    // bit_blt orders a rectangle given with negative extents and copies it unmirrored.
    void bit_blt(int32_t dx, int32_t dy, int32_t w, int32_t h, const Raster& src, int32_t sx, int32_t sy);
    void stretch_blt(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const Raster& src, int32_t sx, int32_t sy,
                     int32_t sw, int32_t sh);

    // Index images: bits bottom row first, stride bytes per row, values = animated indices.
    // Source rectangles are given in top-down picture coordinates.
    void put_index_bits(int32_t dx, int32_t dy, const uint8_t* bits, int32_t width, int32_t height, int32_t stride);
    void stretch_index_bits(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const uint8_t* bits, int32_t width,
                            int32_t height, int32_t stride, int32_t sx, int32_t sy, int32_t sw, int32_t sh);

    uint8_t get_pixel(int32_t x, int32_t y) const;  // 0 outside the raster

private:
    void paint_span(int32_t y, int64_t x0, int64_t x1, uint8_t entry);  // clipped, raster-2 mode applied
    void paint_merged(std::vector<Span>& spans, uint8_t entry);         // sorts, merges, then paints
    void thin_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t entry);
    void stroke_points(const PointF* pts, int count, bool closed);  // pen: thin or round wide
    void intersect_clip_spans(std::vector<Span>& spans);
    template <class Sample>
    void copy_mapped(int64_t d0x, int64_t d0y, int64_t dw, int64_t dh, bool mirror_x, bool mirror_y, int64_t s0x,
                     int64_t s0y, int64_t sw, int64_t sh, int64_t src_w, int64_t src_h, bool same, Sample sample);

    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    ColourTable colours_;
    std::atomic<uint32_t> colour_version_{0};

    Pen pen_ = Pen::StockBlack();
    Brush brush_ = Brush::Solid(Colour{kEntryWhite});
    Rop2 rop2_ = Rop2::CopyPen;
    StretchMode stretch_mode_ = StretchMode::ColorOnColor;
    Point position_{0, 0};
    Rect clip_{0, 0, 0, 0};
    // The clip region's pixels over mask_rect_ (its rows mask_rect_ width apart), 1 = writable; empty
    // when the clip is the rectangle alone. While a mask exists clip_ lies within mask_rect_, so a
    // region costs what its box covers, not the whole raster.
    std::vector<uint8_t> clip_mask_;
    Rect mask_rect_{0, 0, 0, 0};
    const uint8_t* mask_at(int32_t x, int32_t y) const {
        return clip_mask_.data() + static_cast<size_t>(y - mask_rect_.top) * (mask_rect_.right - mask_rect_.left) +
               (x - mask_rect_.left);
    }
};

// Helpers that turn figures into spans limited to the rows and columns of bounds (exposed for tests
// and for callers that build clip regions).
void PolygonSpans(const PointF* pts, int count, const Rect& bounds, std::vector<Span>& out);  // alternate fill
void PathSpans(const Path& path, const Rect& bounds, std::vector<Span>& out);
void EllipseSpans(int32_t left, int32_t top, int32_t right, int32_t bottom, const Rect& bounds, std::vector<Span>& out);
void MergeSpans(std::vector<Span>& spans);  // sort by row and x, join overlapping and touching runs
// The steps [first, last] of the one-pixel line from (x1, y1) towards (x2, y2) whose pixels lie
// inside rect (step 0 is the first pixel, as Raster::LineDda visits them); false when none does.
bool LineStepsInside(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Rect& rect, int64_t* first,
                     int64_t* last);

}  // namespace mandra

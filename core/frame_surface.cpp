/*
 * Gives modules one drawing surface by passing calls on to the Raster it owns, and adds the index
 * images and byte-level texture helpers that go with it. Pen, brush, raster operation, position
 * and clip live in that raster, so they persist from call to call: line_to continues from the last
 * position, and a narrowed clip stays until reset_clip or a new clip path. Image drawing first
 * checks the pixel buffer, text becomes spans before it is painted, and read_index searches the
 * current colours.
 */
#include "core/frame_surface.h"

#include <new>

#include "core/context.h"
#include "platform/font.h"
#include "platform/raster.h"

namespace mandra {

namespace {
// 268,435,456 bytes; an image of exactly this size is still accepted.
constexpr int64_t kMaxIndexImageBytes = int64_t{1} << 28;
}

// The old image is dropped first and the new size is stored last, so every failure leaves a 0 by 0
// image whose size and buffer agree.
bool IndexImage::allocate(int32_t w, int32_t h) {
    width = 0;
    height = 0;
    pixels.clear();
    if (w <= 0 || h <= 0 || w > Raster::kMaxSide * 4 || h > Raster::kMaxSide * 4) return false;
    // The row length is widened to 64 bits before multiplying, so the size test sees the true
    // product. A 5 by 3 image has rows of 8 bytes and takes 24.
    int64_t bytes = static_cast<int64_t>(StrideFor(w)) * h;
    if (bytes > kMaxIndexImageBytes) return false;
    try {
        pixels.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        pixels.clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

FrameSurface::FrameSurface(int32_t width, int32_t height) : raster_(std::make_unique<Raster>(width, height)) {}
// Defined here because the header only declares Raster, and unique_ptr needs the complete type to
// delete it.
FrameSurface::~FrameSurface() = default;

int32_t FrameSurface::width() const { return raster_->width(); }
int32_t FrameSurface::height() const { return raster_->height(); }
uint8_t* FrameSurface::entries() { return raster_->data(); }
const uint8_t* FrameSurface::entries() const { return raster_->data(); }
int32_t FrameSurface::stride() const { return raster_->stride(); }
ColourTable& FrameSurface::colours() { return raster_->colours(); }
const ColourTable& FrameSurface::colours() const { return raster_->colours(); }
std::atomic<uint32_t>& FrameSurface::colour_version() { return raster_->colour_version(); }
Raster& FrameSurface::raster() { return *raster_; }

void FrameSurface::select_pen(const Pen& pen) { raster_->select_pen(pen); }
void FrameSurface::select_brush(const Brush& brush) { raster_->select_brush(brush); }
void FrameSurface::set_rop2(Rop2 rop) { raster_->set_rop2(rop); }
Rop2 FrameSurface::rop2() const { return raster_->rop2(); }
const Pen& FrameSurface::pen() const { return raster_->pen(); }
void FrameSurface::set_stretch_mode(StretchMode mode) { raster_->set_stretch_mode(mode); }

void FrameSurface::clear(const Rect& r) { raster_->pat_blt(r, PatRop::Blackness); }
void FrameSurface::clear_all() { raster_->pat_blt({0, 0, width(), height()}, PatRop::Blackness); }
void FrameSurface::pat_blt(const Rect& r, PatRop rop) { raster_->pat_blt(r, rop); }
void FrameSurface::move_to(int32_t x, int32_t y) { raster_->move_to(x, y); }
void FrameSurface::line_to(int32_t x, int32_t y) { raster_->line_to(x, y); }
void FrameSurface::polyline(const Point* pts, int count) { raster_->polyline(pts, count); }
void FrameSurface::polygon(const Point* pts, int count) { raster_->polygon(pts, count); }
void FrameSurface::poly_bezier(const Point* pts, int count) { raster_->poly_bezier(pts, count); }
void FrameSurface::ellipse(int32_t l, int32_t t, int32_t r, int32_t b) { raster_->ellipse(l, t, r, b); }
void FrameSurface::rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { raster_->rectangle(l, t, r, b); }

void FrameSurface::line_dda(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            const std::function<void(int32_t, int32_t)>& visit) {
    Raster::LineDda(x1, y1, x2, y2, visit);
}

void FrameSurface::bit_blt(int32_t dx, int32_t dy, int32_t w, int32_t h, const FrameSurface& src, int32_t sx,
                           int32_t sy) {
    raster_->bit_blt(dx, dy, w, h, *src.raster_, sx, sy);
}

void FrameSurface::stretch_blt(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const FrameSurface& src, int32_t sx,
                               int32_t sy, int32_t sw, int32_t sh) {
    raster_->stretch_blt(dx, dy, dw, dh, *src.raster_, sx, sy, sw, sh);
}

void FrameSurface::put_index_image(int32_t dx, int32_t dy, const IndexImage& img) {
    // The image's fields are public and can disagree, so one whose buffer is shorter than its rows
    // require is not drawn. A negative height counts as 0, which keeps the product from wrapping
    // to a huge size.
    if (img.pixels.size() < static_cast<size_t>(img.stride()) * static_cast<size_t>(img.height > 0 ? img.height : 0))
        return;
    raster_->put_index_bits(dx, dy, img.pixels.data(), img.width, img.height, img.stride());
}

void FrameSurface::stretch_index_image(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const IndexImage& img,
                                       int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    if (img.pixels.size() < static_cast<size_t>(img.stride()) * static_cast<size_t>(img.height > 0 ? img.height : 0))
        return;
    raster_->stretch_index_bits(dx, dy, dw, dh, img.pixels.data(), img.width, img.height, img.stride(), sx, sy, sw, sh);
}

void FrameSurface::fill_path(const Path& path) { raster_->fill_path(path); }
void FrameSurface::select_clip_path(const Path& path) { raster_->select_clip_path(path); }
void FrameSurface::stroke_path(const Path& path) { raster_->stroke_path(path); }

// Clipping happens while the outline is cut into spans, against the bounds from clip_rect. The
// colour comes from the argument's entry, so callers need not select a brush.
void FrameSurface::draw_text(const Font& font, int32_t x, int32_t y, const std::string& text, Colour colour) {
    std::vector<Span> spans;
    PathSpans(font.text_path(text, x, y), raster_->clip_rect(), spans);
    MergeSpans(spans);
    raster_->paint_spans(spans, colour.entry);
}

uint8_t FrameSurface::get_pixel(int32_t x, int32_t y) const { return raster_->get_pixel(x, y); }

// Goes from entry to colour to nearest index, so the answer depends on the current palette and
// need not be the index that was drawn. Entry 40 is index 30, but if index 12 has the same colour,
// 12 is returned.
int32_t FrameSurface::read_index(int32_t x, int32_t y) const {
    return NearestAnimatedIndex(raster_->colours(), raster_->colours()[raster_->get_pixel(x, y)]);
}

void FrameSurface::clip_to_rect(const Rect& r) { raster_->intersect_clip_rect(r); }
void FrameSurface::clip_to_ellipse(int32_t l, int32_t t, int32_t r, int32_t b) {
    raster_->intersect_clip_ellipse(l, t, r, b);
}
void FrameSurface::clip_to_polygon(const Point* pts, int count) { raster_->intersect_clip_polygon(pts, count); }

bool FrameSurface::reset_clip() {
    if (raster_->width() == 0) return false;
    raster_->reset_clip();
    return true;
}

Rect FrameSurface::clip() const { return raster_->clip_rect(); }

std::unique_ptr<FrameSurface> CreateMemorySurface(int32_t width, int32_t height) {
    // The raster is 8 bits deep, so the explicit-reference rule applies: the memory surface's entries
    // mean what the frame's mean, and copies between the two move entries unchanged.
    return std::make_unique<FrameSurface>(width, height);
}

// Raises count pixels, stride bytes apart, by 0 to amount - 1 each, so a stride of 1 follows a row
// and the image's stride follows a column.
void AddNoise(EngineContext& ctx, uint8_t* pixels, int32_t count, int32_t stride, int32_t amount) {
    // An amount of 0 must leave here, since it would divide by zero below.
    if (amount == 0 || count <= 0 || !pixels) return;
    uint8_t* p = pixels;
    for (int32_t i = 0; i < count; ++i, p += stride) {
        int32_t r = ctx.rand() % amount;
        // A remainder takes the sign of the draw, so a negative one is folded back and noise never
        // lowers a pixel.
        if (r < 0) r = -r;
        // Added as int so that the sum cannot wrap in a byte before the cap: 230 + 9 = 239 is
        // stored as 235.
        int32_t v = *p + r;
        *p = static_cast<uint8_t>(v >= kAnimatedIndexCount ? kAnimatedIndexCount - 1 : v);
    }
}

// For rows without padding. An IndexImage of width 5 has rows of 8 bytes and needs the version
// with a stride.
void Smooth3x3(uint8_t* pixels, int32_t width, int32_t height) { Smooth3x3(pixels, width, height, width); }

// Works in place, column by column from the left, so each average already includes smoothed
// neighbours to the left and above. Changing the loop order or using a separate copy would change
// the picture.
void Smooth3x3(uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    // Sides below 4 leave no pixel for the loops to write.
    if (!pixels || width - 2 <= 1 || height - 2 <= 1 || stride < width) return;
    for (int32_t x = 1; x <= width - 3; ++x) {
        for (int32_t y = 1; y <= height - 3; ++y) {
            int32_t sum = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) sum += pixels[static_cast<size_t>(y + dy) * stride + (x + dx)];
            // The mean of nine bytes always fits a byte; the division drops the fraction, so an
            // area of one index stays unchanged.
            pixels[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(sum / 9);
        }
    }
}

// Draws no random numbers: equal arguments give equal ramps. Starting values must lie in 0..255,
// because the walk only checks where it would go next and the result is cast to a byte.
void RandomColourRamp(RampColour (&out)[kAnimatedIndexCount], int r, int g, int b, int step_r, int step_g, int step_b,
                      uint8_t flag) {
    auto walk = [](int& value, int& step) {
        int next = value + step;
        // A step that would leave the byte range only turns round, and the value repeats for one
        // entry: 250 with step 10 stays 250, then goes to 240.
        if (next < 0 || next > 255)
            step = -step;
        else
            value = next;
    };
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        // Each channel moves before it is stored, so entry 0 is normally one step past the
        // starting colour.
        walk(r, step_r);
        walk(g, step_g);
        walk(b, step_b);
        out[i] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), flag};
    }
}

}  // namespace mandra

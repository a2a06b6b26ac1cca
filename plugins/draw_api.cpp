// libmandra-plugin.so.1: the drawing functions of the public plug-in interface, over the frame
// surface every built-in module draws into, so a plug-in's pixels are the built-in modules' pixels.
#include "mandra/plugin.h"

#include <atomic>

#include "core/frame_surface.h"
#include "core/module.h"
#include "platform/raster.h"

namespace {

using mandra::Colour;
using mandra::FrameSurface;

// Polylines and polygons cast the plug-in's point array to the surface's type; with a different
// size, each point after the first would be read from the wrong place.
static_assert(sizeof(MandraPoint) == sizeof(mandra::Point), "MandraPoint is the surface's point");

// The tag in the top byte that marks a colour as an index into the animated colours; it matches
// the tag PlugInIndexColour sets.
constexpr uint32_t kIndexReference = 0x01000000u;
constexpr uint32_t kWhiteReference = 0x00FFFFFFu;
constexpr int32_t kLastIndex = mandra::kAnimatedIndexCount - 1;

// The host's safe point (plugins/guard.h): where a call the watchdog wants ended while it was in
// here ends, with nothing of this library's held. Set once at start-up, before any plug-in runs.
std::atomic<void (*)()> g_safe_point{nullptr};
// Does nothing until the host has set a function. That function may jump out of the plug-in call
// and not return, so the drawing functions call this last, when their work on the surface is
// complete.
void SafePoint() {
    if (void (*land)() = g_safe_point.load(std::memory_order_relaxed)) land();
}

// The handle is the FrameSurface's own address, so a null handle gives a null pointer for the
// callers to test.
FrameSurface* SurfaceOf(MandraSurface* s) { return reinterpret_cast<FrameSurface*>(s); }

// 0x00BBGGRR (a colour reference) and 0x00RRGGBB (the surface's table) into each other.
uint32_t SwapRedBlue(uint32_t c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

// Settles a plug-in colour to one table entry. A tagged value names an animated colour directly;
// anything else loses its top byte and is read as 0x00BBGGRR. Pure red, 0x000000FF, is therefore
// swapped to 0x00FF0000 before the nearest animated colour is searched for.
Colour ColourOf(FrameSurface& s, MandraColour c) {
    if ((c & 0xFF000000u) == kIndexReference) {
        const uint32_t n = c & 0xFFFFu;
        // An index past the end is held at the last one, so 0x0100FFFF selects kLastIndex.
        return Colour::Index(n > static_cast<uint32_t>(kLastIndex) ? kLastIndex : static_cast<int>(n));
    }
    const uint32_t rgb = c & 0x00FFFFFFu;
    // Black and white have entries of their own and are settled before the search, which would
    // otherwise replace them with an animated colour.
    if (rgb == 0) return Colour::Black();
    if (rgb == kWhiteReference) return Colour{mandra::kEntryWhite};
    // As on a palette display: the nearest of the animated colours shown now.
    return Colour::Index(mandra::NearestAnimatedIndex(s.colours(), SwapRedBlue(rgb)));
}

}  // namespace

// The interface is what this library exports (the version script names it); the rest is hidden.
#pragma GCC visibility push(default)
extern "C" {

int32_t mandra_plugin_api_version(void) { return MANDRA_PLUGIN_API_VERSION; }

// For the saver only (not in the public header).
void mandra_host_set_safe_point(void (*land)(void)) { g_safe_point.store(land, std::memory_order_relaxed); }

// Hands out the address of the module's state pointer, so the plug-in can both read and replace
// it. The address is good only as long as the module lives.
void** mandra_module_state(MandraModule* module) {
    if (module == nullptr) return nullptr;
    return &reinterpret_cast<mandra::Module*>(module)->state;
}

void mandra_set_pen(MandraSurface* s, MandraColour colour, int32_t width) {
    // A negative width becomes 0. The colour is matched against the table now, when the pen is
    // selected, not when a line is drawn.
    if (FrameSurface* f = SurfaceOf(s)) f->select_pen(mandra::Pen::Solid(width < 0 ? 0 : width, ColourOf(*f, colour)));
    SafePoint();
}

void mandra_set_null_pen(MandraSurface* s) {
    if (FrameSurface* f = SurfaceOf(s)) f->select_pen(mandra::Pen::Null());
    SafePoint();
}

void mandra_set_brush(MandraSurface* s, MandraColour colour) {
    if (FrameSurface* f = SurfaceOf(s)) f->select_brush(mandra::Brush::Solid(ColourOf(*f, colour)));
    SafePoint();
}

void mandra_set_null_brush(MandraSurface* s) {
    if (FrameSurface* f = SurfaceOf(s)) f->select_brush(mandra::Brush::Null());
    SafePoint();
}

void mandra_set_rop2(MandraSurface* s, int32_t mode) {
    // Any mode other than MANDRA_R2_NOT selects plain copying.
    if (FrameSurface* f = SurfaceOf(s)) f->set_rop2(mode == MANDRA_R2_NOT ? mandra::Rop2::Not : mandra::Rop2::CopyPen);
    SafePoint();
}

void mandra_move_to(MandraSurface* s, int32_t x, int32_t y) {
    if (FrameSurface* f = SurfaceOf(s)) f->move_to(x, y);
    SafePoint();
}

void mandra_line_to(MandraSurface* s, int32_t x, int32_t y) {
    if (FrameSurface* f = SurfaceOf(s)) f->line_to(x, y);
    SafePoint();
}

void mandra_polyline(MandraSurface* s, const MandraPoint* points, int32_t count) {
    FrameSurface* f = SurfaceOf(s);
    // A null array or a count below 1 draws nothing, yet the call still passes the safe point.
    if (f != nullptr && points != nullptr && count > 0) f->polyline(reinterpret_cast<const mandra::Point*>(points), count);
    SafePoint();
}

void mandra_polygon(MandraSurface* s, const MandraPoint* points, int32_t count) {
    FrameSurface* f = SurfaceOf(s);
    if (f != nullptr && points != nullptr && count > 0) f->polygon(reinterpret_cast<const mandra::Point*>(points), count);
    SafePoint();
}

void mandra_ellipse(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (FrameSurface* f = SurfaceOf(s)) f->ellipse(left, top, right, bottom);
    SafePoint();
}

void mandra_rectangle(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (FrameSurface* f = SurfaceOf(s)) f->rectangle(left, top, right, bottom);
    SafePoint();
}

void mandra_set_pixel(MandraSurface* s, int32_t x, int32_t y, MandraColour colour) {
    FrameSurface* f = SurfaceOf(s);
    if (f == nullptr) return;
    mandra::Raster& r = f->raster();
    // This test has to come before the offset is worked out: the casts to size_t would turn a
    // negative coordinate into a huge number.
    if (!r.writable(x, y)) return;
    // Writes the entry straight into the raster, so the selected pen and drawing mode play no
    // part. With a stride of 640, the point (3, 2) is element 2 * 640 + 3 = 1283.
    r.data()[static_cast<size_t>(y) * static_cast<size_t>(r.stride()) + static_cast<size_t>(x)] = ColourOf(*f, colour).entry;
    SafePoint();
}

MandraColour mandra_get_pixel(MandraSurface* s, int32_t x, int32_t y) {
    FrameSurface* f = SurfaceOf(s);
    if (f == nullptr) return MANDRA_BLACK;
    const uint8_t e = f->get_pixel(x, y);
    if (e == mandra::kEntryBlack) return MANDRA_BLACK;
    // An animated entry is reported by its index and not by the RGB it shows now, because that RGB
    // can change while the entry stays. The entry five past the first gives index colour 5.
    if (e >= mandra::kFirstAnimatedEntry && e <= mandra::kLastAnimatedEntry) {
        return MANDRA_INDEX_COLOUR(e - mandra::kFirstAnimatedEntry);
    }
    // The remaining entries are looked up in the table, whose 0x00RRGGBB order is swapped into a
    // colour reference.
    return SwapRedBlue(f->colours()[e] & 0x00FFFFFFu);
}

int32_t mandra_nearest_index(MandraSurface* s, int32_t x, int32_t y) {
    FrameSurface* f = SurfaceOf(s);
    // The 0 for a null surface cannot be told from a genuine index 0.
    return f != nullptr ? f->read_index(x, y) : 0;
}

void mandra_pat_blt(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode) {
    if (FrameSurface* f = SurfaceOf(s)) {
        // Every mode except MANDRA_PAT_INVERT blackens the rectangle.
        f->pat_blt(mandra::Rect{left, top, right, bottom},
                   mode == MANDRA_PAT_INVERT ? mandra::PatRop::DstInvert : mandra::PatRop::Blackness);
    }
    SafePoint();
}

void mandra_bit_blt(MandraSurface* s, int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t sx, int32_t sy) {
    // The surface is passed as its own source, so this copies from one place of the frame to
    // another.
    if (FrameSurface* f = SurfaceOf(s)) f->bit_blt(dx, dy, width, height, *f, sx, sy);
    SafePoint();
}

void mandra_stretch_blt(MandraSurface* s, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                        int32_t sw, int32_t sh) {
    if (FrameSurface* f = SurfaceOf(s)) f->stretch_blt(dx, dy, dw, dh, *f, sx, sy, sw, sh);
    SafePoint();
}

void mandra_clip_rect(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (FrameSurface* f = SurfaceOf(s)) f->clip_to_rect(mandra::Rect{left, top, right, bottom});
    SafePoint();
}

void mandra_reset_clip(MandraSurface* s) {
    if (FrameSurface* f = SurfaceOf(s)) f->reset_clip();
    SafePoint();
}

void mandra_put_index_image(MandraSurface* s, int32_t dx, int32_t dy, const uint8_t* bits, int32_t width,
                            int32_t height) {
    FrameSurface* f = SurfaceOf(s);
    if (f == nullptr || bits == nullptr || width <= 0 || height <= 0) return;
    // The stride is derived from the width and not passed in, so the plug-in must lay out its rows
    // exactly as StrideFor says and supply height of them.
    f->raster().put_index_bits(dx, dy, bits, width, height, mandra::IndexImage::StrideFor(width));
    SafePoint();
}

void mandra_stretch_index_image(MandraSurface* s, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                const uint8_t* bits, int32_t width, int32_t height, int32_t sx, int32_t sy,
                                int32_t sw, int32_t sh) {
    // Here width and height describe the whole image, from which the stride follows, while sx, sy,
    // sw and sh pick the part to be stretched.
    FrameSurface* f = SurfaceOf(s);
    if (f == nullptr || bits == nullptr || width <= 0 || height <= 0) return;
    f->raster().stretch_index_bits(dx, dy, dw, dh, bits, width, height, mandra::IndexImage::StrideFor(width), sx, sy,
                                   sw, sh);
    SafePoint();
}

}  // extern "C"
#pragma GCC visibility pop

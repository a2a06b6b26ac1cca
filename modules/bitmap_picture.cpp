/*
 * Turns a loaded picture or the current frame into an image of one byte per pixel, and paints such
 * an image onto the frame. MakeWorkingPicture keeps the indices of pictures with up to 8 bits per
 * pixel, or maps them to greys on request, and passes deeper ones to GreyLevels; CopyFrameToGrey
 * samples the frame instead. DrawWorkingPicture then lays out the result. A conversion that
 * returns false may leave its image partly filled. The functions that touch the frame take no
 * lock, so the caller must hold it.
 */
#include "modules/bitmap_picture.h"

#include <algorithm>
#include <bit>

namespace mandra {

namespace {

constexpr int32_t kRowsBetweenChecks = 64;

// Null means the caller never cancels. The relaxed read is enough because the flag brings no other
// data with it.
bool Going(const std::atomic<int32_t>* keep_going) {
    return keep_going == nullptr || keep_going->load(std::memory_order_relaxed) != 0;
}

// Builds the value byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: the bytes 0x34, 0x12 give 0x1234.
uint32_t ReadPixel(const uint8_t* row, int32_t x, int32_t bpp) {
    switch (bpp) {
        case 16: return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
        case 32: {
            const uint8_t* p = row + 4 * x;
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
        default: return 0;
    }
}

// The leftmost pixel sits in the highest bits: at 1 bit per pixel, x = 10 is bit 5 of byte 1; at 4
// bits, an even x takes the upper half.
uint8_t IndexAt(const uint8_t* row, int32_t x, int32_t bpp) {
    switch (bpp) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        default: return row[x];
    }
}

}  // namespace

// Keeps at most the top 8 bits of a channel: 0x3FF00000 becomes 0x3FC00000 with shift 22 and widen
// 0, while 0x7C00 gives shift 10 and widen 3. A zero mask gets shift 0, since countr_zero would
// yield 32 and shifting 32 bits by that is undefined.
ChannelMask ChannelMask::Of(uint32_t mask) {
    while (std::popcount(mask) > 8) mask &= mask - 1;  // drops the lowest set bit
    ChannelMask c;
    c.mask = mask;
    c.shift = mask == 0 ? 0 : std::countr_zero(mask);
    c.widen = 8 - std::popcount(mask);
    return c;
}

bool GreyLevels(const DibPicture& src, IndexImage& out, const std::atomic<int32_t>* keep_going) {
    const int32_t bpp = src.bits_per_pixel;
    if (bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (!out.allocate(src.width, src.height)) return false;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bpp == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    // Masks carried by the picture replace the defaults, which are 5-5-5 at 16 bits and 8-8-8 at
    // 32.
    if (src.bitfields) std::copy_n(src.masks, 3, masks);
    const ChannelMask r = ChannelMask::Of(masks[0]), g = ChannelMask::Of(masks[1]), b = ChannelMask::Of(masks[2]);
    const int32_t src_stride = src.stride();
    for (int32_t y = 0; y < src.height; ++y) {
        if (y % kRowsBetweenChecks == 0 && !Going(keep_going)) return false;
        const uint8_t* in = src.bits.data() + static_cast<size_t>(y) * src_stride;
        uint8_t* o = out.pixels.data() + static_cast<size_t>(y) * out.stride();
        if (bpp == 24) {
            for (int32_t x = 0; x < src.width; ++x) o[x] = static_cast<uint8_t>((in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) / 3);
        } else {
            for (int32_t x = 0; x < src.width; ++x) {
                const uint32_t p = ReadPixel(in, x, bpp);
                o[x] = static_cast<uint8_t>((r.Extract(p) + g.Extract(p) + b.Extract(p)) / 3);
            }
        }
    }
    return true;
}

bool MakeWorkingPicture(const DibPicture& src, bool force_gradient, IndexImage& out,
                        const std::atomic<int32_t>* keep_going) {
    if (src.bits_per_pixel > 8) return GreyLevels(src, out, keep_going);
    if (!out.allocate(src.width, src.height)) return false;
    // Entries beyond the picture's palette stay 0, so with force_gradient an index past a short
    // palette becomes 0.
    uint8_t grey[256] = {};
    for (size_t i = 0; i < 256 && i < src.colours.size(); ++i) grey[i] = NearestGrey(src.colours[i]);
    const int32_t src_stride = src.stride();
    for (int32_t y = 0; y < src.height; ++y) {
        if (y % kRowsBetweenChecks == 0 && !Going(keep_going)) return false;
        const uint8_t* in = src.bits.data() + static_cast<size_t>(y) * src_stride;
        uint8_t* o = out.pixels.data() + static_cast<size_t>(y) * out.stride();
        for (int32_t x = 0; x < src.width; ++x) {
            const uint8_t v = IndexAt(in, x, src.bits_per_pixel);
            o[x] = force_gradient ? grey[v] : v;
        }
    }
    return true;
}

void CopyFrameToGrey(const FrameSurface& frame, IndexImage& out) {
    const int32_t fw = frame.width(), fh = frame.height();
    if (out.width <= 0 || out.height <= 0 || fw <= 0 || fh <= 0) return;
    // The palette thread rewrites the colours as we read them; one relaxed read each.
    uint8_t grey[256];
    // atomic_ref needs a non-const object; the colours are only read. The table is filled once, so
    // the whole picture uses one set of greys.
    auto& colours = const_cast<FrameSurface&>(frame).colours();
    for (int i = 0; i < 256; ++i) grey[i] = NearestGrey(std::atomic_ref<uint32_t>(colours[i]).load(std::memory_order_relaxed));
    const uint8_t* entries = frame.entries();
    const int32_t frame_stride = frame.stride();
    for (int32_t y = 0; y < out.height; ++y) {
        // Takes the nearest sample: with 1080 frame rows and 540 in out, y = 100 reads row 200. As
        // y is below out.height, sy stays below fh, and the 64-bit product cannot overflow.
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * fh / out.height);
        const uint8_t* src = entries + static_cast<size_t>(sy) * frame_stride;
        uint8_t* o = out.row_top_down(y);
        for (int32_t x = 0; x < out.width; ++x) {
            o[x] = grey[src[static_cast<int64_t>(x) * fw / out.width]];
        }
    }
}

void DrawWorkingPicture(FrameSurface& frame, const IndexImage& pic, int32_t display_type, int32_t width,
                        int32_t height) {
    const int32_t w = pic.width, h = pic.height;
    // Also protects the tiling loops, which advance by w and h and would not end at 0.
    if (w <= 0 || h <= 0) return;
    frame.set_stretch_mode(StretchMode::ColorOnColor);
    switch (display_type) {
        case kBitmapCentred:
            frame.put_index_image((width >> 1) - (w >> 1), (height >> 1) - (h >> 1), pic);
            break;
        case kBitmapStretched:
            frame.stretch_index_image(0, 0, width, height, pic, 0, 0, w, h);
            break;
        case kBitmapMirroredTiles: {
            // A negative extent covers origin + extent .. origin - 1, so the mirrored copies are
            // anchored one past the columns (rows) x .. x + w they cover.
            frame.put_index_image(0, 0, pic);
            int32_t i = 0;
            // The picture at 0, 0 is the source each time, so even i mirrors it and odd i copies
            // it plain. With w = 100 the first copy covers columns 100 to 200 and the second 199
            // to 299, an overlap rather than a gap.
            for (int64_t x = w; x < width; x += w, ++i) {
                const int32_t xi = static_cast<int32_t>(x);
                if (i % 2 == 0) {
                    frame.stretch_blt(xi + w + 1, 0, -(w + 1), h, frame, 0, 0, w, h);
                } else {
                    frame.stretch_blt(xi - 1, 0, w + 1, h, frame, 0, 0, w, h);
                }
            }
            int32_t j = 0;
            // Copies the finished top strip over the full width, so it has to follow the column
            // loop.
            for (int64_t y = h; y < height; y += h, ++j) {
                const int32_t yj = static_cast<int32_t>(y);
                if (j % 2 == 0) {
                    frame.stretch_blt(0, yj + h + 1, width, -(h + 1), frame, 0, 0, width, h);
                } else {
                    frame.stretch_blt(0, yj - 1, width, h + 1, frame, 0, 0, width, h);
                }
            }
            break;
        }
        case kBitmapTiles:
            frame.put_index_image(0, 0, pic);
            // With w = 100 the copies start at 99, 199 and 299, the first one covering the
            // picture's last column. The row loop then repeats the finished strip.
            for (int64_t x = w - 1; x < width; x += w) frame.bit_blt(static_cast<int32_t>(x), 0, w, h, frame, 0, 0);
            for (int64_t y = h - 1; y < height; y += h) frame.bit_blt(0, static_cast<int32_t>(y), width, h, frame, 0, 0);
            break;
        default:
            break;
    }
}

}  // namespace mandra

// The Bitmap module's working picture: an 8-bit index image made from a picture of any depth or
// from a half-size grey copy of the frame, and drawn into the frame by "Display Type".
#pragma once
#include <atomic>
#include <cstdint>

#include "core/frame_surface.h"
#include "platform/dib_reader.h"

namespace mandra {

// The grey level nearest to a colour (0x00RRGGBB): the rounded mean of its channels.
inline uint8_t NearestGrey(uint32_t rgb) {
    const uint32_t sum = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
    return static_cast<uint8_t>((sum + 1) / 3);
}

// One channel of a 16- or 32-bit pixel: the mask keeps its top 8 set bits; the channel is
// shifted down to the mask's lowest bit and up to 8 bits.
struct ChannelMask {
    uint32_t mask = 0;
    int32_t shift = 0;  // the lowest set bit
    int32_t widen = 8;  // 8 - the number of set bits
    static ChannelMask Of(uint32_t mask);
    uint32_t Extract(uint32_t pixel) const { return (((pixel & mask) >> shift) << widen) & 0xFF; }
};

// Converts a 16-, 24- or 32-bit picture into grey levels, row by row in the same row order:
// 24 bits (b + g + r) / 3; 16 and 32 bits the mean of the masked channels (the picture's bit
// fields, else 5-5-5 or 8-8-8). Stops early (false) when keep_going turns false.
bool GreyLevels(const DibPicture& src, IndexImage& out, const std::atomic<int32_t>* keep_going);

// The working picture of a loaded picture. At most 8 bits per pixel: each pixel keeps its value,
// or with force_gradient becomes the grey level nearest to its colour (entries missing from the
// table are black). More bits: GreyLevels. False when the picture cannot be made or keep_going
// turned false.
bool MakeWorkingPicture(const DibPicture& src, bool force_gradient, IndexImage& out,
                        const std::atomic<int32_t>* keep_going);

// The whole frame scaled to out's size (which must be allocated), deleting rows and columns;
// each pixel becomes the grey level nearest to the colour it shows.
void CopyFrameToGrey(const FrameSurface& frame, IndexImage& out);

// Display types.
constexpr int32_t kBitmapCentred = 0;
constexpr int32_t kBitmapStretched = 1;
constexpr int32_t kBitmapMirroredTiles = 2;
constexpr int32_t kBitmapTiles = 3;

// Draws the picture into a frame area of width x height by display type; other types draw nothing.
void DrawWorkingPicture(FrameSurface& frame, const IndexImage& pic, int32_t display_type, int32_t width,
                        int32_t height);

}  // namespace mandra

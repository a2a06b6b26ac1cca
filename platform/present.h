// Presentation: device entries through the 256 colours into 32-bit 0x00RRGGBB pixels (a window
// surface, a texture, a picture file). The one converter of the program: the saver's window, the
// renders and the benchmarks all go through it.
#pragma once
#include <cstdint>

#include "platform/draw_types.h"

namespace mandra {

// Rows this long or longer are worth stores that bypass the caches when a whole large frame goes out.
constexpr int32_t kStreamingRowPixels = 256;
// Frames of this many bytes of output or more leave the caches anyway.
constexpr int64_t kStreamingFrameBytes = int64_t{1} << 20;

// One row: out[x] = table[entries[x]]. stream: stores that bypass the caches (for frames too large
// to stay in them); after streamed rows, FinishStreamedRows() before anyone reads the output.
void ConvertRowToXrgb(const uint8_t* entries, int32_t count, const uint32_t* table, uint32_t* out, bool stream);
inline void ConvertRowToXrgb(const uint8_t* entries, int32_t count, const ColourTable& colours, uint32_t* out) {
    ConvertRowToXrgb(entries, count, colours.data(), out, false);
}
void FinishStreamedRows();

// A whole frame. dst_pitch is in bytes and at least width * 4; rows of both sides top row first.
void ConvertToXrgb(const uint8_t* entries, int32_t width, int32_t height, int32_t stride, const ColourTable& colours,
                   uint32_t* dst, int32_t dst_pitch);

}  // namespace mandra

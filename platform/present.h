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

// A set of device entries (those whose colour changed since a picture was shown).
struct EntrySet {
    uint64_t bits[4] = {};
    void add(uint8_t e) { bits[e >> 6] |= uint64_t{1} << (e & 63); }
    bool has(uint8_t e) const { return ((bits[e >> 6] >> (e & 63)) & 1) != 0; }
    bool empty() const { return (bits[0] | bits[1] | bits[2] | bits[3]) == 0; }
};
// The entries whose colours differ between two tables.
EntrySet ChangedEntries(const ColourTable& a, const ColourTable& b);

// Rows are looked at in blocks of this many entries when finding what to show again.
constexpr int32_t kRowBlockEntries = 32;
// Words of block bits a row of count entries needs.
constexpr int32_t RowBlockWords(int32_t count) { return (count + 64 * kRowBlockEntries - 1) / (64 * kRowBlockEntries); }
// Whether the pixel at x must be shown again: its entry changed, or the colour of the shown entry did.
inline bool NeedsShowing(const uint8_t* now, const uint8_t* shown, int32_t x, const EntrySet& recoloured) {
    return now[x] != shown[x] || recoloured.has(shown[x]);
}
// For every block b, [32 b, 32 b + 32) of the row's count entries: masks[b] bit i set when the
// pixel 32 b + i is to be shown again (NeedsShowing), and bit b (of word b / 64) of blocks set
// when any is. blocks has RowBlockWords(count) words, masks one per block. True when any is set.
bool MarkBlocksToShow(const uint8_t* now, const uint8_t* shown, int32_t count, const EntrySet& recoloured,
                      uint64_t* blocks, uint32_t* masks);

}  // namespace mandra

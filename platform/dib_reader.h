// Windows bitmap files and packed device-independent bitmaps, read by our own reader.
//
// Accepted: the 12-byte core header and the 40/52/56/108/124-byte information headers; 1, 4, 8,
// 16, 24 and 32 bits per pixel uncompressed, 16 and 32 with bit-field masks, RLE8 and RLE4;
// bottom-up and top-down rows. Everything is checked against the bytes that are there: a
// truncated or damaged file is refused with its reason, never read beyond its end, and a picture
// larger than kMaxDibPixels is refused before anything is allocated for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mandra {

constexpr int32_t kMaxDibSide = 32767;
constexpr int64_t kMaxDibPixels = 64ll * 1024 * 1024;

// Compression codes of the information header.
constexpr uint32_t kDibRgb = 0;
constexpr uint32_t kDibRle8 = 1;
constexpr uint32_t kDibRle4 = 2;
constexpr uint32_t kDibBitfields = 3;

// A picture of its own depth. RLE pictures come out decoded (4 or 8 bits per pixel, uncompressed);
// top-down files come out bottom-up, so rows are always bottom row first.
struct DibPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 1;
    int32_t bits_per_pixel = 0;
    bool bitfields = false;          // masks come from the file
    uint32_t masks[3] = {0, 0, 0};   // red, green, blue (only when bitfields)
    std::vector<uint32_t> colours;   // the colour table as 0x00RRGGBB, in file order
    std::vector<uint8_t> bits;       // stride() * height bytes, bottom row first

    // (width x bits per pixel + 31) / 32 x 4 bytes.
    int32_t stride() const { return StrideFor(width, bits_per_pixel); }
    static int32_t StrideFor(int32_t width, int32_t bits_per_pixel) {
        return static_cast<int32_t>((static_cast<int64_t>(width) * bits_per_pixel + 31) / 32 * 4);
    }
};

// A whole bitmap file (file header "BM", information header, colour table, bits at the file
// header's offset). False with the reason in *reason when the bytes are not a picture we read.
bool ParseBitmapFile(const uint8_t* data, size_t size, DibPicture* out, std::string* reason);
// A packed bitmap: information header, colour table (and masks), bits straight after them.
bool ParsePackedDib(const uint8_t* data, size_t size, DibPicture* out, std::string* reason);
// Reads and parses a file; files larger than the largest picture we accept are refused unread.
bool ReadBitmapFile(const std::string& path, DibPicture* out, std::string* reason);

}  // namespace mandra

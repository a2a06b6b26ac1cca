/*
 * Turns bitmap bytes into an uncompressed, bottom-up picture in stages: the header is read and
 * checked, then masks and colour table, then the pixels, either copied row by row or decoded from
 * RLE. The later stages rely on limits the header stage has established, so that order must hold.
 * The file and packed entry points share these stages and differ in where the pixels begin. A
 * refusal at any stage leaves the caller's picture as it was.
 */
#include "platform/dib_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mandra {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kLargestHeaderBytes = 124;
// A file cannot hold more than the largest picture at 32 bits plus its headers and table.
constexpr int64_t kMaxFileBytes = kMaxDibPixels * 4 + 4096;

// Values are stored low byte first and assembled byte by byte, so neither the host's byte order
// nor the alignment of p matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Returns false so that a check can refuse and return in one statement; reason may be null.
bool Refuse(std::string* reason, const char* text) {
    if (reason != nullptr) *reason = text;
    return false;
}

// What the information header says, before any bits are looked at.
struct DibHeader {
    uint32_t header_bytes = 0;
    int32_t width = 0;
    // 64 bits wide so that even the lowest 32-bit height can be negated without overflow.
    int64_t height = 0;  // signed: negative is top-down
    int32_t planes = 1;
    int32_t bpp = 0;
    uint32_t compression = kDibRgb;
    uint32_t colours_used = 0;
    bool core = false;
};

bool ReadHeader(const uint8_t* data, size_t size, DibHeader* h, std::string* reason) {
    if (size < 4) return Refuse(reason, "truncated information header");
    h->header_bytes = U32(data);
    // Passes 12 and 40 through 124. Sizes between 13 and 39 would leave some of the fields read
    // below outside the header.
    if (h->header_bytes < kCoreHeaderBytes || h->header_bytes > kLargestHeaderBytes ||
        (h->header_bytes > kCoreHeaderBytes && h->header_bytes < kInfoHeaderBytes)) {
        return Refuse(reason, "unknown information header size");
    }
    // Covers the fixed offsets below, and lets later stages subtract header_bytes from size
    // without wrapping.
    if (size < h->header_bytes) return Refuse(reason, "truncated information header");
    // The core header has unsigned 16-bit sizes and no compression field, so such a picture is
    // always bottom-up and uncompressed.
    if (h->header_bytes == kCoreHeaderBytes) {
        h->core = true;
        h->width = U16(data + 4);
        h->height = U16(data + 6);
        h->planes = U16(data + 8);
        h->bpp = U16(data + 10);
    } else {
        h->width = static_cast<int32_t>(U32(data + 4));
        h->height = static_cast<int32_t>(U32(data + 8));
        h->planes = U16(data + 12);
        h->bpp = U16(data + 14);
        h->compression = U32(data + 16);
        h->colours_used = U32(data + 32);
    }
    if (h->planes != 1) return Refuse(reason, "plane count is not 1");
    if (h->width <= 0 || h->height == 0) return Refuse(reason, "empty or negative width or height");
    // The area is computed in 64 bits and limited along with the sides. At the full width of
    // 32767, 2048 rows (67106816 pixels) pass and 2049 (67139583) are refused.
    const int64_t rows = h->height < 0 ? -h->height : h->height;
    if (h->width > kMaxDibSide || rows > kMaxDibSide || static_cast<int64_t>(h->width) * rows > kMaxDibPixels) {
        return Refuse(reason, "picture too large");
    }
    switch (h->bpp) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return Refuse(reason, "unsupported bits per pixel");
    }
    // Ties each compression to its depth; the RLE decoder depends on this, as it handles just 4
    // and 8 bits.
    switch (h->compression) {
        case kDibRgb: break;
        case kDibRle8:
            if (h->bpp != 8) return Refuse(reason, "RLE8 needs 8 bits per pixel");
            break;
        case kDibRle4:
            if (h->bpp != 4) return Refuse(reason, "RLE4 needs 4 bits per pixel");
            break;
        case kDibBitfields:
            if (h->bpp != 16 && h->bpp != 32) return Refuse(reason, "bit fields need 16 or 32 bits per pixel");
            break;
        default: return Refuse(reason, "unsupported compression");
    }
    if ((h->compression == kDibRle8 || h->compression == kDibRle4) && h->height < 0) {
        return Refuse(reason, "compressed pictures cannot be top-down");
    }
    return true;
}

// The masks and the colour table after the header; *end is the first byte after them.
bool ReadTable(const uint8_t* data, size_t size, const DibHeader& h, DibPicture* pic, size_t* end,
               std::string* reason) {
    size_t at = h.header_bytes;
    if (h.compression == kDibBitfields) {
        pic->bitfields = true;
        // Headers of 52 bytes or more contain the masks at offset 40. Shorter ones have them in
        // the 12 bytes after the header, which pushes the colour table back.
        if (h.header_bytes >= 52) {
            for (int i = 0; i < 3; ++i) pic->masks[i] = U32(data + 40 + 4 * i);
        } else {
            if (size - at < 12) return Refuse(reason, "truncated bit-field masks");
            for (int i = 0; i < 3; ++i) pic->masks[i] = U32(data + at + 4 * i);
            at += 12;
        }
    }
    size_t entries = 0;
    if (h.bpp <= 8) {
        const uint32_t full = 1u << h.bpp;
        // Zero means a full table and larger counts are cut to it: at 4 bits, 0 and 20 both give
        // 16 entries, while 5 stays 5. Pixel values are not compared with this count, so users of
        // the picture may meet an index beyond colours.
        entries = (h.colours_used == 0 || h.colours_used > full) ? full : h.colours_used;
    } else if (h.colours_used > 0) {
        // A table that only suggests colours; skipped, but it must be there.
        if (h.colours_used > 256) return Refuse(reason, "colour table too large");
        entries = h.colours_used;
    }
    // Core tables hold three bytes per colour; the others have a fourth, which is ignored.
    const size_t entry_bytes = h.core ? 3 : 4;
    // Counts the whole entries that remain: 256 four-byte entries need 1024 bytes, and 1023 give
    // 255, which is refused. Passing also guarantees that *end lies within size.
    if ((size - at) / entry_bytes < entries) return Refuse(reason, "truncated colour table");
    if (h.bpp <= 8) {
        pic->colours.resize(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + at + i * entry_bytes;
            // The file order is blue, green, red, so the bytes 10 20 30 (hex) become 0x00302010.
            pic->colours[i] = (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
        }
    }
    *end = at + entries * entry_bytes;
    return true;
}

bool CopyRows(const uint8_t* src, size_t available, const DibHeader& h, DibPicture* pic, std::string* reason) {
    const size_t stride = static_cast<size_t>(pic->stride());
    const size_t rows = static_cast<size_t>(pic->height);
    // Checked before the resize, so a short file costs no allocation. The last row must be present
    // with its padding; a 24-bit row 5 pixels wide takes 16 bytes, not 15. The stride cannot be 0
    // because the width is at least 1.
    if (available / stride < rows) return Refuse(reason, "truncated pixel data");
    pic->bits.resize(stride * rows);
    if (h.height > 0) {
        std::memcpy(pic->bits.data(), src, stride * rows);
    } else {
        // The file's first row is the top one and goes to the last row of bits.
        for (size_t y = 0; y < rows; ++y) std::memcpy(pic->bits.data() + (rows - 1 - y) * stride, src + y * stride, stride);
    }
    return true;
}

// The caller must have checked x and y. At 4 bits the even pixel is the high half of its byte: x =
// 3 changes the low half of byte 1 and keeps the high half.
void PutPixel(DibPicture* pic, int32_t x, int32_t y, uint8_t value) {
    uint8_t* row = pic->bits.data() + static_cast<size_t>(y) * pic->stride();
    if (pic->bits_per_pixel == 8) {
        row[x] = value;
    } else {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (value << 4));
    }
}

// RLE8 / RLE4, rows from the bottom. Runs, deltas and literal runs must stay inside the picture;
// the data must end with the end-of-bitmap code.
bool DecodeRle(const uint8_t* src, size_t available, DibPicture* pic, std::string* reason) {
    const bool four = pic->bits_per_pixel == 4;
    // Pixels that deltas or early line ends skip keep index 0.
    pic->bits.assign(static_cast<size_t>(pic->stride()) * pic->height, 0);
    int32_t x = 0, y = 0;
    size_t at = 0;
    while (true) {
        // at never exceeds available, so this subtraction cannot wrap; each advance below
        // preserves that.
        if (available - at < 2) return Refuse(reason, "RLE data ends without its end code");
        const uint8_t count = src[at];
        const uint8_t value = src[at + 1];
        at += 2;
        if (count > 0) {
            // y may equal the height here, after the top row's line end, so it is tested before a
            // pixel is written. x never exceeds the width, which keeps the difference from going
            // negative.
            if (y >= pic->height || count > pic->width - x) return Refuse(reason, "RLE run past the end of a row");
            for (int i = 0; i < count; ++i) {
                // A 4-bit run alternates the two halves of value, high first: count 5 with 0x12
                // gives 1 2 1 2 1.
                const uint8_t v = four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
                PutPixel(pic, x++, y, v);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            // Reaching the height itself is allowed, since the end-of-bitmap code may follow the
            // last line end.
            if (++y > pic->height) return Refuse(reason, "RLE rows past the top of the picture");
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (available - at < 2) return Refuse(reason, "truncated RLE delta");
            // Both offsets are unsigned, so a delta moves right and up, never back.
            const int32_t dx = src[at], dy = src[at + 1];
            at += 2;
            x += dx;
            y += dy;
            if (x > pic->width || y >= pic->height) return Refuse(reason, "RLE delta past the end of the picture");
        } else {  // literal run of value pixels, padded to 16 bits
            // Five 4-bit pixels take 3 bytes and are padded to 4; three 8-bit pixels likewise take
            // 3, padded to 4.
            const size_t bytes = four ? (value + 1u) / 2u : value;
            const size_t padded = (bytes + 1u) & ~static_cast<size_t>(1);
            if (available - at < bytes) return Refuse(reason, "truncated RLE literal run");
            if (y >= pic->height || value > pic->width - x) return Refuse(reason, "RLE run past the end of a row");
            for (int i = 0; i < value; ++i) {
                const uint8_t b = src[at + (four ? i / 2 : i)];
                PutPixel(pic, x++, y, four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            // A missing pad byte at the very end is tolerated here, and the minimum stops at from
            // passing available. The next turn of the loop then refuses the data for lacking its
            // end code.
            at += std::min(padded, available - at);
        }
    }
}

bool ParseDib(const uint8_t* data, size_t size, const uint8_t* bits, size_t bits_available, const DibHeader& h,
              DibPicture* out, std::string* reason) {
    // Built locally and moved to *out at the end, so a failure halfway leaves *out unchanged.
    DibPicture pic;
    pic.width = h.width;
    pic.height = static_cast<int32_t>(h.height < 0 ? -h.height : h.height);
    pic.planes = h.planes;
    pic.bits_per_pixel = h.bpp;
    size_t table_end = 0;
    if (!ReadTable(data, size, h, &pic, &table_end, reason)) return false;
    if (bits == nullptr) {  // packed: the bits follow the table
        bits = data + table_end;
        bits_available = size - table_end;
    }
    const bool ok = (h.compression == kDibRle8 || h.compression == kDibRle4) ? DecodeRle(bits, bits_available, &pic, reason)
                                                                              : CopyRows(bits, bits_available, h, &pic, reason);
    if (!ok) return false;
    *out = std::move(pic);
    return true;
}

}  // namespace

bool ParsePackedDib(const uint8_t* data, size_t size, DibPicture* out, std::string* reason) {
    if (data == nullptr) return Refuse(reason, "no data");
    DibHeader h;
    if (!ReadHeader(data, size, &h, reason)) return false;
    return ParseDib(data, size, nullptr, 0, h, out, reason);
}

bool ParseBitmapFile(const uint8_t* data, size_t size, DibPicture* out, std::string* reason) {
    if (data == nullptr || size < kFileHeaderBytes) return Refuse(reason, "truncated file header");
    if (data[0] != 'B' || data[1] != 'M') return Refuse(reason, "not a bitmap file");
    const uint32_t offset = U32(data + 10);
    const uint8_t* info = data + kFileHeaderBytes;
    const size_t info_size = size - kFileHeaderBytes;
    DibHeader h;
    if (!ReadHeader(info, info_size, &h, reason)) return false;
    // The offset counts from the start of the file. It must lie past both headers and leave at
    // least one byte, so size - offset below cannot wrap.
    if (offset < kFileHeaderBytes + h.header_bytes || offset >= size) return Refuse(reason, "bad pixel data offset");
    return ParseDib(info, info_size, data + offset, size - offset, h, out, reason);
}

bool ReadBitmapFile(const std::string& path, DibPicture* out, std::string* reason) {
    struct stat st {};
    // Only a regular file has a size that tells how much there is to read; pipes and devices are
    // refused.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(reason, "no such file");
    if (st.st_size > kMaxFileBytes) return Refuse(reason, "file too large");
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return Refuse(reason, "cannot open the file");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    // An empty file skips the read and is refused by the parser as a truncated header. A file that
    // shrank since the size was taken fails here.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        return Refuse(reason, "cannot read the file");
    }
    return ParseBitmapFile(bytes.data(), bytes.size(), out, reason);
}

}  // namespace mandra

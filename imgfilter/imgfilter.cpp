// The import filter of our own: any format SDL2_image decodes, returned as a metafile holding one
// META_STRETCHDIB record with the picture as a packed bitmap (8 bits with its colour table for
// palette pictures, else 24 bits), rows bottom-up.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mandra/imgfilter.h"

namespace {

constexpr uint32_t kHeaderWords = 9;
// Counted in bytes: 4 + 2 + 8 * 2 = 22.
constexpr uint32_t kStretchDibParamBytes = 22;  // rop, usage, 8 coordinates
constexpr uint32_t kSrcCopy = 0x00CC0020;
// The largest value that fits the signed 16-bit bbox fields and the record's 16-bit coordinates.
constexpr int32_t kMaxSide = 32767;
// At 3 bytes a pixel this is about 192 MiB, which keeps the sizes within the 32-bit fields.
constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;

// Writes the low byte first whatever the machine's byte order, drops bits above 16 and moves the
// caller's pointer on.
void Put16(uint8_t*& p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p += 2;
}
void Put32(uint8_t*& p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p, v >> 16);
}

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// The packed bitmap of a decoded surface; empty when the surface cannot be converted.
std::vector<uint8_t> PackedBitmap(SDL_Surface* decoded) {
    const bool indexed = decoded->format->BitsPerPixel == 8 && decoded->format->palette != nullptr;
    // BGR24 puts blue first in memory, as a 24-bit bitmap stores it, so rows can be copied
    // unchanged.
    SDL_Surface* s = indexed ? decoded : SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_BGR24, 0);
    if (s == nullptr) return {};
    // Owns only a surface made here; an indexed picture is used in place and stays the caller's to
    // free.
    std::unique_ptr<SDL_Surface, SurfaceFree> converted(s != decoded ? s : nullptr);
    const int32_t w = s->w, h = s->h, bpp = indexed ? 8 : 24;
    const uint32_t colours = indexed ? static_cast<uint32_t>(s->format->palette->ncolors) : 0;
    // Rows are padded to a multiple of 4 bytes. For 5 pixels at 24 bits: (120 + 31) / 32 = 4,
    // times 4 = 16 bytes, 15 of them pixels.
    const uint32_t stride = static_cast<uint32_t>((static_cast<int64_t>(w) * bpp + 31) / 32 * 4);
    // Header, colour table and rows in one block. The zero fill supplies the row padding, which
    // the copy below never writes.
    std::vector<uint8_t> dib(40 + colours * 4 + static_cast<size_t>(stride) * h, 0);
    uint8_t* p = dib.data();
    Put32(p, 40);
    Put32(p, static_cast<uint32_t>(w));
    // A positive height marks the rows as bottom-up, which the copy loop must match.
    Put32(p, static_cast<uint32_t>(h));
    Put16(p, 1);
    Put16(p, static_cast<uint32_t>(bpp));
    Put32(p, 0);
    Put32(p, stride * static_cast<uint32_t>(h));
    Put32(p, 2835);
    Put32(p, 2835);
    Put32(p, colours);
    Put32(p, 0);
    for (uint32_t i = 0; i < colours; ++i) {
        // Table entries are stored blue, green, red and a zero byte, unlike the order in
        // SDL_Color.
        const SDL_Color c = s->format->palette->colors[i];
        *p++ = c.b;
        *p++ = c.g;
        *p++ = c.r;
        *p++ = 0;
    }
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    const size_t row_bytes = static_cast<size_t>(w) * (bpp / 8);
    for (int32_t y = 0; y < h; ++y) {
        // Source rows are pitch bytes apart, which can be more than the pixels need, so each row
        // is copied separately.
        const uint8_t* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        // Turns the picture over: with h = 3, source row 0 lands in row 2 and source row 2 in row
        // 0.
        std::memcpy(p + static_cast<size_t>(h - 1 - y) * stride, src, row_bytes);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return dib;
}

// header, META_STRETCHDIB (whole picture onto itself), end record; nullptr when out of memory.
void* Metafile(const std::vector<uint8_t>& dib, int32_t w, int32_t h) {
    // The 6 bytes are the record's size and function number. Sizes are stored in 16-bit words, so
    // the length is kept even. A 1 by 1 picture at 24 bits has a 44-byte bitmap: 6 + 22 + 44 = 72
    // bytes, or 36 words, and total becomes 18 + 72 + 6 = 96.
    const size_t record_bytes = (6 + kStretchDibParamBytes + dib.size() + 1) & ~static_cast<size_t>(1);
    const size_t total = kHeaderWords * 2 + record_bytes + 6;
    // The host releases the block with free, so it must come from the malloc family, not from new.
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, total));
    if (block == nullptr) return nullptr;
    uint8_t* p = block;
    Put16(p, 1);                // memory metafile
    Put16(p, kHeaderWords);
    Put16(p, 0x0300);
    Put32(p, static_cast<uint32_t>(total / 2));
    Put16(p, 0);                // objects
    // The header's largest-record field; the bitmap record always exceeds the 3-word end record.
    Put32(p, static_cast<uint32_t>(record_bytes / 2));
    Put16(p, 0);
    Put32(p, static_cast<uint32_t>(record_bytes / 2));
    Put16(p, MANDRA_META_STRETCHDIB);
    Put32(p, kSrcCopy);
    Put16(p, 0);                // DIB_RGB_COLORS
    // Parameters run in reverse order: source height, width, y, x, then the same four for the
    // destination. Equal sizes mean no scaling.
    Put16(p, static_cast<uint32_t>(h));
    Put16(p, static_cast<uint32_t>(w));
    Put16(p, 0);
    Put16(p, 0);
    Put16(p, static_cast<uint32_t>(h));
    Put16(p, static_cast<uint32_t>(w));
    Put16(p, 0);
    Put16(p, 0);
    std::memcpy(p, dib.data(), dib.size());
    p = block + kHeaderWords * 2 + record_bytes;
    Put32(p, 3);                // end record
    Put16(p, 0);
    return block;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t GetFilterInfo(int16_t version, char* ini, void** preferences,
                                                               uint32_t flags) {
    (void)version;
    (void)ini;
    (void)flags;
    // Null tells the host that there is no preferences block to free.
    if (preferences != nullptr) *preferences = nullptr;
    return 2;
}

__attribute__((visibility("default"))) int16_t ImportGr(void* dc, MandraFileSpec* spec, MandraPictInfo* info,
                                                        void* preferences) {
    (void)dc;
    (void)preferences;
    // Each failure has its own non-zero code, and info is left untouched until everything has
    // succeeded.
    if (spec == nullptr || info == nullptr) return 1;
    spec->full_name[sizeof spec->full_name - 1] = '\0';
    std::unique_ptr<SDL_Surface, SurfaceFree> decoded(IMG_Load(spec->full_name));
    if (!decoded) return 2;
    const int32_t w = decoded->w, h = decoded->h;
    // Checked before any conversion or large allocation here. For example, 10000 by 7000 is
    // 70,000,000 pixels, above the limit of 67,108,864, and returns 3.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || static_cast<int64_t>(w) * h > kMaxPixels) return 3;
    const std::vector<uint8_t> dib = PackedBitmap(decoded.get());
    if (dib.empty()) return 4;
    void* metafile = Metafile(dib, w, h);
    if (metafile == nullptr) return 5;
    // Ownership passes to the host here.
    info->metafile = metafile;
    info->bbox[0] = 0;
    info->bbox[1] = 0;
    // One metafile unit stands for one pixel, so right and bottom are simply the picture's size.
    info->bbox[2] = static_cast<int16_t>(w);
    info->bbox[3] = static_cast<int16_t>(h);
    info->inch = 1440;
    return 0;
}

}  // extern "C"

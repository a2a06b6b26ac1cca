#include "platform/present.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mandra {
namespace {

// Large frames leave the caches anyway: stores that bypass them leave the bandwidth to the reads.
constexpr size_t kStreamingBytes = size_t{1} << 20;

inline void ConvertRow(const uint8_t* src, uint32_t* dst, int32_t width, const uint32_t* table, bool stream) {
    int32_t x = 0;
#if defined(__SSE2__)
    if (stream) {
        // Align the destination to 16 bytes for the streaming stores.
        while (x < width && (reinterpret_cast<uintptr_t>(dst + x) & 15) != 0) {
            dst[x] = table[src[x]];
            ++x;
        }
        for (; x + 8 <= width; x += 8) {
            __m128i a = _mm_set_epi32(static_cast<int>(table[src[x + 3]]), static_cast<int>(table[src[x + 2]]),
                                      static_cast<int>(table[src[x + 1]]), static_cast<int>(table[src[x]]));
            __m128i b = _mm_set_epi32(static_cast<int>(table[src[x + 7]]), static_cast<int>(table[src[x + 6]]),
                                      static_cast<int>(table[src[x + 5]]), static_cast<int>(table[src[x + 4]]));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x + 4), b);
        }
    }
#endif
    (void)stream;
    for (; x + 4 <= width; x += 4) {
        uint32_t a = table[src[x]], b = table[src[x + 1]], c = table[src[x + 2]], d = table[src[x + 3]];
        dst[x] = a;
        dst[x + 1] = b;
        dst[x + 2] = c;
        dst[x + 3] = d;
    }
    for (; x < width; ++x) dst[x] = table[src[x]];
}

}  // namespace

void ConvertToXrgb(const uint8_t* entries, int32_t width, int32_t height, int32_t stride, const ColourTable& colours,
                   uint32_t* dst, int32_t dst_pitch) {
    if (!entries || !dst || width <= 0 || height <= 0 || stride < width || dst_pitch < width * 4) return;
    // A private copy: the palette thread may rewrite the table while a frame is converted.
    alignas(64) uint32_t table[256];
    std::memcpy(table, colours.data(), sizeof table);
    bool stream = static_cast<size_t>(width) * height * 4 >= kStreamingBytes;
    auto* out = reinterpret_cast<uint8_t*>(dst);
    for (int32_t y = 0; y < height; ++y)
        ConvertRow(entries + static_cast<size_t>(y) * stride, reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * dst_pitch),
                   width, table, stream);
#if defined(__SSE2__)
    if (stream) _mm_sfence();
#endif
}

}  // namespace mandra

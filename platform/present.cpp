#include "platform/present.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mandra {
namespace {

inline void LookUp4(const uint8_t* src, const uint32_t* table, uint32_t* dst) {
    const uint32_t a = table[src[0]], b = table[src[1]], c = table[src[2]], d = table[src[3]];
    dst[0] = a;
    dst[1] = b;
    dst[2] = c;
    dst[3] = d;
}

#if defined(__x86_64__)
// Eight lookups a step with one gather: where the processor has AVX2 this is the fastest way
// through a whole frame.
__attribute__((target("avx2"))) int32_t GatherRow(const uint8_t* src, int32_t count, const uint32_t* table,
                                                   uint32_t* dst, bool stream) {
    int32_t x = 0;
    if (stream) {
        while (x < count && (reinterpret_cast<uintptr_t>(dst + x) & 31) != 0) {
            dst[x] = table[src[x]];
            ++x;
        }
    }
    const int* t = reinterpret_cast<const int*>(table);
    for (; x + 8 <= count; x += 8) {
        const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x)));
        const __m256i v = _mm256_i32gather_epi32(t, index, 4);
        if (stream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x), v);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), v);
        }
    }
    return x;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void ConvertRowToXrgb(const uint8_t* src, int32_t count, const uint32_t* table, uint32_t* dst, bool stream) {
    int32_t x = 0;
#if defined(__x86_64__)
    if (kHasAvx2 && count >= 16 && (reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
        x = GatherRow(src, count, table, dst, stream);
        for (; x < count; ++x) dst[x] = table[src[x]];
        return;
    }
#endif
#if defined(__SSE2__)
    if (stream && count >= kStreamingRowPixels && (reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
        // Up to a 16-byte boundary of the destination, then 8 pixels a step as two streamed stores.
        while ((reinterpret_cast<uintptr_t>(dst + x) & 15) != 0) {
            dst[x] = table[src[x]];
            ++x;
        }
        for (; x + 8 <= count; x += 8) {
            const __m128i a = _mm_set_epi32(static_cast<int>(table[src[x + 3]]), static_cast<int>(table[src[x + 2]]),
                                            static_cast<int>(table[src[x + 1]]), static_cast<int>(table[src[x]]));
            const __m128i b = _mm_set_epi32(static_cast<int>(table[src[x + 7]]), static_cast<int>(table[src[x + 6]]),
                                            static_cast<int>(table[src[x + 5]]), static_cast<int>(table[src[x + 4]]));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x + 4), b);
        }
    }
#endif
    (void)stream;
    for (; x + 4 <= count; x += 4) LookUp4(src + x, table, dst + x);
    for (; x < count; ++x) dst[x] = table[src[x]];
}

void FinishStreamedRows() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

void ConvertToXrgb(const uint8_t* entries, int32_t width, int32_t height, int32_t stride, const ColourTable& colours,
                   uint32_t* dst, int32_t dst_pitch) {
    if (!entries || !dst || width <= 0 || height <= 0 || stride < width || dst_pitch < width * 4) return;
    // A private copy: the palette thread may rewrite the table while a frame is converted.
    alignas(64) uint32_t table[256];
    std::memcpy(table, colours.data(), sizeof table);
    const bool stream = static_cast<int64_t>(width) * height * 4 >= kStreamingFrameBytes;
    auto* out = reinterpret_cast<uint8_t*>(dst);
    for (int32_t y = 0; y < height; ++y)
        ConvertRowToXrgb(entries + static_cast<size_t>(y) * stride,
                         width, table, reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * dst_pitch), stream);
    if (stream) FinishStreamedRows();
}

}  // namespace mandra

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

// With byte permutes (AVX-512 VBMI) the 256 colours fit in registers: the table as four planes of
// 256 bytes (blue, green, red, top byte), each plane four registers. 64 pixels a step look up
// their bytes with two permutes and a blend per plane, and two more rounds of permutes put the
// bytes back together as pixels: no load per pixel at all. The top byte is 0 in every table the
// program makes; its plane is looked up only when it is not.
#define MANDRA_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct ColourPlanes {
    alignas(64) uint8_t bytes[4][256];
    uint32_t table[256];  // what the planes were made of
    bool top_zero = true;
    bool valid = false;
};

const ColourPlanes& PlanesOf(const uint32_t* table) {
    thread_local ColourPlanes planes;
    if (!planes.valid || std::memcmp(planes.table, table, sizeof planes.table) != 0) {
        std::memcpy(planes.table, table, sizeof planes.table);
        planes.top_zero = true;
        for (int i = 0; i < 256; ++i) {
            for (int b = 0; b < 4; ++b) planes.bytes[b][i] = static_cast<uint8_t>(planes.table[i] >> (8 * b));
            planes.top_zero = planes.top_zero && planes.bytes[3][i] == 0;
        }
        planes.valid = true;
    }
    return planes;
}

// Byte picks of the permutes that put looked-up planes together (an index with bit 6 set picks
// from the second operand).
struct InterleaveIndices {
    alignas(64) uint8_t pairs[2][64];   // two planes -> byte pairs of pixels 0..31, 32..63
    alignas(64) uint8_t quads[2][64];   // two pair vectors -> pixels 0..15, 16..31 of theirs
    alignas(64) uint8_t with_r[4][64];  // blue-green pairs and the red plane -> pixels 16k .. 16k + 15
    InterleaveIndices() {
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 32; ++i) {
                pairs[h][2 * i] = static_cast<uint8_t>(32 * h + i);
                pairs[h][2 * i + 1] = static_cast<uint8_t>(64 + 32 * h + i);
            }
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 16; ++j) {
                const int p = 16 * (k % 2) + j;  // the pixel within its pair vector
                if (k < 2) {
                    quads[k][4 * j] = static_cast<uint8_t>(2 * p);
                    quads[k][4 * j + 1] = static_cast<uint8_t>(2 * p + 1);
                    quads[k][4 * j + 2] = static_cast<uint8_t>(64 + 2 * p);
                    quads[k][4 * j + 3] = static_cast<uint8_t>(64 + 2 * p + 1);
                }
                with_r[k][4 * j] = static_cast<uint8_t>(2 * p);
                with_r[k][4 * j + 1] = static_cast<uint8_t>(2 * p + 1);
                with_r[k][4 * j + 2] = static_cast<uint8_t>(64 + 16 * k + j);
                with_r[k][4 * j + 3] = 0;  // zeroed by the mask
            }
    }
};

const InterleaveIndices kInterleave;

struct PlaneRegisters {
    __m512i q[4];
};

MANDRA_VBMI inline PlaneRegisters LoadPlane(const uint8_t* plane) {
    PlaneRegisters p;
    for (int i = 0; i < 4; ++i) p.q[i] = _mm512_load_si512(plane + 64 * i);
    return p;
}

MANDRA_VBMI inline __m512i LookUpPlane(const PlaneRegisters& p, __m512i index, __mmask64 high) {
    const __m512i lo = _mm512_permutex2var_epi8(p.q[0], index, p.q[1]);
    const __m512i hi = _mm512_permutex2var_epi8(p.q[2], index, p.q[3]);
    return _mm512_mask_blend_epi8(high, lo, hi);
}

MANDRA_VBMI inline void StoreBlock(uint32_t* dst, __m512i v, bool stream) {
    if (stream)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst), v);
    else
        _mm512_storeu_si512(dst, v);
}

MANDRA_VBMI inline __m512i LoadIndices(const uint8_t* p) { return _mm512_load_si512(p); }

template <bool kTopZero>
MANDRA_VBMI int32_t PermuteBlocks(const uint8_t* src, int32_t x, int32_t count, const ColourPlanes& planes,
                                  uint32_t* dst, bool stream) {
    const PlaneRegisters b = LoadPlane(planes.bytes[0]), g = LoadPlane(planes.bytes[1]), r = LoadPlane(planes.bytes[2]);
    PlaneRegisters t{};
    if (!kTopZero) t = LoadPlane(planes.bytes[3]);
    const __m512i pairs0 = LoadIndices(kInterleave.pairs[0]), pairs1 = LoadIndices(kInterleave.pairs[1]);
    const __m512i quads0 = LoadIndices(kInterleave.quads[0]), quads1 = LoadIndices(kInterleave.quads[1]);
    __m512i with_r[4];
    for (int k = 0; k < 4; ++k) with_r[k] = LoadIndices(kInterleave.with_r[k]);
    constexpr __mmask64 kNoTop = 0x7777777777777777ull;
    for (; x + 64 <= count; x += 64) {
        const __m512i index = _mm512_loadu_si512(src + x);
        const __mmask64 high = _mm512_movepi8_mask(index);
        const __m512i vb = LookUpPlane(b, index, high), vg = LookUpPlane(g, index, high);
        const __m512i vr = LookUpPlane(r, index, high);
        const __m512i bg0 = _mm512_permutex2var_epi8(vb, pairs0, vg), bg1 = _mm512_permutex2var_epi8(vb, pairs1, vg);
        if (kTopZero) {
            for (int k = 0; k < 4; ++k)
                StoreBlock(dst + x + 16 * k, _mm512_maskz_permutex2var_epi8(kNoTop, k < 2 ? bg0 : bg1, with_r[k], vr),
                           stream);
        } else {
            const __m512i vt = LookUpPlane(t, index, high);
            const __m512i rt0 = _mm512_permutex2var_epi8(vr, pairs0, vt), rt1 = _mm512_permutex2var_epi8(vr, pairs1, vt);
            StoreBlock(dst + x, _mm512_permutex2var_epi8(bg0, quads0, rt0), stream);
            StoreBlock(dst + x + 16, _mm512_permutex2var_epi8(bg0, quads1, rt0), stream);
            StoreBlock(dst + x + 32, _mm512_permutex2var_epi8(bg1, quads0, rt1), stream);
            StoreBlock(dst + x + 48, _mm512_permutex2var_epi8(bg1, quads1, rt1), stream);
        }
    }
    return x;
}

// A whole row through the planes of table.
MANDRA_VBMI void PermuteRow(const uint8_t* src, int32_t count, const ColourPlanes& planes, uint32_t* dst, bool stream) {
    const uint32_t* table = planes.table;
    int32_t x = 0;
    if (stream) {
        while (x < count && (reinterpret_cast<uintptr_t>(dst + x) & 63) != 0) {
            dst[x] = table[src[x]];
            ++x;
        }
    }
    x = planes.top_zero ? PermuteBlocks<true>(src, x, count, planes, dst, stream)
                        : PermuteBlocks<false>(src, x, count, planes, dst, stream);
    for (; x < count; ++x) dst[x] = table[src[x]];
}

// Rows shorter than this are quicker through the other paths.
constexpr int32_t kShortestPermutedRow = 128;

const bool kHasVbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");
#endif

}  // namespace

void ConvertRowToXrgb(const uint8_t* src, int32_t count, const uint32_t* table, uint32_t* dst, bool stream) {
    int32_t x = 0;
#if defined(__x86_64__)
    if (kHasVbmi && count >= kShortestPermutedRow && (reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
        PermuteRow(src, count, PlanesOf(table), dst, stream);
        return;
    }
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
#if defined(__x86_64__)
    if (kHasVbmi && width >= kShortestPermutedRow && (reinterpret_cast<uintptr_t>(dst) & 3) == 0 && dst_pitch % 4 == 0) {
        const ColourPlanes& planes = PlanesOf(table);  // once for the frame
        for (int32_t y = 0; y < height; ++y)
            PermuteRow(entries + static_cast<size_t>(y) * stride, width, planes,
                       reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * dst_pitch), stream);
        if (stream) FinishStreamedRows();
        return;
    }
#endif
    for (int32_t y = 0; y < height; ++y)
        ConvertRowToXrgb(entries + static_cast<size_t>(y) * stride,
                         width, table, reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * dst_pitch), stream);
    if (stream) FinishStreamedRows();
}

}  // namespace mandra

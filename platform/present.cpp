#include "platform/present.h"

#include <algorithm>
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
#define MANDRA_AVX2 __attribute__((target("avx2")))

// Four lookups put together in a register: four loads folded into the inserts. Quicker than the
// gather instruction, which is slow on many processors (and on some microcode slower still).
MANDRA_AVX2 inline __m128i LookUpQuad(uint32_t indices, const uint32_t* table) {
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(table[indices & 255]));
    v = _mm_insert_epi32(v, static_cast<int>(table[(indices >> 8) & 255]), 1);
    v = _mm_insert_epi32(v, static_cast<int>(table[(indices >> 16) & 255]), 2);
    return _mm_insert_epi32(v, static_cast<int>(table[indices >> 24]), 3);
}

MANDRA_AVX2 inline __m256i LookUpOctet(const uint8_t* src, const uint32_t* table) {
    uint32_t lo = 0, hi = 0;
    std::memcpy(&lo, src, 4);
    std::memcpy(&hi, src + 4, 4);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(LookUpQuad(lo, table)), LookUpQuad(hi, table), 1);
}

MANDRA_AVX2 inline void Store32(uint32_t* dst, __m256i v, bool stream) {
    if (stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
}

// Sixteen pixels a step as two 32-byte stores; returns how far it got.
MANDRA_AVX2 int32_t InsertRow(const uint8_t* src, int32_t count, const uint32_t* table, uint32_t* dst, bool stream) {
    int32_t x = 0;
    if (stream) {
        while (x < count && (reinterpret_cast<uintptr_t>(dst + x) & 31) != 0) {
            dst[x] = table[src[x]];
            ++x;
        }
    }
    for (; x + 16 <= count; x += 16) {
        Store32(dst + x, LookUpOctet(src + x, table), stream);
        Store32(dst + x + 8, LookUpOctet(src + x + 8, table), stream);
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
        x = InsertRow(src, count, table, dst, stream);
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

EntrySet ChangedEntries(const ColourTable& a, const ColourTable& b) {
    EntrySet set;
    for (size_t e = 0; e < a.size(); ++e)
        if (a[e] != b[e]) set.add(static_cast<uint8_t>(e));
    return set;
}

namespace {

#if defined(__x86_64__)
// Set membership of 32 entries at once: the low nibble picks a byte of two 16-byte tables (one
// for high nibbles 0-7, one for 8-15), the high nibble a bit of it.
struct NibbleTables {
    __m256i low_half, high_half, bit_of;
};

MANDRA_AVX2 NibbleTables MakeTables(const EntrySet& set) {
    alignas(32) uint8_t low_half[32] = {}, high_half[32] = {}, bit_of[32] = {};
    for (int e = 0; e < 256; ++e) {
        if (!set.has(static_cast<uint8_t>(e))) continue;
        uint8_t* t = (e >> 4) < 8 ? low_half : high_half;
        t[e & 15] |= static_cast<uint8_t>(1u << ((e >> 4) & 7));
    }
    for (int i = 0; i < 16; ++i) bit_of[i] = static_cast<uint8_t>(1u << (i & 7));
    for (int i = 0; i < 16; ++i) {
        low_half[16 + i] = low_half[i];
        high_half[16 + i] = high_half[i];
        bit_of[16 + i] = bit_of[i];
    }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(low_half)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(high_half)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(bit_of))};
}

// Made once for each new set, not for every row.
MANDRA_AVX2 const NibbleTables& TablesOf(const EntrySet& set) {
    thread_local EntrySet made_of;
    thread_local NibbleTables tables = MakeTables(made_of);
    if (std::memcmp(made_of.bits, set.bits, sizeof set.bits) != 0) {
        made_of = set;
        tables = MakeTables(set);
    }
    return tables;
}

// Bit i: pixel x + i of the block needs showing again.
MANDRA_AVX2 inline uint32_t NeedMask(const uint8_t* now, const uint8_t* shown, const NibbleTables& t, bool colours) {
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(now));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shown));
    const uint32_t changed = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(n, s)));
    if (!colours) return changed;
    // A byte permute gives 0 where its index has the top bit set: entries below 128 look up the
    // first table by their low nibble and those from 128 on the second, each with the other's
    // lookup cleared that way, so no blend is needed.
    const __m256i low_nibble_and_top = _mm256_and_si256(s, _mm256_set1_epi8(static_cast<char>(0x8F)));
    const __m256i flipped = _mm256_xor_si256(low_nibble_and_top, _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i set_bits = _mm256_or_si256(_mm256_shuffle_epi8(t.low_half, low_nibble_and_top),
                                             _mm256_shuffle_epi8(t.high_half, flipped));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(s, 4), _mm256_set1_epi8(0x0F));
    const __m256i hit = _mm256_and_si256(set_bits, _mm256_shuffle_epi8(t.bit_of, hi));
    const uint32_t member =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())));
    return changed | member;
}

MANDRA_AVX2 bool MarkBlocksAvx2(const uint8_t* now, const uint8_t* shown, int32_t count, const EntrySet& recoloured,
                                uint64_t* blocks, uint32_t* masks) {
    const bool colours = !recoloured.empty();
    const NibbleTables& t = TablesOf(recoloured);
    uint64_t any = 0;
    const int32_t full = count / kRowBlockEntries;
    for (int32_t w = 0; w * 64 < full; ++w) {
        const int32_t end = std::min(full, (w + 1) * 64);
        uint64_t word = 0;
        for (int32_t b = w * 64; b < end; ++b) {
            const size_t x = static_cast<size_t>(b) * kRowBlockEntries;
            const uint32_t mask = NeedMask(now + x, shown + x, t, colours);
            masks[b] = mask;
            word |= static_cast<uint64_t>(mask != 0) << (b & 63);
        }
        blocks[w] = word;
        any |= word;
    }
    return any != 0;
}
#endif

}  // namespace

bool MarkBlocksToShow(const uint8_t* now, const uint8_t* shown, int32_t count, const EntrySet& recoloured,
                      uint64_t* blocks, uint32_t* masks) {
    for (int32_t w = 0; w < RowBlockWords(count); ++w) blocks[w] = 0;
    int32_t b = 0;
    bool any = false;
#if defined(__x86_64__)
    if (kHasAvx2) {
        any = MarkBlocksAvx2(now, shown, count, recoloured, blocks, masks);
        b = count / kRowBlockEntries;
    }
#endif
    for (; b * kRowBlockEntries < count; ++b) {
        const int32_t x = b * kRowBlockEntries, n = std::min(kRowBlockEntries, count - x);
        uint32_t mask = 0;
        for (int32_t i = 0; i < n; ++i)
            if (NeedsShowing(now, shown, x + i, recoloured)) mask |= uint32_t{1} << i;
        masks[b] = mask;
        if (mask == 0) continue;
        blocks[b >> 6] |= uint64_t{1} << (b & 63);
        any = true;
    }
    return any;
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

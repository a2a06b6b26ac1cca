// Presentation of a 1920 x 1080 raster: the program's one conversion (what the saver's window,
// the renders and the picture files use), SDL's own INDEX8 -> XRGB8888 blit, a plain memcpy of
// the 8 MB result and the write-only bound (8 MB of streamed stores, nothing read), side by side.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "platform/present.h"
#include "platform/raster.h"

namespace {

// Times four ways of producing one 1920 x 1080 frame of 32-bit pixels. The two conversions get
// identical pseudo-random indices and colours, so their figures can be compared directly. Buffers
// and surfaces are prepared before the timed loop, and the compiler barriers inside it keep the
// stores from being optimised away. Throughput counts output bytes alone, 1920 * 1080 * 4 =
// 8,294,400 a frame, which puts the conversions on the same scale as the two bounds.
constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> Entries() {
    std::vector<uint8_t> e(static_cast<size_t>(kW) * kH);
    uint32_t s = 12345;
    for (auto& v : e) {
        s = s * 1103515245u + 12345u;
        // The top byte is used because the low bits of a generator modulo 2^32 repeat after very
        // short periods.
        v = static_cast<uint8_t>(s >> 24);
    }
    return e;
}

mandra::ColourTable Colours() {
    mandra::ColourTable t = mandra::DefaultColourTable();
    // Entries below 10 and from 246 up keep their default colours. The ramp gives the channels
    // different values: i = 10 yields 0x0A141E, that is red 10, green 20, blue 30.
    for (int i = 10; i < 246; ++i) t[i] = static_cast<uint32_t>(i * 0x010203u) & 0xFFFFFF;
    return t;
}

void BM_PresentMandra(benchmark::State& state) {
    auto entries = Entries();
    auto colours = Colours();
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
    for (auto _ : state) {
        mandra::ConvertToXrgb(entries.data(), kW, kH, kW, colours, out.data(), kW * 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
}
BENCHMARK(BM_PresentMandra)->Unit(benchmark::kMicrosecond);

void BM_PresentSdlBlit(benchmark::State& state) {
    auto entries = Entries();
    auto colours = Colours();
    // The surface borrows the pixels of entries instead of copying them, so the vector must
    // outlive src.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(entries.data(), kW, kH, 8, kW, SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!src || !dst || !src->format->palette) {
        state.SkipWithError("SDL surfaces");
        return;
    }
    SDL_Color pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] = {static_cast<Uint8>(colours[i] >> 16), static_cast<Uint8>(colours[i] >> 8), static_cast<Uint8>(colours[i]), 255};
    // A new palette is all white, so the colours must be set before the first blit.
    SDL_SetPaletteColors(src->format->palette, pal, 0, 256);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::DoNotOptimize(dst->pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(BM_PresentSdlBlit)->Unit(benchmark::kMicrosecond);

void BM_PresentMemcpyBound(benchmark::State& state) {
    // Both vectors are filled here, so their pages have been touched before timing starts.
    std::vector<uint32_t> in(static_cast<size_t>(kW) * kH, 0x123456), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
}
BENCHMARK(BM_PresentMemcpyBound)->Unit(benchmark::kMicrosecond);

// Blocks of 16 bytes of value written past the caches: what any conversion must at least do.
void WriteOnly(uint32_t* aligned, size_t blocks, int value) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(value);
    for (size_t i = 0; i < blocks; ++i) _mm_stream_si128(reinterpret_cast<__m128i*>(aligned) + i, v);
    _mm_sfence();
#else
    std::memset(aligned, value, blocks * 16);
#endif
}

// The least any conversion must do: write every output byte once.
void BM_PresentWriteOnlyBound(benchmark::State& state) {
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH + 4);
    auto* aligned = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(out.data()) + 15) & ~uintptr_t{15});
    const size_t blocks = static_cast<size_t>(kW) * kH / 4;
    for (auto _ : state) {
        WriteOnly(aligned, blocks, static_cast<int>(state.iterations()));
        benchmark::DoNotOptimize(aligned);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
}
BENCHMARK(BM_PresentWriteOnlyBound)->Unit(benchmark::kMicrosecond);

// The two above taken in turns within one run, so that a busy machine slows both alike: the
// counter "ratio" is the conversion's time over the bound's (the best of each).
void BM_PresentOverWriteOnlyBound(benchmark::State& state) {
    auto entries = Entries();
    auto colours = Colours();
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH + 16);
    auto* aligned = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(out.data()) + 63) & ~uintptr_t{63});
    double best_convert = 1e30, best_bound = 1e30;
    auto seconds = [](auto t0) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mandra::ConvertToXrgb(entries.data(), kW, kH, kW, colours, aligned, kW * 4);
        benchmark::ClobberMemory();
        best_convert = std::min(best_convert, seconds(t0));
        t0 = std::chrono::steady_clock::now();
        WriteOnly(aligned, static_cast<size_t>(kW) * kH / 4, static_cast<int>(state.iterations()));
        benchmark::ClobberMemory();
        best_bound = std::min(best_bound, seconds(t0));
    }
    state.counters["ratio"] = best_convert / best_bound;
    state.counters["convert_us"] = best_convert * 1e6;
    state.counters["bound_us"] = best_bound * 1e6;
}
BENCHMARK(BM_PresentOverWriteOnlyBound)->Unit(benchmark::kMicrosecond);

// Finding what to show again in a whole frame: every row against what is shown, a few pixels
// changed, and (arg 1) 40 entries recoloured as a palette tick does.
void BM_MarkBlocksToShow(benchmark::State& state) {
    auto shown = Entries();
    auto now = shown;
    for (size_t i = 0; i < now.size(); i += 977) now[i] ^= 0x11;
    mandra::EntrySet recoloured;
    if (state.range(0) != 0)
        for (int e = 100; e < 140; ++e) recoloured.add(static_cast<uint8_t>(e));
    std::vector<uint64_t> blocks(static_cast<size_t>(mandra::RowBlockWords(kW)));
    std::vector<uint32_t> masks(static_cast<size_t>(kW / mandra::kRowBlockEntries + 1));
    for (auto _ : state) {
        int rows = 0;
        for (int32_t y = 0; y < kH; ++y) {
            const size_t at = static_cast<size_t>(y) * kW;
            rows += mandra::MarkBlocksToShow(&now[at], &shown[at], kW, recoloured, blocks.data(), masks.data());
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_MarkBlocksToShow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// The least work any CPU presenter of a palette-animated 8-bit frame must do, as a yardstick for
// the saver's own: a window the size of the screen, 60 frames a second; every frame an eighth of
// the rows change and only those are looked up and sent; every 30 ms new colours, and then the
// whole frame is looked up and sent. Lookups with streamed stores into the window surface, which
// SDL puts through X shared memory. Runs until it is ended (SIGTERM) or for the seconds given.
#include <SDL.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

volatile sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kColourMs = 30;

void LookUpRow(const uint8_t* src, int32_t n, const uint32_t* table, uint32_t* dst) {
    int32_t x = 0;
#if defined(__SSE2__)
    while (x < n && (reinterpret_cast<uintptr_t>(dst + x) & 15) != 0) {
        dst[x] = table[src[x]];
        ++x;
    }
    for (; x + 4 <= n; x += 4) {
        const __m128i v = _mm_set_epi32(static_cast<int>(table[src[x + 3]]), static_cast<int>(table[src[x + 2]]),
                                        static_cast<int>(table[src[x + 1]]), static_cast<int>(table[src[x]]));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x), v);
    }
#endif
    for (; x < n; ++x) dst[x] = table[src[x]];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface through X shared memory, as the saver's
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "reference presenter: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) mode = SDL_DisplayMode{0, 1920, 1080, 60, nullptr};
    SDL_Window* window = SDL_CreateWindow("reference", 0, 0, mode.w, mode.h, SDL_WINDOW_BORDERLESS);
    SDL_Surface* s = window ? SDL_GetWindowSurface(window) : nullptr;
    if (s == nullptr || s->format->BytesPerPixel != 4) {
        std::fprintf(stderr, "reference presenter: no 32-bit window surface\n");
        return 1;
    }
    const int32_t w = s->w, h = s->h;
    std::vector<uint8_t> raster(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(10 + (i * 7 / 5) % 236);
    alignas(64) uint32_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = 0x010101u * static_cast<uint32_t>(i);
    std::vector<SDL_Rect> rects;
    const uint32_t start = SDL_GetTicks();
    uint32_t next_frame = start, next_colours = start, frame = 0;
    while (!g_stop && (seconds <= 0 || SDL_GetTicks() - start < static_cast<uint32_t>(seconds) * 1000u)) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        const uint32_t now = SDL_GetTicks();
        if (static_cast<int32_t>(now - next_frame) < 0) {
            SDL_Delay(next_frame - now);
            continue;
        }
        next_frame += kFrameMs;
        ++frame;
        // An eighth of the rows change: a band that moves down the frame.
        const int32_t band = h / 8, first = static_cast<int32_t>((frame * 37u) % static_cast<uint32_t>(h - band));
        for (int32_t y = first; y < first + band; ++y) raster[static_cast<size_t>(y) * w + (frame * 13u) % w] ^= 0x55;
        const bool recolour = static_cast<int32_t>(now - next_colours) >= 0;
        if (recolour) {
            next_colours += kColourMs;
            for (int i = 10; i < 246; ++i) table[i] = (table[i] + 0x030201u) & 0xFFFFFFu;
        }
        const int32_t y0 = recolour ? 0 : first, y1 = recolour ? h : first + band;
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        for (int32_t y = y0; y < y1; ++y)
            LookUpRow(raster.data() + static_cast<size_t>(y) * w, w, table,
                      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch));
#if defined(__SSE2__)
        _mm_sfence();
#endif
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (recolour) {
            SDL_UpdateWindowSurface(window);
        } else {
            const SDL_Rect r{0, first, w, band};
            SDL_UpdateWindowSurfaceRects(window, &r, 1);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// The presenter at 1920 x 1080: the colour lookup of a whole frame, and whole presents into a
// window surface (SDL's dummy video driver, so no X server cost) after new colours (every row)
// and after a frame that changed a band of rows (only those rows).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "host/presenter.h"

namespace {

// Times the colour conversion on plain memory first, then the full path through the presenter and
// a window surface. The conversion goes row by row over a synthetic picture, and the memory
// clobber keeps the compiler from dropping the stores. For whole presents, an engine class exposes
// its pixels, colours and two version counters; the loop edits one of the buffers, raises the
// matching counter and presents. Comparing the cases separates the cost of touching few rows from
// that of a full redraw.
void BM_ConvertFrameToXrgb(benchmark::State& state) {
    const int32_t w = 1920, h = 1080;
    std::vector<uint8_t> entries(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint8_t>(10 + (i / 7) % 236);
    mandra::ColourTable colours{};
    for (int i = 0; i < 256; ++i) colours[i] = 0x010101u * static_cast<uint32_t>(i);
    std::vector<uint32_t> out(entries.size());
    for (auto _ : state) {
        for (int32_t y = 0; y < h; ++y) {
            mandra::ConvertRowToXrgb(entries.data() + static_cast<size_t>(y) * w, w, colours,
                                     out.data() + static_cast<size_t>(y) * w);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // An item is one pixel, 2073600 per iteration; the iteration count comes first in the product,
    // which keeps it in 64 bits.
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_ConvertFrameToXrgb)->Unit(benchmark::kMillisecond);

// Pixels and colours have separate counters, and nothing here raises them: whoever edits a buffer
// must also raise its counter. The view points into these members, so the engine has to outlive
// its use.
class BenchEngine final : public mandra::SaverEngine {
public:
    BenchEngine(int32_t w, int32_t h) : width(w), height(h), entries(static_cast<size_t>(w) * h) {
        for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint8_t>(10 + (i / 7) % 236);
        for (int i = 0; i < 256; ++i) colours[i] = 0x010101u * static_cast<uint32_t>(i);
    }
    bool start(const mandra::DisplayStart&) override { return true; }
    void stop() override {}
    bool running() const override { return true; }
    mandra::FrameView view() const override { return {entries.data(), width, height, width, &colours}; }
    uint32_t raster_version() const override { return raster; }
    uint32_t colour_version() const override { return colour; }
    void request(mandra::HostAction, int32_t) override {}

    int32_t width, height;
    std::vector<uint8_t> entries;
    mandra::ColourTable colours{};
    uint32_t raster = 0, colour = 0;
};

// rows_changed 0: new colours every time; otherwise that many rows of the frame change.
void BM_PresentToWindowSurface(benchmark::State& state) {
    const int32_t w = 1920, h = 1080;
    const int32_t rows_changed = static_cast<int32_t>(state.range(0));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_HIDDEN);
    BenchEngine engine(w, h);
    {
        // The presenter must be gone before the window is destroyed, hence the inner scope.
        mandra::Presenter presenter;
        presenter.open(window, true);
        presenter.present(engine, false);
        uint32_t n = 0;
        for (auto _ : state) {
            ++n;
            if (rows_changed == 0) {
                engine.colours[10 + n % 200] ^= 0x00FF00u;
                ++engine.colour;
            } else {
                for (int32_t r = 0; r < rows_changed; ++r) {
                    // Changes one pixel in each of rows_changed successive rows, starting 37 rows
                    // further down each frame and wrapping at the bottom. For n = 1 and r = 0 that
                    // is row 37, column 13; for n = 29 and 100 rows it is rows 1073 to 1079, then
                    // 0 to 92. The XOR always alters the byte, and any result is a valid index
                    // into 256 colours.
                    engine.entries[static_cast<size_t>((n * 37 + r) % h) * w + (n * 13) % w] ^= 0x55;
                }
                ++engine.raster;
            }
            benchmark::DoNotOptimize(presenter.present(engine, false));
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_PresentToWindowSurface)->Arg(0)->Arg(100)->Arg(1080)->Unit(benchmark::kMillisecond);

}  // namespace

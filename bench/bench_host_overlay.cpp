// What the information overlay costs the presenter at 1920 x 1080 (no boxes against all three
// boxes shown, after new colours: every row converted and composited), the box check that paints
// them, and a full-size 24-bit screen shot written to a file.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/overlay.h"
#include "host/presenter.h"

namespace {

// A fixed picture held by a small engine class drives the whole file. ShowAllBoxes fills an
// overlay, whose pictures and version are handed to the presenter, and the timed loop then changes
// a colour and presents again. The other two benchmarks leave the presenter out: one feeds the
// overlay new text and has it checked, the other passes the engine's picture straight to the
// capture code. Setup stays outside the timed loops.
constexpr int32_t kWidth = 1920, kHeight = 1080;

// The raster version stays at 1, so a change can be announced only through the public colour
// counter, which the benchmark raises itself.
class BenchEngine final : public mandra::SaverEngine {
public:
    BenchEngine() : entries(static_cast<size_t>(kWidth) * kHeight) {
        // Runs of seven equal pixels climb from 10 to 245 and start over: pixels 0 to 6 hold 10,
        // pixel 7 holds 11, pixel 1645 holds 245 and pixel 1652 holds 10 again.
        for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint8_t>(10 + (i / 7) % 236);
        for (int i = 0; i < 256; ++i) colours[i] = 0x010101u * static_cast<uint32_t>(i);
    }
    bool start(const mandra::DisplayStart&) override { return true; }
    void stop() override {}
    bool running() const override { return true; }
    mandra::FrameView view() const override { return {entries.data(), kWidth, kHeight, kWidth, &colours}; }
    uint32_t raster_version() const override { return 1; }
    uint32_t colour_version() const override { return colour; }
    void request(mandra::HostAction, int32_t) override {}

    std::vector<uint8_t> entries;
    mandra::ColourTable colours{};
    uint32_t colour = 0;
};

// The overlay with all three boxes shown.
void ShowAllBoxes(mandra::Overlay& overlay) {
    overlay.set_up(mandra::Rect{0, 0, kWidth, kHeight}, 24, 96);
    overlay.toggle_title();
    overlay.toggle_track_info();
    overlay.toggle_frame_rate();
    mandra::OverlayFacts f;
    f.display_name = "[R] Saved Sound Settings";
    f.sound_arriving = true;
    f.track_change = 1;
    f.track_a = "A Title Of Some Length";
    f.track_b = "An Artist";
    f.track_c = "An Album";
    f.fps = 60;
    f.show_name = 5;
    f.show_info = 1;
    // The facts go in first; the check at the same time stamp then works from them.
    overlay.update(f, 1000, true);
    overlay.check(1000);
}

// Arg 0: no boxes; arg 1: all three.
void BM_PresentNewColours(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
    BenchEngine engine;
    mandra::Overlay overlay;
    if (state.range(0) != 0) ShowAllBoxes(overlay);
    {
        // The inner scope destroys the presenter before its window and SDL go away.
        mandra::Presenter presenter;
        presenter.open(window, true);
        if (state.range(0) != 0) presenter.set_boxes(&overlay.pictures(), overlay.version());
        // One present before the loop keeps first-time work out of the measurement.
        presenter.present(engine, false);
        uint32_t n = 0;
        for (auto _ : state) {
            ++n;
            // Indices run from 10 to 209, all within the range the picture uses. At n = 1 entry 11
            // goes from 0x0B0B0B to 0x0BF40B, and 200 frames later it flips back.
            engine.colours[10 + n % 200] ^= 0x00FF00u;
            ++engine.colour;
            benchmark::DoNotOptimize(presenter.present(engine, false));
        }
        state.counters["boxes"] = static_cast<double>(overlay.pictures().size());
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_PresentNewColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The window thread's check when every box has new text: measuring and painting all three.
void BM_CheckPaintsThreeBoxes(benchmark::State& state) {
    mandra::Overlay overlay;
    ShowAllBoxes(overlay);
    mandra::OverlayFacts f;
    f.fps = 1;
    f.display_name = "x";
    uint32_t t = 2000;
    for (auto _ : state) {
        // The rate alternates between 1 and 2, and the name between x and y, so no pass repeats
        // the text of the one before.
        f.fps ^= 3;
        f.display_name = f.display_name == "x" ? "y" : "x";
        overlay.update(f, t, false);
        benchmark::DoNotOptimize(overlay.check(t));
        t += 100;
    }
}
BENCHMARK(BM_CheckPaintsThreeBoxes)->Unit(benchmark::kMicrosecond);

void BM_ScreenShot1920x1080(benchmark::State& state) {
    BenchEngine engine;
    mandra::CaptureSource source;
    source.entries = engine.entries.data();
    source.width = kWidth;
    source.height = kHeight;
    source.stride = kWidth;
    source.colours = engine.colours;
    // The process id keeps benchmarks running side by side from writing to the same file; every
    // pass reuses the path, so one unlink is enough.
    const std::string path = "/tmp/mandra-bench-shot-" + std::to_string(getpid()) + ".BMP";
    for (auto _ : state) {
        benchmark::DoNotOptimize(mandra::CaptureWindow(source, 24, path, static_cast<int32_t>(state.range(0)), false));
    }
    unlink(path.c_str());
}
BENCHMARK(BM_ScreenShot1920x1080)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

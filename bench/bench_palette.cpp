// Cost of one palette tick. It must stay far below the smallest "CycleRate" (10 ms).
#include <benchmark/benchmark.h>

#include "core/context.h"
#include "palette/palette.h"

using namespace mandra;

namespace {

struct Bench {
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    PaletteSettings settings{};
    ColourTable colours{};
    std::atomic<uint32_t> version{0};
    std::unique_ptr<PaletteObject> palette;

    explicit Bench(bool animated) {
        palette = CreatePaletteObject(ctx, settings, colours, version);
        settings.effect[kRed] = kEffectRamp;
        settings.effect[kGreen] = kEffectFade;
        settings.effect[kBlue] = kEffectCoarse;
        for (int c = 0; c < kPaletteChannels; ++c) {
            Control* k = settings.controls[c];
            k[kPalDirection].value = 3;
            k[kPalSeconds].value = 300;  // no new ramp inside the measurement
            k[kPalEvent].value = 3000;
            if (animated) {
                // Evaluated for every new entry, as with a live sound source.
                k[kPalIntensity].source = kSourceOscillate;
                k[kPalDensity].source = kSourceOscillate;
                k[kPalDirection].source = kSourceOscillate;
                k[kPalDirection].range_lo = 2;
                k[kPalDirection].range_hi = 6;
            }
        }
        StartPalette(*palette, clock.now());
        palette->brightness.store(120);
    }

    // Red cross-fades the whole time; green and blue cycle.
    void keep_red_fading() {
        PaletteChannel& red = palette->channels[kRed];
        if (!red.fading) {
            red.fading = 1;
            red.fade_position = 0;
            red.fade_step = 9;
        }
    }
};

void BM_PaletteTick(benchmark::State& state) {
    Bench b(state.range(0) != 0);
    for (auto _ : state) {
        b.keep_red_fading();
        b.clock.advance(30);
        PaletteTick(*b.palette, b.clock.now());
        benchmark::DoNotOptimize(b.colours.data());
    }
    state.SetLabel(state.range(0) ? "fade + cycling, animated controls" : "fade + cycling");
}
BENCHMARK(BM_PaletteTick)->Arg(0)->Arg(1);

// The rare tick that builds a new ramp on all three channels (wave, spikes, 236 entries each).
void BM_PaletteTickWithNewRamps(benchmark::State& state) {
    Bench b(false);
    for (int c = 0; c < kPaletteChannels; ++c) b.settings.effect[c] = kEffectCoarse;
    for (auto _ : state) {
        for (PaletteChannel& ch : b.palette->channels) ch.fading = 0;
        NewRampsNow(*b.palette, b.clock.now());
        b.clock.advance(30);
        PaletteTick(*b.palette, b.clock.now());
        benchmark::DoNotOptimize(b.colours.data());
    }
}
BENCHMARK(BM_PaletteTickWithNewRamps);

}  // namespace

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audiotap/analyze.h"

using namespace mandra;

// One worker wake-up's analysis: 4096 bytes of 44 100 Hz 16-bit stereo, a 1024-point transform
// per channel. The worker runs every 20 ms; this must stay far below 1 % of that (200 us).
static void BM_Analyze4096BytesStereo16(benchmark::State& state) {
    auto block = std::make_unique<SpectrumFrame>();
    std::memset(block.get(), 0, sizeof(SpectrumFrame));
    block->player_minor.store(1);
    block->window_length.store(1);
    block->auto_gain.store(1);
    const PcmFormat format{kWaveFormatPcm, 2, 44100, 16};
    StoreWaveFormat(block->format, format);
    const BandEdges edges = BandEdgesForRate(44100);

    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < 1024; ++i) {
        const auto left = static_cast<int16_t>(12000 * std::sin(i * 0.142) + 3000 * std::sin(i * 1.3));
        const auto right = static_cast<int16_t>(9000 * std::sin(i * 0.071));
        std::memcpy(&data[i * 4], &left, 2);
        std::memcpy(&data[i * 4 + 2], &right, 2);
    }
    FftWorkspace workspace;
    Tick tick = 0;
    for (auto _ : state) {
        Analyze(block.get(), edges, data.data(), data.size(), ++tick, workspace);
        benchmark::DoNotOptimize(block->left_bands[3].load());
    }
}
BENCHMARK(BM_Analyze4096BytesStereo16)->Unit(benchmark::kMicrosecond);

// The presenter's colour lookup of a whole 1920 x 1080 frame (done for every changed frame).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/presenter.h"

namespace {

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
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_ConvertFrameToXrgb)->Unit(benchmark::kMillisecond);

}  // namespace

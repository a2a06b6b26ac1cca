// Cost of one Evaluate of each source kind: a table lookup and a few multiplications.
#include <benchmark/benchmark.h>

#include "core/context.h"
#include "core/control.h"

using namespace mandra;

static void BM_Evaluate(benchmark::State& state) {
    VirtualClock clock;
    EngineContext ctx(&clock);
    ctx.frame->auto_gain.store(1);
    ctx.frame->window_count.store(1);
    ctx.frame->left_energy.store(3.0f);
    const int32_t source = static_cast<int32_t>(state.range(0));
    float phase = 0.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Evaluate(ctx, source, phase, 7.0f, 0.0f, 100.0f));
    }
    state.SetLabel(SourceName(source));
}
BENCHMARK(BM_Evaluate)->Arg(2)->Arg(22)->Arg(24)->Arg(26)->Arg(31)->Arg(3)->Arg(4)->Arg(12)->Arg(29);

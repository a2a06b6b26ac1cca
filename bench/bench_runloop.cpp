// The run loop's own cost per frame, and whole frames of the Bezier display through it.
#include <benchmark/benchmark.h>

#include "core/context.h"
#include "core/frame_surface.h"
#include "run/run_loop.h"
#include "modules/tiling.h"
#include "run/virtual_run.h"
#include "modules/bezier.h"

using namespace mandra;

namespace {

struct Setting {
    int slot;
    int32_t value;
};

// An engine on virtual time with one module of type, started and ready for frames.
struct BenchRun {
    VirtualRunClock clock{1};
    EngineContext ctx{&clock};
    FrameSurface surface;
    RunEngine e;

    BenchRun(int32_t w, int32_t h, int32_t type, std::initializer_list<Setting> settings) : surface(w, h) {
        ctx.module_ops[kTypeBezier] = &kBezierOps;
        e.ctx = &ctx;
        e.surface = &surface;
        e.options.speed = 0;
        Module* m = AppendModule(ctx, ModuleEnvironment{w, h, &surface, nullptr}, e.display.lists, type);
        for (const Setting& s : settings) {
            Control& c = m->controls[s.slot];
            c.source = kSourceSet;
            c.value = c.range_lo = c.range_hi = s.value;
        }
        e.state.running.store(1);
        StartDisplay(e, nullptr);
        BeginFrames(e);
    }
    ~BenchRun() { CloseModules(e); }
};

void BM_LoopOverheadPerFrame(benchmark::State& state) {
    BenchRun run(64, 48, kTypeCube, {});  // a type without a drawing module: only the loop runs
    for (auto _ : state) {
        RunFrame(run.e);
        run.clock.advance(kDefaultFrameMs);
    }
}
BENCHMARK(BM_LoopOverheadPerFrame);

void BM_BezierDefaultFrame1080p(benchmark::State& state) {
    BenchRun run(1920, 1080, kTypeBezier, {});
    for (auto _ : state) {
        RunFrame(run.e);
        run.clock.advance(kDefaultFrameMs);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BezierDefaultFrame1080p)->Unit(benchmark::kMicrosecond);

}  // namespace

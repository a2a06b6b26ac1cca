// The draw loop every module benchmark shares: one module of a type on its own frame (1920 x 1080
// unless told), on a virtual clock, drawn once per iteration, reporting frames per second.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/registry.h"
#include "platform/clock.h"

namespace mandra::module_bench {

// (slot, value) of the controls a benchmark sets; the rest keep their defaults.
using Settings = std::vector<std::pair<int, int32_t>>;

inline Settings Join(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct BenchModule {
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    std::unique_ptr<FrameSurface> surface;
    ModuleLists lists{};
    Module* m = nullptr;

    explicit BenchModule(int32_t type, int32_t width = 1920, int32_t height = 1080) {
        // Benchmarks never touch a real user's settings or shared block.
        setenv("MANDRA_HOME", "/tmp", 0);
        setenv("MANDRA_SHM", ("/mandra-bench-" + std::to_string(getpid())).c_str(), 0);
        InstallBuiltinModules(ctx);
        surface = std::make_unique<FrameSurface>(width, height);
        m = AppendModule(ctx, ModuleEnvironment{width, height, surface.get(), nullptr}, lists, type);
    }
    ~BenchModule() {
        if (m->state != nullptr) m->ops.free(m);
        FreeAllModules(lists);
    }
    BenchModule(const BenchModule&) = delete;
    BenchModule& operator=(const BenchModule&) = delete;

    // The values; with fixed_sources also the source "Set", so a default "Random" is not drawn.
    BenchModule& Set(const Settings& settings, bool fixed_sources) {
        for (const auto& [slot, value] : settings) {
            m->controls[slot].value = value;
            if (fixed_sources) m->controls[slot].source = kSourceSet;
        }
        return *this;
    }
    BenchModule& Start(uint32_t seed = 1) {
        ctx.random.seed(seed);
        m->ops.allocate(m);
        m->ops.initialize(m);
        return *this;
    }
};

// Draws once per iteration, the clock frame_ms on before each draw.
inline void RunDrawLoop(benchmark::State& state, BenchModule& b, uint32_t frame_ms = 16) {
    for (auto _ : state) {
        b.clock.advance(frame_ms);
        benchmark::DoNotOptimize(b.m->ops.draw(b.m));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace mandra::module_bench

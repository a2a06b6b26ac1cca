// One frame of the example plug-in "bubbles" at 1920 x 1080, through the plug-in interface (the
// fault guard, the callbacks and libmandra-plugin), against the same drawing done straight on the
// frame surface as a built-in module does it. Default controls and the heaviest they allow; run
// with --benchmark_enable_random_interleaving=true --benchmark_repetitions=12 on a busy machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bubbles_reference.h"
#include "core/context.h"
#include "core/module.h"
#include "plugins/loader.h"
#include "store/saver_key.h"

using namespace mandra;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

void PrivateHome() {
    static std::string home;
    if (!home.empty()) return;
    char dir[] = "/tmp/mandra-bench-plugin-XXXXXX";
    home = mkdtemp(dir);
    setenv("MANDRA_HOME", home.c_str(), 1);
    setenv("MANDRA_SHM", ("/mandra-bench-" + std::to_string(getpid())).c_str(), 1);
    CreateSaverKey();
    WriteSaverString("PlugInDir", MANDRA_SHIPPED_PLUGIN_DIR);
    InstallPlugInLoader();
}

void ThroughThePlugIn(benchmark::State& state, int32_t count, int32_t size) {
    PrivateHome();
    EngineContext ctx;
    FrameSurface surface(kWidth, kHeight);
    ModuleLists lists{};
    Module* m = AppendModule(ctx, ModuleEnvironment{kWidth, kHeight, &surface, nullptr}, lists, kTypePlugIn);
    std::strcpy(m->plugin_path, "bubbles.so");
    if (BindPlugIn(m) != 1) {
        state.SkipWithError("bubbles.so does not bind");
        return;
    }
    m->controls[0].value = count;
    m->controls[1].value = size;
    m->ops.allocate(m);
    m->ops.initialize(m);
    for (auto _ : state) benchmark::DoNotOptimize(m->ops.draw(m));
    m->ops.free(m);
    FreeAllModules(lists);
}

void BuiltIn(benchmark::State& state, int32_t count, int32_t size) {
    FrameSurface surface(kWidth, kHeight);
    BubblesReference b;
    for (auto _ : state) {
        DrawBubblesReference(surface, b, kWidth, kHeight, count, size);
        benchmark::ClobberMemory();
    }
}

}  // namespace

// Count 0: the call path alone (guard, entry point, five callbacks, one drawing call), no figure.
BENCHMARK_CAPTURE(ThroughThePlugIn, call_path_only, 0, 60);
BENCHMARK_CAPTURE(ThroughThePlugIn, default_1080p, 24, 60)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuiltIn, default_1080p, 24, 60)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ThroughThePlugIn, heaviest_1080p, 200, 400)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuiltIn, heaviest_1080p, 200, 400)->Unit(benchmark::kMicrosecond);

// The Bitmap module at 1920 x 1080: loading and converting a 4000 x 3000 JPEG (through our
// import filter) and a 1920 x 1080 24-bit bitmap file, and the render thread's frames while
// loaders work: Bezier alone against Bezier with a Bitmap that loads a new JPEG after every
// picture ("Duration" 0), on real threads. The fps counters of the two give the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/image_services.h"
#include "core/module.h"
#include "modules/bitmap.h"
#include "modules/bitmap_picture.h"
#include "modules/registry.h"
#include "modules/tiling.h"
#include "platform/dib_reader.h"
#include "platform/import_filters.h"
#include "platform/registry_store.h"

using namespace mandra;

namespace {

// The folder is named by user, so pictures made once serve later runs; the shared memory name
// holds the process id, so runs side by side stay apart. The last 0 of setenv keeps a value the
// caller has already set.
std::string Folder() {
    static const std::string folder = [] {
        const std::string f = "/tmp/mandra-bench-bitmap-" + std::to_string(getuid());
        std::filesystem::create_directories(f);
        setenv("MANDRA_HOME", f.c_str(), 0);
        setenv("MANDRA_SHM", ("/mandra-bench-" + std::to_string(getpid())).c_str(), 0);
        return f;
    }();
    return folder;
}

// Found from the program's own place, not the working directory: /b/bin/bench gives
// /b/bin/../lib/libmandra-imgfilter.so.
std::string FilterLibrary() {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    return exe.substr(0, exe.find_last_of('/')) + "/../lib/libmandra-imgfilter.so";
}

RegistryStore& Store() {
    // Order matters: the store must exist before the filters are registered in it, and Folder()
    // sets the environment before either. Being static, both steps run once, even if a loader
    // thread gets here first.
    static RegistryStore store(Folder() + "/registry.reg");
    static const bool registered = RegisterImportFilters(store, FilterLibrary(), true) > 0;
    (void)registered;
    return store;
}

// The pictures, made once: a 4000 x 3000 JPEG of a noisy gradient and a 1920 x 1080 bitmap.
std::string Jpeg() {
    const std::string path = Folder() + "/big.jpg";
    // A picture already there is reused as it is, so a changed command has no effect until the
    // file is deleted. An empty path tells the caller that convert failed.
    if (!std::filesystem::exists(path)) {
        const std::string cmd = "convert -size 4000x3000 -seed 1 plasma:fractal -quality 90 " + path;
        if (std::system(cmd.c_str()) != 0) return {};
    }
    return path;
}

std::string Bmp24() {
    const std::string path = Folder() + "/hd.bmp";
    if (!std::filesystem::exists(path)) {
        // The truecolor type keeps convert from writing a palette, so there are 3 bytes a pixel:
        // 1920 x 3 = 5760 bytes a row, already a multiple of 4 and so without padding.
        const std::string cmd = "convert -size 1920x1080 -seed 2 plasma:fractal -type truecolor BMP3:" + path;
        if (std::system(cmd.c_str()) != 0) return {};
    }
    return path;
}

void LoadJpeg(benchmark::State& state) {
    const std::string file = Jpeg();
    if (file.empty()) return state.SkipWithError("convert could not make the JPEG");
    // Both pictures are made anew in each pass, so their allocation and release are part of the
    // time.
    for (auto _ : state) {
        DibPicture pic;
        IndexImage working;
        if (!ImportPicture(Store(), file, &pic, nullptr) || !MakeWorkingPicture(pic, false, working, nullptr)) {
            return state.SkipWithError("import failed");
        }
        benchmark::DoNotOptimize(working.pixels.data());
    }
}

void LoadBitmapFile(benchmark::State& state) {
    const std::string file = Bmp24();
    if (file.empty()) return state.SkipWithError("convert could not make the bitmap");
    for (auto _ : state) {
        DibPicture pic;
        IndexImage working;
        // Reads the file directly, with neither the registry store nor a filter between; the
        // conversion after it is the same as in LoadJpeg.
        if (!ReadBitmapFile(file, &pic, nullptr) || !MakeWorkingPicture(pic, false, working, nullptr)) {
            return state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(working.pixels.data());
    }
}

// One frame = Bezier's draw, then (with_bitmap) the Bitmap's, on the real clock.
void Frames(benchmark::State& state, bool with_bitmap) {
    // Calling Jpeg() first, even when no Bitmap is drawn, also sets the environment before any
    // loader thread can run.
    const std::string file = Jpeg();
    if (file.empty()) return state.SkipWithError("convert could not make the JPEG");
    ImageServices services;
    services.import_picture = [](const std::string& f, DibPicture* out) { return ImportPicture(Store(), f, out, nullptr); };
    SetImageServices(services);
    EngineContext ctx;  // the real clock: the loader runs freely beside the frames
    InstallBuiltinModules(ctx);
    ctx.random.seed(1);
    auto surface = std::make_unique<FrameSurface>(1920, 1080);
    const ModuleEnvironment env{1920, 1080, surface.get(), nullptr};
    ModuleLists lists{};
    Module* bezier = AppendModule(ctx, env, lists, kTypeBezier);
    Module* bitmap = with_bitmap ? AppendModule(ctx, env, lists, kTypeBitmap) : nullptr;
    std::vector<Module*> modules = {bezier};
    if (bitmap != nullptr) {
        // The path and controls are set before allocate and initialize, so the module starts with
        // them.
        std::snprintf(bitmap->path, sizeof bitmap->path, "%s", file.c_str());
        bitmap->controls[kSlotDuration].value = 0;
        bitmap->controls[kBitmapSlotSmoothing].value = 2;
        modules.push_back(bitmap);
    }
    for (Module* m : modules) {
        m->ops.allocate(m);
        m->ops.initialize(m);
    }
    for (auto _ : state) {
        for (Module* m : modules) benchmark::DoNotOptimize(m->ops.draw(m));
    }
    // The rate is taken over wall time because of UseRealTime: 600 frames in 3 s give 200.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Modules go first and the services last, so that no module is left that could ask for a
    // picture through an empty service.
    for (Module* m : modules) m->ops.free(m);
    FreeAllModules(lists);
    SetImageServices({});
}

}  // namespace

BENCHMARK(LoadJpeg)->Name("LoadAndConvert/jpeg_4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadBitmapFile)->Name("LoadAndConvert/bmp24_1920x1080")->Unit(benchmark::kMillisecond)->UseRealTime();
// A load can span many frames, so the long minimum time averages over frames at different stages
// of loading.
BENCHMARK_CAPTURE(Frames, bezier_alone, false)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(Frames, bezier_with_bitmap_loading, true)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

// libFuzzer target: the input's first three bytes choose the size and frame count, the rest is a
// display file, which is loaded and played on the virtual clock as `mandra render --file` does.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/context.h"
#include "core/frame_surface.h"
#include "run/run_loop.h"
#include "run/virtual_run.h"
#include "modules/registry.h"
#include "store/display_files.h"
#include "store/paths.h"
#include "store/saver_key.h"

using namespace mandra;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every run writes into a private folder and a private shared block, never the user's.
    char folder[] = "/tmp/mandra-libfuzzer-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 0;
    setenv("MANDRA_HOME", folder, 1);
    const std::string shm = "/mandra-libfuzzer-" + std::to_string(getpid());
    setenv("MANDRA_SHM", shm.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32_t width = 1 + data[0] % 64;
    const int32_t height = 1 + data[1] % 48;
    const uint32_t frames = 1 + data[2] % 12;
    constexpr const char* kName = "Fuzz";

    VirtualRunClock clock{1};
    EngineContext ctx{&clock};
    InstallBuiltinModules(ctx);
    SetCurrentContext(&ctx);
    const bool key_existed = SaverKeyExists();
    CreateSaverKey();
    MakeFolders(SavedDisplaysFolder());
    {
        std::ofstream out(DisplayFilePath(kName), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(size - 3));
    }

    FrameSurface surface(width, height);
    RunEngine engine;
    engine.ctx = &ctx;
    engine.surface = &surface;
    engine.saver_key_existed = key_existed;
    engine.adjust_options = [](GlobalOptions& o) {
        o.blank_timeout = kBlankNever;
        o.auto_run = 0;
    };
    engine.source.name = kName;
    engine.source.load = [&engine](const char* name) {
        DisplayIo io;
        io.ctx = engine.ctx;
        io.display = &engine.display;
        io.env = ModuleEnvironment{engine.surface->width(), engine.surface->height(), engine.surface,
                                   engine.palette.get()};
        io.palette_pause = &engine.state.palette_pause;
        return LoadDisplayFile(io, name) != 0;
    };
    VirtualRunSettings settings;
    settings.frames = frames;
    RunVirtual(engine, clock, settings);
    DeleteDisplayFile(kName);
    SetCurrentContext(nullptr);
    return 0;
}

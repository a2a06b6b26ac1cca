/*
 * Runs the render and palette threads against a real engine whose display holds a single probe
 * module built in memory. ThreadedRun wires the engine up, RenderThreads starts and stops it, and
 * the tests follow progress through atomic counters and flags in the run state and the surface.
 * Waiting is done by polling with a time limit, since the frames come from another thread. Plain
 * engine fields such as the palette pointer are read only after StopRender has returned.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/frame_surface.h"
#include "run/render_threads.h"
#include "run/run_loop.h"
#include "store/saver_key.h"
#include "tests/runloop_fixture.h"

using namespace mandra;
using namespace mandra::test;

namespace {

// The probe takes the place of the Star type, which is why the recorded fault names Star and the
// Preview file uses a [Star] section.
constexpr int32_t kProbeType = kTypeStar;

// A real-time engine playing one probe module given in memory.
struct ThreadedRun {
    // The engine keeps plain pointers to ctx and surface, so both must live as long as a run uses
    // them. The tests declare the ThreadedRun before the RenderThreads, so it is destroyed after
    // them.
    EngineContext ctx;
    FrameSurface surface{48, 32};
    std::shared_ptr<RunEngine> engine = std::make_shared<RunEngine>();

    explicit ThreadedRun(int32_t result = 0, int32_t blank_minutes = kBlankNever) {
        ctx.module_ops[kProbeType] = &kProbeOps;
        RunEngine& e = *engine;
        e.ctx = &ctx;
        e.surface = &surface;
        e.saver_key_existed = false;
        e.source.name = "Threads";
        // Captures this, so a ThreadedRun must stay where it was built. Capturing the shared
        // pointer instead would make the engine own itself and never be freed.
        e.source.load = [this, result, blank_minutes](const char* name) {
            RunEngine& en = *engine;
            // Clearing the lists first keeps a repeated load from adding a second probe.
            FreeAllModules(en.display.lists);
            Module* m = AppendModule(ctx, ModuleEnvironment{48, 32, &surface, en.palette.get()}, en.display.lists,
                                     kProbeType);
            // The probe reads its behaviour from its controls, so a test picks the outcome, such
            // as a throw, through the constructor.
            m->controls[kProbeResultSlot].value = result;
            m->controls[kProbeLinesSlot].value = 2;
            std::snprintf(en.display.name, sizeof en.display.name, "%s", name);
            en.options.blank_timeout = blank_minutes;
            return true;
        };
    }
};

// Polls about once a millisecond and looks once more after the last sleep. The limit counts tries,
// so on a busy machine the wait can last longer than ms.
bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(RenderThreads, StartAndStopAHundredTimes) {
    PrivateHome home;
    for (int i = 0; i < 100; ++i) {
        ThreadedRun run;
        RenderThreads threads;
        ASSERT_TRUE(threads.StartRender(run.engine));
        EXPECT_FALSE(threads.StartRender(run.engine));  // one run at a time
        if (i % 10 == 0) {
            // Now and then let it draw for a while first.
            ASSERT_TRUE(WaitFor([&] { return run.engine->state.frame_counter.load() > 2; }, 2000));
        }
        ASSERT_TRUE(threads.StopRender());
        EXPECT_FALSE(threads.rendering());
        EXPECT_EQ(run.engine->state.running.load(), 0);
        EXPECT_EQ(run.engine->palette, nullptr);  // destroyed at the end of the run
    }
}

TEST(RenderThreads, DrawsAndMovesThePalette) {
    PrivateHome home;
    ThreadedRun run;
    RenderThreads threads;
    ASSERT_TRUE(threads.StartRender(run.engine));
    ASSERT_TRUE(WaitFor([&] { return run.engine->state.frame_counter.load() > 5; }, 3000));
    // The wait below looks for any change from this value, so it does not matter how far the
    // version has already moved.
    const uint32_t version = run.surface.colour_version().load();
    ASSERT_TRUE(WaitFor([&] { return run.surface.colour_version().load() != version; }, 3000));
    EXPECT_EQ(run.engine->state.palette_started.load(), 1);
    ASSERT_TRUE(threads.StopRender());
}

// The dialog's reload of "Preview" replaces the palette settings on the render thread while the
// palette thread ticks and times its periods: the ThreadSanitizer build checks they are ordered.
// The module asks for the reload itself, on the render thread, after every frame it draws.
int32_t DrawAndAskForAReload(Module* m) {
    // The request is stored before drawing, and the probe's own result is passed on, so the run
    // goes on as with the plain probe.
    m->context->frame->request_reload_preview.store(1);
    return ProbeDraw(m);
}

TEST(RenderThreads, ReloadsWhileThePaletteRuns) {
    PrivateHome home;
    const std::string folder = home.dir() + "/displays";
    std::filesystem::create_directories(folder);
    // Written and closed before the threads start, so the first reload already finds the whole
    // file.
    std::ofstream(folder + "/Preview.MDR", std::ios::binary)
        << "[Header]\r\nMagic=1107313153\r\n[Star]\r\nUsed=1\r\n[Palette]\r\nRedEffect=6\r\n"
           "CycleRateRed=0 10 10 60 7\r\n";
    // Declared before run and threads because ctx keeps a pointer to it for as long as modules may
    // draw.
    ModuleOps reloading = kProbeOps;
    reloading.draw = DrawAndAskForAReload;
    ThreadedRun run;
    run.ctx.module_ops[kProbeType] = &reloading;
    RenderThreads threads;
    ASSERT_TRUE(threads.StartRender(run.engine));
    ASSERT_TRUE(WaitFor([&] { return run.engine->state.frame_counter.load() > 60; }, 10000));
    ASSERT_TRUE(threads.StopRender());
    // The load function of ThreadedRun sets no cycle rate, so a period of 10 shows that the
    // settings came from Preview.MDR.
    EXPECT_EQ(PalettePeriodMs(*run.engine), 10u) << "the reloaded display's cycle rate";
}

TEST(RenderThreads, SuspendedThreadsHoldStillAndStillStop) {
    PrivateHome home;
    ThreadedRun run;
    RenderThreads threads;
    RunState& st = run.engine->state;
    ASSERT_TRUE(threads.StartRender(run.engine));
    ASSERT_TRUE(WaitFor([&] { return st.frame_counter.load() > 2; }, 3000));
    st.render_suspended.store(1);
    st.palette_suspended.store(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // any frame or tick in progress ends
    const uint32_t frames = st.frame_counter.load();
    const uint32_t colours = run.surface.colour_version().load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Both counters have to stand still through the 150 ms, which covers the render thread and the
    // palette thread separately.
    EXPECT_EQ(st.frame_counter.load(), frames);
    EXPECT_EQ(run.surface.colour_version().load(), colours);
    st.render_suspended.store(0);
    EXPECT_TRUE(WaitFor([&] { return st.frame_counter.load() > frames; }, 3000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(threads.StopRender());  // the palette thread is still suspended
    // Resuming is never asked for, so the bound shows that stopping does not wait for the palette
    // thread to be released.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST(RenderThreads, BlankTimeoutZeroEndsTheRunByItself) {
    PrivateHome home;
    ThreadedRun run(0, 0);
    RenderThreads threads;
    ASSERT_TRUE(threads.StartRender(run.engine));
    EXPECT_TRUE(WaitFor([&] { return !threads.rendering(); }, 3000));
    // The timeout is met before the first frame, so the counter never leaves 0.
    EXPECT_EQ(run.engine->state.frame_counter.load(), 0u);
    // Stopping still reports success when the run has already ended by itself.
    EXPECT_TRUE(threads.StopRender());
}

TEST(RenderThreads, AFaultIsRecordedAndEndsTheRun) {
    PrivateHome home;
    // The key is made before the run, and the fault text is read back from it once the run has
    // ended.
    CreateSaverKey();
    ThreadedRun run(kProbeThrows);
    RenderThreads threads;
    ASSERT_TRUE(threads.StartRender(run.engine));
    ASSERT_TRUE(WaitFor([&] { return !threads.rendering(); }, 3000));
    EXPECT_TRUE(threads.StopRender());
    std::string text;
    ASSERT_TRUE(ReadSaverString("Exception", &text));
    EXPECT_EQ(text, "Threads.Star");  // display name and the marker: the module being drawn
    EXPECT_EQ(run.engine->state.faulted.load(), 1);
}

}  // namespace

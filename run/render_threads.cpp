/*
 * Runs a display on a render thread, which starts a palette thread of its own; both hold the
 * RunEngine by shared pointer. StopRender asks for the end through two flags, and each thread
 * reports its end through an EndSignal, because std::thread has no join with a time limit. A
 * thread that overruns the limit is detached, and its shared pointers keep what it uses alive.
 */
#include "run/render_threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/context.h"
#include "palette/palette.h"

namespace mandra {

namespace {

// Below normal: a few nice steps above the thread's own.
constexpr int kBelowNormalNiceSteps = 4;

void LowerOwnPriority() {
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // -1 is a valid nice value as well as the error result, so only errno tells them apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) setpriority(PRIO_PROCESS, tid, nice + kBelowNormalNiceSteps);
}

// A thread's end that can be waited for with a time limit.
struct EndSignal {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;

    void set() {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        changed.notify_all();
    }
    bool wait_for(uint32_t ms) {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers an end that came before the wait as well as spurious wake-ups.
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return ended; });
    }
    bool is_set() {
        std::lock_guard<std::mutex> hold(lock);
        return ended;
    }
};

// The nice value the process had before a run first changed its priority.
struct NiceBase {
    std::mutex lock;
    bool noted = false;
    int process = 0;
};

NiceBase& ProcessNiceBase() {
    static NiceBase base;
    return base;
}

}  // namespace

void SetProcessPriorityClass(int32_t priority_class) {
    NiceBase& base = ProcessNiceBase();
    std::lock_guard<std::mutex> hold(base.lock);
    // Noted once, so that repeated calls do not add up: from nice 0, low gives 10, normal gives 0
    // again and a second low still gives 10.
    if (!base.noted) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, getpid());
        base.process = errno == 0 ? nice : 0;
        base.noted = true;
    }
    const int process_nice = base.process + (priority_class == kPriorityLow ? kLowPriorityNiceSteps : 0);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return;
    // On Linux a nice value belongs to a single thread, so every task of the process is set in
    // turn. The entries "." and ".." convert to 0 and are skipped.
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0) continue;
        setpriority(PRIO_PROCESS, tid, process_nice);
    }
    closedir(tasks);
}

struct RenderThreads::Run {
    std::shared_ptr<RunEngine> engine;
    // Kept apart from the engine's running flag, because BeginRun sets that flag to 1 and would
    // wipe out an earlier request to stop.
    std::atomic<int32_t> stop{0};
    EndSignal render_end;
};

namespace {

void PaletteThread(std::shared_ptr<RunEngine> engine, std::shared_ptr<EndSignal> end) {
    pthread_setname_np(pthread_self(), "palette");  // for per-thread figures (top -H, /proc)
    RunEngine& e = *engine;
    try {
        StartPaletteColours(e);
        while (e.state.running.load(std::memory_order_relaxed)) {
            if (!e.state.palette_suspended.load(std::memory_order_relaxed)) PalettePeriod(e);
            // The period in short steps, so that the end of the run is seen within one of them.
            for (uint32_t wait = PalettePeriodMs(e); wait != 0 && e.state.running.load(std::memory_order_relaxed);) {
                const uint32_t step = wait < kSleepStepMs ? wait : kSleepStepMs;
                e.ctx->clock->sleep(step);
                wait -= step;
            }
        }
    } catch (...) {
        RecordPaletteFault(e);
        // The render thread may still be waiting for the first colours; this and the cleared
        // running flag let it go on.
        e.state.palette_started.store(1, std::memory_order_release);
    }
    end->set();
}

// Ends the palette thread within the time limit, or leaves it to end on its own.
bool EndPaletteThread(std::thread& palette, const std::shared_ptr<EndSignal>& end) {
    // The palette thread was never started, which counts as ended.
    if (!palette.joinable()) return true;
    if (end->wait_for(kThreadStopWaitMs)) {
        palette.join();
        return true;
    }
    palette.detach();
    return false;
}

void RenderThread(std::shared_ptr<RenderThreads::Run> run) {
    pthread_setname_np(pthread_self(), "render");
    RunEngine& e = *run->engine;
    RunState& st = e.state;
    std::thread palette;
    auto palette_end = std::make_shared<EndSignal>();
    bool palette_ended = true;
    try {
        BeginRun(e);
        // Catches a StopRender that came before BeginRun raised running.
        if (run->stop.load()) st.running.store(0);
        StartCompanions(e);
        SetMarker(e, "Pos2");
        // Cleared before the thread starts, or the wait below could take an earlier run's value
        // for this one.
        st.palette_started.store(0);
        palette = std::thread(PaletteThread, run->engine, palette_end);
        // Frames begin only once the palette has its first colours, or the run has ended.
        while (!st.palette_started.load(std::memory_order_acquire) && st.running.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        // After the palette thread exists, so that it keeps the normal priority.
        LowerOwnPriority();
        BeginFrames(e);
        if (run->stop.load()) st.running.store(0);
        while (st.running.load(std::memory_order_relaxed)) {
            if (st.render_suspended.load(std::memory_order_relaxed)) {
                e.ctx->clock->sleep(kSleepStepMs);
                continue;
            }
            if (RunFrame(e) != FrameOutcome::Continue) break;
        }
        CloseModules(e);
        // However the loop was left, running is 0 by now, so the palette thread is already on its
        // way out.
        palette_ended = EndPaletteThread(palette, palette_end);
        if (palette_ended) {
            EndRun(e);
        } else {
            // The palette thread still holds the palette object; it goes with the engine.
            EndFaultedRun(e);
        }
    } catch (...) {
        // Clears running before the palette thread is waited for; otherwise that wait would use up
        // its whole limit.
        RecordRenderFault(e);
        EndFaultedRun(e);
        EndPaletteThread(palette, palette_end);
    }
    // The last step: whoever waits for it takes the thread's work on the engine as done.
    run->render_end.set();
}

}  // namespace

RenderThreads::~RenderThreads() { StopRender(); }

bool RenderThreads::StartRender(std::shared_ptr<RunEngine> engine) {
    if (!engine || rendering()) return false;
    // A run that ended by itself leaves a joinable thread, and assigning over one would terminate
    // the process.
    if (thread_.joinable()) thread_.join();
    auto run = std::make_shared<Run>();
    run->engine = std::move(engine);
    try {
        thread_ = std::thread(RenderThread, run);
    } catch (...) {
        return false;
    }
    run_ = std::move(run);
    return true;
}

bool RenderThreads::StopRender() {
    if (!run_) return true;
    // Set before running is cleared: if BeginRun raises running again after that, the render
    // thread's next look at stop still ends the run.
    run_->stop.store(1);
    run_->engine->state.running.store(0);
    const bool ended = run_->render_end.wait_for(kThreadStopWaitMs);
    if (thread_.joinable()) {
        if (ended) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    // A detached thread has its own reference to the run, so dropping this one takes nothing from
    // it.
    run_.reset();
    return ended;
}

bool RenderThreads::rendering() const { return run_ && !run_->render_end.is_set(); }

}  // namespace mandra

#include "modules/bitmap.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/image_services.h"
#include "core/random.h"
#include "modules/tiling.h"
#include "modules/bitmap_picture.h"
#include "modules/family.h"
#include "platform/clock.h"
#include "platform/image_files.h"

namespace mandra {

// A first-come first-served lock: a loader waiting for the frame when the render thread leaves it
// in the draw is let in before the render thread takes it back.
class FrameLock {
public:
    void enter() {
        std::unique_lock<std::mutex> hold(m_);
        const uint64_t ticket = next_++;
        turn_.wait(hold, [&] { return serving_ == ticket; });
    }
    void leave() {
        std::lock_guard<std::mutex> hold(m_);
        ++serving_;
        turn_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable turn_;
    uint64_t next_ = 0, serving_ = 0;
};

// One loader's work and its link to the render thread. Shared by both, so that a loader which
// outlives its module's free (see StopLoader) still has everything it touches.
struct LoaderJob {
    std::string path;
    int32_t display_type = 0, force_gradient = 0, smoothing = 0, random_order = 0, file_or_screen = 0;
    int32_t width = 0, height = 0, half_width = 0, half_height = 0;
    uint32_t change_interval = 0;
    uint32_t seed = 0;
    FrameSurface* surface = nullptr;
    Clock* clock = nullptr;
    bool lock_step = false;
    std::shared_ptr<FrameLock> frame_lock;
    ImageServices services;
    AnimationCursor animation;  // the loader's until it has ended

    std::atomic<int32_t> running{1};
    std::mutex m;
    std::condition_variable changed;
    bool go = false;
    bool waiting_for_go = false;
    bool ended = false;
    bool turn = false;  // lock step: the loader may run
};

namespace {

struct BitmapState {
    Tick next_change = 0;
    uint32_t change_interval = 0;  // "Duration" x 1000 ms
    int32_t display_type = 0, force_gradient = 0, smoothing = 0, random_order = 0, file_or_screen = 0;
    int32_t half_width = 0, half_height = 0;
    AnimationCursor animation;
    bool lock_step = false;  // the engine's clock moves only when told
    std::shared_ptr<FrameLock> frame_lock;
    std::shared_ptr<LoaderJob> loader;  // the current loader, or none
    std::thread loader_thread;
};

const ControlDef kBitmapControls[] = {
    {.slot = kBitmapSlotDisplayType, .name = "Display Type", .limit_lo = 0, .limit_hi = 3, .value = 1, .animatable = 0, .store_number = 0},
    {.slot = kBitmapSlotForceGradient, .name = "Force Gradient", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 1},
    {.slot = kBitmapSlotSmoothing, .name = "Smoothing", .limit_lo = 0, .limit_hi = 10, .value = 2, .animatable = 0, .store_number = 3},
    {.slot = kBitmapSlotRandomOrder, .name = "Random Order", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 4},
    {.slot = kBitmapSlotFileOrScreen, .name = "File or Screen", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 5},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 0, .limit_hi = 1000, .value = 12, .animatable = 0, .store_number = 2},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

constexpr uint32_t kScreenWaitStepMs = 50;
std::atomic<int32_t> g_left_running{0};
constexpr int32_t kMaxSmoothing = 10;

BitmapState* StateOf(Module* m) { return static_cast<BitmapState*>(m->state); }

bool Running(const LoaderJob& j) { return j.running.load(std::memory_order_relaxed) != 0; }

// ---- The loader's side of the link ------------------------------------------------------------

// Lock step: hands the turn back to the render thread and waits for the next one, until ready().
// Otherwise waits until ready(), looking again at least every 50 ms.
template <typename Ready>
void LoaderWait(LoaderJob& j, Ready ready, bool* waiting = nullptr) {
    std::unique_lock<std::mutex> hold(j.m);
    if (waiting != nullptr) *waiting = true;
    while (!ready()) {
        if (j.lock_step) {
            j.turn = false;
            j.changed.notify_all();
            j.changed.wait(hold, [&] { return j.turn; });
        } else {
            j.changed.wait_for(hold, std::chrono::milliseconds(kScreenWaitStepMs));
        }
    }
    if (waiting != nullptr) *waiting = false;
}

void WaitForTurn(LoaderJob& j) {
    if (!j.lock_step) return;
    std::unique_lock<std::mutex> hold(j.m);
    j.changed.wait(hold, [&] { return j.turn; });
}

void MarkEnded(LoaderJob& j) {
    std::lock_guard<std::mutex> hold(j.m);
    j.ended = true;
    j.turn = false;
    j.changed.notify_all();
}

struct FrameHold {
    FrameLock& lock;
    explicit FrameHold(FrameLock& l) : lock(l) { lock.enter(); }
    ~FrameHold() { lock.leave(); }
};

// One nice step below the thread that started it (a new thread starts at its creator's nice).
void LowerLoaderPriority() {
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) setpriority(PRIO_PROCESS, tid, nice + 1);
}

bool LoadFromFile(LoaderJob& j, IndexImage& pic) {
    Random random;
    random.seed(j.seed);
    DibPicture source;
    if (!LoadImageFile(j.path, j.random_order != 0, [&] { return random.next(); }, j.animation,
                       j.services.import_picture, &source)) {
        return false;
    }
    return Running(j) && MakeWorkingPicture(source, j.force_gradient != 0, pic, &j.running);
}

bool CopyFromScreen(LoaderJob& j, IndexImage& pic) {
    const uint32_t waits = (j.change_interval / 2 + 1000) / kScreenWaitStepMs + 10;
    const Tick until = j.clock->now() + waits * kScreenWaitStepMs;
    LoaderWait(j, [&] { return !Running(j) || !TickAfter(until, j.clock->now()); });
    if (!Running(j)) return false;
    FrameHold hold(*j.frame_lock);
    if (!Running(j) || j.surface == nullptr || !pic.allocate(j.half_width, j.half_height)) return false;
    CopyFrameToGrey(*j.surface, pic);
    return true;
}

void RunLoader(LoaderJob& j) {
    WaitForTurn(j);
    IndexImage pic;
    const bool made = j.file_or_screen == 0 ? LoadFromFile(j, pic) : CopyFromScreen(j, pic);
    if (!made) return;
    for (int32_t i = 0; i < j.smoothing && Running(j); ++i) Smooth3x3(pic.pixels.data(), pic.width, pic.height, pic.stride());
    LoaderWait(j, [&] { return j.go || !Running(j); }, &j.waiting_for_go);
    FrameHold hold(*j.frame_lock);
    if (Running(j) && j.surface != nullptr) DrawWorkingPicture(*j.surface, pic, j.display_type, j.width, j.height);
}

void LoadAndConvertDIB(std::shared_ptr<LoaderJob> job) {
    LowerLoaderPriority();
    try {
        RunLoader(*job);
    } catch (...) {
        if (job->services.record_fault) {
            try {
                job->services.record_fault(kLoaderFaultName);
            } catch (...) {
            }
        }
    }
    MarkEnded(*job);
}

// ---- The render thread's side ----------------------------------------------------------------

// Lock step: lets the loader run until it waits for something the render thread gives, or ends.
// Returns false when it has not settled within limit_ms (only free gives a limit).
bool SettleLoader(LoaderJob& j, uint32_t limit_ms = 0) {
    if (!j.lock_step) return true;
    std::unique_lock<std::mutex> hold(j.m);
    if (j.ended) return true;
    j.turn = true;
    j.changed.notify_all();
    auto settled = [&] { return !j.turn; };
    if (limit_ms == 0) {
        j.changed.wait(hold, settled);
        return true;
    }
    return j.changed.wait_for(hold, std::chrono::milliseconds(limit_ms), settled);
}

bool LoaderEnded(LoaderJob& j) {
    std::lock_guard<std::mutex> hold(j.m);
    return j.ended;
}

// Real time: when the loader waits for its go, gives it and waits up to 10 ms for it to draw and
// end. True when it has ended.
bool GrantGo(LoaderJob& j) {
    std::unique_lock<std::mutex> hold(j.m);
    if (j.ended) return true;
    if (!j.waiting_for_go) return false;
    j.go = true;
    j.changed.notify_all();
    return j.changed.wait_for(hold, std::chrono::milliseconds(kLoaderGoWaitMs), [&] { return j.ended; });
}

void SetGo(LoaderJob& j, bool go) {
    std::lock_guard<std::mutex> hold(j.m);
    j.go = go;
    j.changed.notify_all();
}

// Takes back an ended loader: its thread is joined and the animation moves on where it left it.
void CollectLoader(BitmapState& st) {
    if (st.loader_thread.joinable()) st.loader_thread.join();
    if (st.loader) st.animation = st.loader->animation;
    st.loader.reset();
}

// Clears running, lets a waiting loader run to its end and waits up to 2000 ms for it. A loader
// still busy then (a long decode) is left to finish on its own: it holds its job, and with
// running clear it never touches the frame again.
void StopLoader(BitmapState& st) {
    if (!st.loader) return;
    LoaderJob& j = *st.loader;
    {
        std::lock_guard<std::mutex> hold(j.m);
        j.running.store(0, std::memory_order_relaxed);
        j.go = true;
        j.changed.notify_all();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLoaderStopWaitMs);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        SettleLoader(j, kLoaderStopWaitMs);
        std::unique_lock<std::mutex> hold(j.m);
        ended = j.changed.wait_until(hold, deadline, [&] { return j.ended || (j.lock_step && !j.turn); }) && j.ended;
    }
    if (ended) {
        CollectLoader(st);
    } else {
        if (st.loader_thread.joinable()) st.loader_thread.detach();
        st.loader.reset();
        g_left_running.fetch_add(1, std::memory_order_relaxed);
    }
}

void SetDefaultPath(Module& m) {
    if (m.path[0] != '\0') return;
    const std::string mask = DefaultPictureMask();
    std::snprintf(m.path, sizeof m.path, "%s", mask.c_str());
}

void StartLoader(Module& m, BitmapState& st, EngineContext& ctx) {
    auto job = std::make_shared<LoaderJob>();
    job->path.assign(m.path, strnlen(m.path, sizeof m.path));
    job->display_type = st.display_type;
    job->force_gradient = st.force_gradient;
    job->smoothing = st.smoothing;
    job->random_order = st.random_order;
    job->file_or_screen = st.file_or_screen;
    job->width = m.width;
    job->height = m.height;
    job->half_width = st.half_width;
    job->half_height = st.half_height;
    job->change_interval = st.change_interval;
    job->seed = ctx.now();
    job->surface = m.surface;
    job->clock = ctx.clock;
    job->lock_step = st.lock_step;
    job->frame_lock = st.frame_lock;
    job->services = GetImageServices();
    job->animation = st.animation;
    try {
        st.loader_thread = std::thread(LoadAndConvertDIB, job);
        st.loader = std::move(job);
    } catch (...) {
        st.loader.reset();  // no thread: the next change time tries again
    }
}

int32_t DefineBitmapControls(Module* m) {
    DefineControls(*m, kBitmapControls);
    return 0;
}

int32_t FreeBitmap(Module* m);

int32_t AllocateBitmap(Module* m) {
    if (m->state != nullptr) FreeBitmap(m);
    try {
        auto st = std::make_unique<BitmapState>();
        st->frame_lock = std::make_shared<FrameLock>();
        st->frame_lock->enter();
        st->half_width = (m->width + 1) >> 1;
        st->half_height = (m->height + 1) >> 1;
        const Clock* clock = ContextOf(*m).clock;
        st->lock_step = clock != nullptr && dynamic_cast<const RealClock*>(clock) == nullptr;
        m->state = st.release();
    } catch (...) {
        m->state = nullptr;
    }
    return 0;
}

// Steps 1 to 3 of initialize; with inside_draw the render thread is not holding the frame lock.
void Restart(Module* m, BitmapState& st, bool inside_draw) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    st.display_type = c[kBitmapSlotDisplayType].value;
    st.force_gradient = c[kBitmapSlotForceGradient].value;
    st.smoothing = std::clamp(c[kBitmapSlotSmoothing].value, 0, kMaxSmoothing);
    st.random_order = c[kBitmapSlotRandomOrder].value;
    st.file_or_screen = c[kBitmapSlotFileOrScreen].value;
    st.change_interval = static_cast<uint32_t>(std::clamp<int64_t>(c[kSlotDuration].value, 0, 1000000)) * 1000u;
    if (st.loader) {
        if (LoaderEnded(*st.loader)) {
            CollectLoader(st);
        } else {
            // Initialized again while a loader works: stop it as free does, with the frame open.
            if (!inside_draw) st.frame_lock->leave();
            StopLoader(st);
            if (!inside_draw) st.frame_lock->enter();
        }
    }
    SetDefaultPath(*m);
    StartLoader(*m, st, ctx);
}

int32_t InitializeBitmap(Module* m) {
    BitmapState* st = StateOf(m);
    if (st != nullptr) Restart(m, *st, false);
    return 0;
}

int32_t DrawBitmap(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    BitmapState* st = StateOf(m);
    if (st == nullptr) return 0;
    st->frame_lock->leave();
    if (st->loader) SettleLoader(*st->loader);
    if (TickAfter(ctx.now(), st->next_change)) {
        bool ended = true;
        if (st->loader && st->lock_step) {
            SetGo(*st->loader, true);
            ctx.clock->sleep(kLoaderGoWaitMs);
            SettleLoader(*st->loader);
            ended = LoaderEnded(*st->loader);
        } else if (st->loader) {
            ended = GrantGo(*st->loader);
        }
        if (ended) {
            Restart(m, *st, true);
            st->next_change = ctx.now() + st->change_interval;
        } else {
            SetGo(*st->loader, false);
        }
    }
    st->frame_lock->enter();
    return 0;
}

int32_t FreeBitmap(Module* m) {
    BitmapState* st = StateOf(m);
    if (st == nullptr) return 0;
    st->frame_lock->leave();
    StopLoader(*st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

int32_t BitmapLoadersLeftRunning() { return g_left_running.load(std::memory_order_relaxed); }

std::string DefaultPictureMask() {
    const ImageServices services = GetImageServices();
    return services.pictures_folder() + kDefaultPictureMask;
}

const ModuleOps kBitmapOps = {DefineBitmapControls, DrawBitmap, AllocateBitmap, InitializeBitmap, FreeBitmap, nullptr};

}  // namespace mandra

// The engine's process-wide state, passed explicitly. Tests build a fresh one each.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "core/module_types.h"
#include "core/random.h"
#include "sound/sound_level.h"
#include "sound/spectrum_frame.h"

namespace mandra {

struct Display;
struct ModuleOps;
class RandomHost;
struct WaveNoise;

struct EngineContext {
    Clock* clock = nullptr;
    Random random;
    // 0 normal, 1 every evaluation returns the top of the range, 2 the bottom. Set by the host.
    std::atomic<int32_t> force_extreme{0};
    GainState gain;

    // The one phase every module's draw gate moves (modules/tiling.h). Render thread only.
    float gate_phase = 50.0f;
    // The run loop's running flag, for modules that loop within one call: trail flushing stops as
    // soon as it is cleared. nullptr when no run loop watches (tests, the dialog): loops run out.
    // Atomic itself: a render thread that outlived its stop may still read it while the next
    // run's render thread sets it.
    std::atomic<const std::atomic<int32_t>*> running{nullptr};
    bool is_running() const {
        const std::atomic<int32_t>* r = running.load(std::memory_order_relaxed);
        return r == nullptr || r->load(std::memory_order_relaxed) != 0;
    }

    // Never null: a private zeroed block until the host opens the shared one.
    SpectrumFrame* frame = nullptr;

    // Entry operations of each module type; types not built give operations that do nothing.
    std::array<const ModuleOps*, kModuleTypeCount> module_ops{};

    // The running engine's services for the Random module; null outside a run.
    RandomHost* random_host = nullptr;

    // The pointer's last position on the screen (Cyclic's "Use Mouse"); one writer, the window
    // thread. Stays (0, 0) where no window reports it.
    std::atomic<int32_t> pointer_x{0};
    std::atomic<int32_t> pointer_y{0};

    // The wall-clock time of day (Effect's clock text); empty: the system's local time. Tests and
    // renders put their own in place so that their pictures do not depend on when they run.
    std::function<TimeOfDay()> time_of_day;
    TimeOfDay local_time() const { return time_of_day ? time_of_day() : SystemTimeOfDay(); }

    // The noise tables every Wave module of this engine shares (modules/wave.h); made by the
    // first Wave allocate, rebuilt by every Wave initialize.
    std::shared_ptr<WaveNoise> wave_noise;

    EngineContext();
    explicit EngineContext(Clock* c) : EngineContext() { clock = c; }
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    Tick now() const { return clock->now(); }
    int32_t rand() { return random.next(); }

private:
    std::unique_ptr<SpectrumFrame> local_frame_;
    RealClock real_clock_;
};

// Plug-in callbacks have no context parameter; this one pointer serves them.
EngineContext* CurrentContext();
void SetCurrentContext(EngineContext* ctx);

}  // namespace mandra

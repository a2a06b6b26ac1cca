// The run loop on one thread against virtual time, for rendering, tests and benchmarks.
//
// Every frame advances the clock by a fixed step on top of the sleeps the loop itself takes
// (throttle, gate pauses), and the palette's period work runs whenever the virtual time passes
// its next due time, at that time. Nothing reads the real time, so the same seed, display,
// size and frame count always give the same pictures.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "run/run_loop.h"

namespace mandra {

constexpr uint32_t kDefaultFrameMs = 16;

class VirtualRunClock final : public Clock {
public:
    explicit VirtualRunClock(Tick start = 0) : now_(start) {}
    Tick now() const override { return now_; }
    void sleep(uint32_t ms) override { advance(ms); }
    // Moves time on by ms, stopping at every due time on the way.
    void advance(uint32_t ms);
    // From now on, due(t) runs at time first and then every period it returns.
    void set_due(Tick first, std::function<uint32_t(Tick)> due);
    void clear_due();

private:
    Tick now_;
    Tick next_due_ = 0;
    std::function<uint32_t(Tick)> due_;
};

struct VirtualRunSettings {
    uint32_t frames = 1;
    uint32_t frame_ms = kDefaultFrameMs;
    // Off: the fixed step is the pace (a render's frames are exactly frame_ms apart). On: the
    // run loop's frame pace also applies, as in the saver.
    bool frame_pace = false;
    // After every frame (index from 0) and its time step; the picture is complete here.
    std::function<void(uint32_t index)> after_frame;
};

struct VirtualRunResult {
    uint32_t frames = 0;  // frames drawn
    FrameOutcome outcome = FrameOutcome::Continue;
    uint32_t palette_periods = 0;
    Tick end_time = 0;
    // A fault reached the run's fault handler: recorded as the render thread records it.
    bool faulted = false;
};

// A whole run: BeginRun, the palette started, frames, teardown. e.ctx->clock must be clock.
VirtualRunResult RunVirtual(RunEngine& e, VirtualRunClock& clock, const VirtualRunSettings& settings);

}  // namespace mandra

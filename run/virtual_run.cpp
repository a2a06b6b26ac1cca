#include "run/virtual_run.h"

#include "core/context.h"

namespace mandra {

void VirtualRunClock::advance(uint32_t ms) {
    const Tick target = now_ + ms;
    while (due_ && !TickAfter(next_due_, target)) {
        now_ = next_due_;
        const uint32_t period = due_(now_);
        next_due_ = now_ + (period == 0 ? 1 : period);
    }
    now_ = target;
}

void VirtualRunClock::set_due(Tick first, std::function<uint32_t(Tick)> due) {
    next_due_ = first;
    due_ = std::move(due);
    // A due time that is already here runs now.
    advance(0);
}

void VirtualRunClock::clear_due() { due_ = nullptr; }

namespace {

// The wall clock of a virtual run starts at noon and follows virtual time, so that a picture of
// the time of day does not depend on when it was rendered.
constexpr int32_t kVirtualStartMinute = 12 * 60;

void RunSteps(RunEngine& e, VirtualRunClock& clock, const VirtualRunSettings& settings, VirtualRunResult& result) {
    BeginRun(e);
    StartCompanions(e);
    SetMarker(e, "Pos2");
    StartPaletteColours(e);
    clock.set_due(clock.now(), [&](Tick) {
        PalettePeriod(e);
        ++result.palette_periods;
        return PalettePeriodMs(e);
    });
    BeginFrames(e);
    if (!settings.frame_pace) StartPace(e.state.pace, 0, clock.now());
    while (result.frames < settings.frames) {
        result.outcome = RunFrame(e);
        if (result.outcome != FrameOutcome::Continue) break;
        clock.advance(settings.frame_ms);
        if (settings.after_frame) settings.after_frame(result.frames);
        ++result.frames;
    }
    clock.clear_due();
    // The run has stopped before its modules close, as in the saver: a Wipe's free does not wipe.
    e.state.running.store(0, std::memory_order_relaxed);
    CloseModules(e);
    EndRun(e);
}

}  // namespace

VirtualRunResult RunVirtual(RunEngine& e, VirtualRunClock& clock, const VirtualRunSettings& settings) {
    VirtualRunResult result;
    const bool own_time_of_day = !e.ctx->time_of_day;
    if (own_time_of_day) {
        const Tick start = clock.now();
        e.ctx->time_of_day = [&clock, start] {
            const int32_t minute = static_cast<int32_t>((kVirtualStartMinute + (clock.now() - start) / 60000u) % 1440u);
            return TimeOfDay{minute / 60, minute % 60};
        };
    }
    // The same fault handler as the saver's render thread: the fault is recorded, the run ends.
    try {
        RunSteps(e, clock, settings, result);
    } catch (...) {
        clock.clear_due();
        RecordRenderFault(e);
        EndFaultedRun(e);
        result.faulted = true;
    }
    if (own_time_of_day) e.ctx->time_of_day = nullptr;
    result.end_time = clock.now();
    return result;
}

}  // namespace mandra

/*
 * Plays a run on simulated time. RunVirtual draws a frame and then advances the clock by frame_ms;
 * the clock calls the palette callback at each due time it passes.
 */
#include "engine/virtual_run.h"

namespace mandra {

void VirtualRunClock::advance(uint32_t ms) {
    const Tick target = now_ + ms;
    // now_ stands at the due time during the call: from 0, due at 40 with a period of 40,
    // advance(100) calls at 40 and 80, then ends at 100.
    while (due_ && !TickAfter(next_due_, target)) {
        now_ = next_due_;
        const uint32_t period = due_(now_);
        // A period of 0 would keep this loop at the same tick for ever.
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

VirtualRunResult RunVirtual(RunEngine& e, VirtualRunClock& clock, const VirtualRunSettings& settings) {
    VirtualRunResult result;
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
    // The callback refers to the local result, so it must not outlive this function in the
    // caller's clock.
    clock.clear_due();
    CloseModules(e);
    EndRun(e);
    result.end_time = clock.now();
    return result;
}

}  // namespace mandra

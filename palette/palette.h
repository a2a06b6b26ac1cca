// The palette engine: three independent channel generators whose ramps scroll along the 236
// animated indices and cross-fade to new ramps every few seconds.
//
// The palette is a step function. The palette thread of the saver (or the virtual clock of
// rendering and tests) calls PaletteStep(palette, now) once per "CycleRate" milliseconds; nothing
// in here reads the time or sleeps. Each tick writes the 236 colours into entries 10..245 of the
// surface's colour table and bumps its version counter.
//
// Threads: only the palette thread runs the tick, NewRamp and the events. Other threads may call
// NewRampSoon and the host operations (SetAllEffects, NewRampsNow, NegateDirections) and set
// brightness at any time; those only store single atomics that the next tick picks up.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/palette_settings.h"
#include "palette/wave_generators.h"

namespace mandra {

struct EngineContext;

enum PaletteChannelIndex : int { kRed = 0, kGreen = 1, kBlue = 2 };

using ChannelRamp = std::array<uint8_t, kAnimatedIndexCount>;

// One colour channel's generator.
struct PaletteChannel {
    ChannelRamp current{};  // the ramp shown now
    ChannelRamp old{};      // the ramp being faded from
    ChannelRamp target{};   // the ramp being faded to
    WaveTable wave{};

    int32_t wave_counter = 0;  // position along the wave
    int32_t density = 0;       // wave step per index
    int32_t offset = 0;        // random start 0..235

    int32_t ramp = 0, fade = 0, spikes = 0, blackout = 0, custom = 0;

    int32_t fading = 0;
    int32_t fade_position = 0;  // 0..255, beyond 255 the fade ends
    int32_t fade_step = 0;

    std::atomic<Tick> next_change{0};  // the tick count at which the next ramp is due
    int32_t duration = 15000;          // ms
    int32_t event_counter = 0;         // ticks since the last event
    int32_t last_envelope = 0;         // previous Ramp envelope sample
};

struct PaletteObject {
    EngineContext* ctx = nullptr;
    PaletteSettings* settings = nullptr;  // the running display's; not owned
    ColourTable* colours = nullptr;       // the surface's 256 colours; not owned
    std::atomic<uint32_t>* colour_version = nullptr;

    std::array<PaletteChannel, kPaletteChannels> channels;

    int32_t needs_update = 1;
    int32_t update_count = 0;  // ticks since the last new ramp
    // The surface recolours what is drawn when its colours change, like a hardware palette,
    // so ticks never stop recomputing. Off only to model a device without one.
    bool hardware_palette = true;

    // The saver-wide "Brightness" option in percent (0..200).
    std::atomic<int32_t> brightness{100};

    // The last 236 colours applied, 0x00RRGGBB, index n = animated index n.
    std::array<uint32_t, kAnimatedIndexCount> entries{};

    // Requests of other threads, served at the start of the next tick.
    std::atomic<int32_t> requested_effect{-1};
    std::atomic<uint32_t> requested_direction_flips{0};
};

// Seeds the generator with the tick count, resets the palette controls, clears the 236 animated
// colours to black and fills the custom palette with a random colour ramp.
std::unique_ptr<PaletteObject> CreatePaletteObject(EngineContext& ctx, PaletteSettings& settings,
                                                   ColourTable& colours, std::atomic<uint32_t>& colour_version);
void DestroyPaletteObject(std::unique_ptr<PaletteObject>& palette);

// Every palette control to its reset values and every channel's generator state cleared; the
// effects and the custom palette are kept.
void ResetPaletteControls(PaletteObject& p);

// New ramps for red, green and blue, in that order. Called once before the first tick.
void StartPalette(PaletteObject& p, Tick now);

// The building blocks of a tick, exposed for the tests and the benchmark.
void NewRamp(PaletteObject& p, int channel, Tick now);
void ComputeEntry(PaletteObject& p, int channel, int index);
void Cycle(PaletteObject& p, int channel, int32_t by);  // by > 0 scrolls towards index 0

// One tick: due ramps, cross-fades or cycling, scaling, and the colours written to the surface.
void PaletteTick(PaletteObject& p, Tick now);
// The random events (Direction reversals and wave jumps); run after every tick.
void PaletteEvents(PaletteObject& p);
// What the palette thread runs every "CycleRate" ms: PaletteTick, then PaletteEvents.
void PaletteStep(PaletteObject& p, Tick now);

// The palette tick period in ms: the red channel's "CycleRate", kept within its limits.
int32_t PaletteCycleRate(const PaletteObject& p);

// Every channel's next ramp in 500 ms (the Random module's request).
void NewRampSoon(PaletteObject& p, Tick now);

// The host's key operations.
void SetAllEffects(PaletteObject& p, int32_t effect);  // from the next tick on; 0..6, others ignored
void NewRampsNow(PaletteObject& p, Tick now);           // new ramps at the next tick
void NegateDirections(PaletteObject& p);                // the three Direction values change sign

}  // namespace mandra

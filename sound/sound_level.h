// Turns the raw figures of the shared block into 0..1 levels for the sound sources.
#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace mandra {

struct SpectrumFrame;

// Process-wide, never reset while the process lives.
struct GainState {
    float volume_high = 1e-11f;
    float volume_low = 1e11f;
    float band_high = 1e-11f;
    float band_low = 1e11f;
    Tick next_relax = 0;
};

// source 3 "Volume", 4 "Left Volume", 5 "Right Volume", 6..21 bands 0..15.
// auto_gain is the "AutoGain" option.
float SoundLevel(const SpectrumFrame& frame, GainState& gain, bool auto_gain, int source);

// Once per frame: the highest measures move 2 % towards the lowest every 4*h+50 ms; h=1000 is off.
void RelaxGain(GainState& gain, int32_t homing_rate, Tick now);

}  // namespace mandra

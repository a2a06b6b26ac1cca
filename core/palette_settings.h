// The palette part of every display: ten controls per colour channel, an effect per channel and
// the 236-entry custom palette.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/control.h"
#include "platform/draw_types.h"

namespace mandra {

constexpr int kPaletteChannels = 3;  // red, green, blue
constexpr int kPaletteControls = 10;

enum PaletteControlIndex : int {
    kPalScale = 0,       // "Brightness"
    kPalDensity = 1,     // "Color Frequency"
    kPalFadeFactor = 2,  // "Fade Frequency"
    kPalRampDecay = 3,   // "Ramp Frequency"
    kPalSeconds = 4,     // "Duration"
    kPalCycleRate = 5,   // "Cycle Rate"
    kPalEvent = 6,       // "Event Rate"
    kPalDirection = 7,   // "Direction"
    kPalMorphRate = 8,   // "Morph Rate"
    kPalIntensity = 9,   // "Intensity"
};

enum ColourEffect : int32_t {
    kEffectRamp = 0,
    kEffectFade = 1,
    kEffectSmooth = 2,
    kEffectCoarse = 3,
    kEffectBlackout = 4,
    kEffectRandom = 5,
    kEffectCustom = 6,
};
extern const char* const kColourEffectNames[7];
extern const char* const kChannelNames[kPaletteChannels];  // "Red", "Green", "Blue"

struct PaletteControlDef {
    const char* stored_name;  // "Scale"
    const char* shown_name;   // "Brightness"
    int32_t limit_lo, limit_hi;
    int32_t animatable;
    int32_t value, source, range_lo, range_hi, sense;
};
extern const std::array<PaletteControlDef, kPaletteControls> kPaletteControlDefs;

struct Rgb {
    uint8_t r, g, b;
};

struct PaletteSettings {
    Control controls[kPaletteChannels][kPaletteControls];
    int32_t effect[kPaletteChannels];
    Rgb custom[kAnimatedIndexCount];
};

// Every control to its reset values (phase 0.5). The effects and the custom palette are kept.
void ResetPaletteControls(PaletteSettings& s);

// Suffixes of the stored values of a palette control: value, range low, range high, sense, source.
extern const char* const kPaletteValueSuffixes[5];

// Whether control k is stored once for all channels ("CycleRate") rather than per channel.
bool PaletteControlSharedByChannels(int k);

// The stored value name of control k of a channel with a suffix: "RedDensity", "BlueEventSense",
// and "CycleRate", "CycleRateRangeLo" without a colour word. Empty for an index out of range.
std::string PaletteValueName(int channel, int k, const char* suffix);

}  // namespace mandra

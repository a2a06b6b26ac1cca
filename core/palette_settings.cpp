/*
 * Describes the palette controls once, in a table indexed by PaletteControlIndex, and derives from
 * it both the reset state of the three channels and the names under which values are stored.
 * Reordering its rows would change what the control indices mean.
 */
#include "core/palette_settings.h"

namespace mandra {

const char* const kColourEffectNames[7] = {"Ramp", "Fade", "Smooth", "Coarse", "Blackout", "Random", "Custom"};
const char* const kChannelNames[kPaletteChannels] = {"Red", "Green", "Blue"};

// After the two names come the limits, animatable, value, source, range and sense: Density is
// limited to 1..80, starts at 6 and has the range 1..12.
const std::array<PaletteControlDef, kPaletteControls> kPaletteControlDefs = {{
    {"Scale", "Brightness", 0, 100, 1, 100, kSourceSet, 0, 100, 7},
    {"Density", "Color Frequency", 1, 80, 1, 6, kSourceRandom, 1, 12, 7},
    {"FadeFactor", "Fade Frequency", 1, 300, 1, 14, kSourceSet, 1, 200, 7},
    {"RampDecay", "Ramp Frequency", 1, 300, 1, 14, kSourceSet, 1, 200, 7},
    {"Seconds", "Duration", 0, 300, 0, 16, kSourceSet, 10, 30, 7},
    {"CycleRate", "Cycle Rate", 10, 200, 0, 30, kSourceSet, 10, 60, 7},
    {"Event", "Event Rate", 0, 3000, 0, 1000, kSourceSet, 10, 600, 7},
    {"Direction", "Direction", -50, 50, 1, 1, kSourceSet, -3, 3, 7},
    {"MorphRate", "Morph Rate", 1, 64, 1, 9, kSourceRandom, 6, 16, 7},
    {"Intensity", "Intensity", 0, 200, 1, 100, kSourceSet, 0, 100, 7},
}};

void ResetPaletteControls(PaletteSettings& s) {
    for (int ch = 0; ch < kPaletteChannels; ++ch) {
        for (int k = 0; k < kPaletteControls; ++k) {
            const PaletteControlDef& d = kPaletteControlDefs[k];
            // DefineControl takes the range before value and source, unlike the field order of
            // PaletteControlDef.
            DefineControl(s.controls[ch][k], -1, d.shown_name, d.limit_lo, d.limit_hi, d.range_lo, d.range_hi,
                          d.value, d.source, d.sense, d.animatable);
        }
    }
}

const char* const kPaletteValueSuffixes[5] = {"", "RangeLo", "RangeHi", "Sense", "Source"};

bool PaletteControlSharedByChannels(int k) { return k == kPalCycleRate; }

std::string PaletteValueName(int channel, int k, const char* suffix) {
    // The channel is checked even for CycleRate, whose name leaves it out: channels 0 and 2 both
    // give "CycleRate", channel 3 gives an empty string.
    if (channel < 0 || channel >= kPaletteChannels || k < 0 || k >= kPaletteControls) return {};
    std::string name = PaletteControlSharedByChannels(k) ? "" : kChannelNames[channel];
    name += kPaletteControlDefs[k].stored_name;
    if (suffix) name += suffix;
    return name;
}

}  // namespace mandra

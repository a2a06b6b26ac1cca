/*
 * Draws the block's energies and bands as one line of text, putting both through the same decibel
 * scale.
 */
#include "audiotap/listen/level_meter.h"

#include <algorithm>
#include <cmath>

namespace mandra {

namespace {

constexpr float kRangeDb = 60.0f;
constexpr int kVolumeWidth = 20;
constexpr char kBandShades[] = " ._-=+*#%@";

// 0..1 on a decibel scale for a ratio of powers.
float PowerToScale(float ratio) {
    // Written as a negated comparison so that NaN also reads as silence, along with zero and
    // negative ratios.
    if (!(ratio > 0.0f)) return 0.0f;
    // A ratio of 0.001 is -30 dB and lands at 0.5; -60 dB and below give 0.
    const float db = 10.0f * std::log10(ratio);
    return std::clamp(1.0f + db / kRangeDb, 0.0f, 1.0f);
}

}  // namespace

std::string FormatLevelMeter(const SpectrumFrame& block) {
    const float full = block.full_scale_energy.load();
    // At least 1, so an unused block does not divide by zero.
    const uint32_t count = std::max<uint32_t>(block.window_count.load(), 1);
    const float energy = (block.left_energy.load() + block.right_energy.load()) / (2.0f * count);
    const float volume = full > 0.0f ? PowerToScale(energy / full) : 0.0f;
    const int filled = static_cast<int>(volume * kVolumeWidth + 0.5f);

    std::string line = "volume [";
    line.append(filled, '#');
    line.append(kVolumeWidth - filled, '.');
    line += "] bands ";
    const float band_full = block.full_scale_band.load();
    // Highest usable index: 11 bytes less the terminator and one give 9.
    const int shades = static_cast<int>(sizeof(kBandShades)) - 2;
    for (int k = 0; k < kBandCount; ++k) {
        const float magnitude = (block.left_bands[k].load() + block.right_bands[k].load()) * 0.5f;
        const float ratio = band_full > 0.0f ? magnitude / band_full : 0.0f;
        // Squared because PowerToScale expects powers and the bands hold magnitudes.
        const float scale = PowerToScale(ratio * ratio);
        line += kBandShades[static_cast<int>(scale * shades + 0.5f)];
    }
    return line;
}

}  // namespace mandra

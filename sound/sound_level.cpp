#include "sound/sound_level.h"

#include "sound/spectrum_frame.h"

namespace mandra {

float SoundLevel(const SpectrumFrame& f, GainState& g, bool auto_gain, int source) {
    const float left = f.left_energy.load();
    const float right = f.right_energy.load();
    const bool is_band = source >= 6 && source <= 21;
    const int band = source - 6;

    if (!auto_gain) {
        if (is_band) {
            const float full = f.full_scale_band.load();
            const float v = (f.right_bands[band].load() + f.left_bands[band].load()) / (2.0f * full);
            return v == v ? v : 0.0f;  // no player yet: 0 / 0
        }
        const float full = f.full_scale_energy.load();
        float v;
        if (source == 4) v = left / full;
        else if (source == 5) v = right / full;
        else v = (right + left) / (2.0f * full);
        return v == v ? v : 0.0f;
    }

    float x;
    float* high;
    float* low;
    if (is_band) {
        x = (f.right_bands[band].load() + f.left_bands[band].load()) * 0.5f;
        high = &g.band_high;
        low = &g.band_low;
    } else {
        // The window count is 1..N; a block with no analyses yet reads as one.
        const uint32_t count = f.window_count.load();
        const float n = count == 0 ? 1.0f : static_cast<float>(count);
        if (source == 4) x = left / n;
        else if (source == 5) x = right / n;
        else x = (right + left) / (2.0f * n);
        high = &g.volume_high;
        low = &g.volume_low;
    }
    if (x > *high) *high = x;
    if (x < *low) *low = x;
    const float range = *high - *low;
    const float level = x / range;
    if (!(level <= 1.0f)) return 1.0f;  // above 1, and 0 / 0 when the range is empty
    return level;
}

void RelaxGain(GainState& g, int32_t homing_rate, Tick now) {
    if (homing_rate == 1000 || !TickAfter(now, g.next_relax)) return;
    g.volume_high = (g.volume_high * 49.0f + g.volume_low) * 0.02f;
    g.band_high = (g.band_high * 49.0f + g.band_low) * 0.02f;
    g.next_relax = now + static_cast<Tick>(4 * homing_rate + 50);
}

}  // namespace mandra

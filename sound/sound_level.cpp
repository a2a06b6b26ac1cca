#include "sound/sound_level.h"

#include "sound/spectrum_frame.h"

#include <cmath>

namespace mandra {

namespace {
// The block is written by other processes: a value that is not a finite number reads as 0.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
// Levels are 0..1; anything else (a damaged block, 0 / 0 before any analysis) is clamped.
float Level(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}
}  // namespace

float SoundLevel(const SpectrumFrame& f, GainState& g, bool auto_gain, int source) {
    const float left = Finite(f.left_energy.load());
    const float right = Finite(f.right_energy.load());
    const bool is_band = source >= 6 && source <= 21;
    const int band = source - 6;

    if (!auto_gain) {
        if (is_band) {
            const float full = Finite(f.full_scale_band.load());
            return Level((Finite(f.right_bands[band].load()) + Finite(f.left_bands[band].load())) / (2.0f * full));
        }
        const float full = Finite(f.full_scale_energy.load());
        if (source == 4) return Level(left / full);
        if (source == 5) return Level(right / full);
        return Level((right + left) / (2.0f * full));
    }

    float x;
    float* high;
    float* low;
    if (is_band) {
        x = (Finite(f.right_bands[band].load()) + Finite(f.left_bands[band].load())) * 0.5f;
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

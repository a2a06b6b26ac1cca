/*
 * Fills or reworks a whole wave table in place. The spike generator overwrites parts of the wave
 * the table already holds and then smooths all of it, so the table needs a wave before that call.
 */
#include "palette/wave_generators.h"

#include "core/context.h"

namespace mandra {

void MakeTriangleTable(WaveTable& table, float step) {
    float v = 0.0f;
    for (int32_t& sample : table) {
        sample = static_cast<int32_t>(v);
        v += step;
        if (v > 16383.0f) {
            // Clamping before the turn puts the next step back inside the range; otherwise the
            // sign could flip again.
            v = 16383.0f;
            step = -step;
        } else if (v < -16383.0f) {
            v = -16383.0f;
            step = -step;
        }
    }
}

void CopySineTable(WaveTable& table) { table = SineTable(); }

void SmoothWaveTable(WaveTable& table, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 1; i < kWaveTableSize - 1; ++i) table[i] = (table[i - 1] + table[i] + table[i + 1]) / 3;
    }
}

void AddSpikes(EngineContext& ctx, WaveTable& table) {
    const int32_t count = ctx.rand() % 85 + 32;
    const int32_t passes = ctx.rand() % 48 + 48;
    for (int32_t n = 0; n < count; ++n) {
        // p is 0..1983, so spikes land within samples 31..2016, clear of both ends.
        const int32_t p = ctx.rand() % 1984;
        const int32_t sign = (ctx.rand() % 2 == 1) ? -1 : 1;
        const int32_t magnitude = sign * (ctx.rand() % 16383);
        table[p + 31] = table[p + 32] = table[p + 33] = magnitude;
    }
    SmoothWaveTable(table, passes);
}

}  // namespace mandra

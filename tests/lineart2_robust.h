// Survival runs for the line-art modules: every control at its lower limit, at its upper limit,
// or driven by "Random", on frames from full HD down to a few pixels. The draw gate stays open
// (its window is the engine's, not the module's); "Strength" is the run loop's.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "modules/tiling.h"
#include "lineart_rig.h"

namespace mandra::lineart_rig {

// UpperSingly: every control at its upper limit except the counts that multiply each other (the
// caller names them), which stay at 1; the product of all of them at once is measured by
// bench_lineart2 instead, since it takes minutes a frame for some modules.
enum class Extreme { Lower, Upper, UpperSingly, Random };

inline const char* ExtremeName(Extreme e) {
    switch (e) {
        case Extreme::Lower: return "lower limits";
        case Extreme::Upper: return "upper limits";
        case Extreme::UpperSingly: return "upper limits, counts at 1";
        default: return "all Random";
    }
}

inline void SetExtremes(Module& m, Extreme e, std::initializer_list<int> counts = {}) {
    for (int s = 0; s < kControlSlots; ++s) {
        Control& c = m.controls[s];
        if (!c.defined || s == kSlotStrength || s == kSlotDrawStart || s == kSlotDrawStop) continue;
        switch (e) {
            case Extreme::Lower: c.value = c.limit_lo, c.source = kSourceSet; break;
            case Extreme::Upper: c.value = c.limit_hi, c.source = kSourceSet; break;
            case Extreme::UpperSingly: c.value = c.limit_hi, c.source = kSourceSet; break;
            case Extreme::Random: c.source = kSourceRandom; break;
        }
    }
    if (e == Extreme::UpperSingly) {
        for (int s : counts) m.controls[s].value = 1;
    }
}

// Runs frames and checks that drawing happened only through the surface (nothing outside the
// raster can be seen, but ASan sees it) and that free leaves no state behind.
inline void Survive(int32_t type, int32_t w, int32_t h, Extreme e, int frames,
                    std::initializer_list<int> counts = {}, uint32_t seed = 5) {
    Rig run(type, w, h, seed);
    SetExtremes(*run.m, e, counts);
    run.Start();
    for (int f = 0; f < frames; ++f) {
        const int32_t result = run.Frame();
        ASSERT_TRUE(result == 0 || result == kNotDrawn) << w << "x" << h << " " << ExtremeName(e);
    }
    run.m->ops.free(run.m);
    EXPECT_EQ(run.m->state, nullptr);
}

}  // namespace mandra::lineart_rig

// Survival runs for the line-art modules: every control at its lower limit, at its upper limit,
// or driven by "Random", on frames from full HD down to a few pixels. The draw gate stays open
// (its window is the engine's, not the module's); "Strength" is the run loop's.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "modules/tiling.h"
#include "module_rig.h"

namespace mandra::module_rig {

// UpperSingly holds the counts that multiply each other (the caller names them) at 1; the product
// of all of them at once is measured by bench_lineart2 instead, since it takes minutes a frame for
// some modules.
using module_rig::Setting;
using module_rig::SettingName;

// Runs frames and checks that drawing happened only through the surface (nothing outside the
// raster can be seen, but ASan sees it) and that free leaves no state behind.
inline void Survive(int32_t type, int32_t w, int32_t h, Setting e, int frames,
                    std::initializer_list<int> counts = {}, uint32_t seed = 5) {
    Rig run(type, w, h, seed);
    module_rig::ApplySetting(*run.m, e, 0, counts, /*set_strength=*/false);
    run.Start();
    for (int f = 0; f < frames; ++f) {
        const int32_t result = run.Frame();
        ASSERT_TRUE(result == 0 || result == kNotDrawn) << w << "x" << h << " " << SettingName(e);
    }
    run.m->ops.free(run.m);
    EXPECT_EQ(run.m->state, nullptr);
}

}  // namespace mandra::module_rig

// Shared pieces of the Effect and Wipe tests: a module on its own surface (the line-art rig) with
// a picture under it for the module to transform, and the control-table check.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/surface_png.h"
#include "modules/tiling.h"
#include "module_rig.h"

namespace mandra::effect_rig {

using module_rig::ApplySetting;
using module_rig::PictureFolder;
using module_rig::Rig;
using module_rig::Setting;
using module_rig::SettingName;

// Diagonal bands of animated indices 8 pixels wide: every pixel lit, neighbouring bands differ.
inline void FillBands(FrameSurface& s) {
    for (int32_t y = 0; y < s.height(); ++y) {
        uint8_t* row = s.entries() + static_cast<size_t>(y) * s.stride();
        for (int32_t x = 0; x < s.width(); ++x) row[x] = Colour::Index(((x + y) / 8 * 13) % 236).entry;
    }
}
inline void Fill(FrameSurface& s, uint8_t entry) {
    for (int32_t y = 0; y < s.height(); ++y) {
        uint8_t* row = s.entries() + static_cast<size_t>(y) * s.stride();
        for (int32_t x = 0; x < s.width(); ++x) row[x] = entry;
    }
}

struct RobustnessCase {
    int32_t w, h;
    Setting setting;
    int frames;
};

// Every case on a fresh module: the draws return 0 or NotDrawn, the engine's re-initialize in the
// middle and the free at the end (with a last wipe) go through; AddressSanitizer sees the rest.
inline void RunRobustness(int32_t type, const RobustnessCase& c, int index) {
    SCOPED_TRACE(::testing::Message() << kModuleTypeNames[type] << " " << c.w << "x" << c.h << " "
                                      << SettingName(c.setting));
    Rig run(type, c.w, c.h, 100 + index);
    run.ctx.time_of_day = [] { return TimeOfDay{23, 59}; };
    ApplySetting(*run.m, c.setting, index);
    run.Start();
    FillBands(*run.surface);
    for (int f = 0; f < c.frames; ++f) {
        const int32_t result = run.Frame();
        ASSERT_TRUE(result == 0 || result == kNotDrawn) << result;
        if (f == c.frames / 2) run.m->ops.initialize(run.m);
    }
    run.m->ops.free(run.m);
    EXPECT_EQ(run.m->state, nullptr);
}

}  // namespace mandra::effect_rig

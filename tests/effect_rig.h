// Shared pieces of the Effect and Wipe tests: a module on its own surface (the line-art rig) with
// a picture under it for the module to transform, and the control-table check.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/surface_png.h"
#include "modules/tiling.h"
#include "lineart_rig.h"

namespace mandra::effect_rig {

using lineart_rig::PictureFolder;
using lineart_rig::Rig;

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

// One row of a control table as the module must define it.
struct ControlRow {
    int slot;
    const char* name;
    int32_t limit_lo, limit_hi, range_lo, range_hi, value, source, animatable, store;
};

inline void ExpectControlTable(int32_t type, const std::vector<ControlRow>& rows) {
    Rig run(type, 64, 48);
    std::vector<bool> listed(kControlSlots, false);
    for (const ControlRow& r : rows) {
        SCOPED_TRACE(r.name);
        const Control& c = run.m->controls[r.slot];
        listed[r.slot] = true;
        EXPECT_TRUE(c.defined);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_EQ(c.limit_lo, r.limit_lo);
        EXPECT_EQ(c.limit_hi, r.limit_hi);
        EXPECT_EQ(c.default_range_lo, r.range_lo);
        EXPECT_EQ(c.default_range_hi, r.range_hi);
        EXPECT_EQ(c.default_value, r.value);
        EXPECT_EQ(c.default_source, r.source);
        EXPECT_EQ(c.animatable, r.animatable);
        EXPECT_EQ(c.store_number, r.store);
        EXPECT_EQ(c.sense, 10);
    }
    for (int slot = 0; slot < kControlSlots; ++slot)
        if (!listed[slot]) { EXPECT_FALSE(run.m->controls[slot].defined) << "slot " << slot; }
}

inline void SavePicture(const FrameSurface& s, const std::string& name) {
    EXPECT_TRUE(WritePng(PictureFolder() + "/" + name + ".png", s)) << name;
}

}  // namespace mandra::effect_rig

namespace mandra::effect_rig {

// How a robustness run sets every control (the gate's two are left open so the module acts).
enum class Setting { Lower, Upper, UpperEveryFrame, Random, Absurd };

inline const char* SettingName(Setting s) {
    switch (s) {
        case Setting::Lower: return "lower limits";
        case Setting::Upper: return "upper limits";
        case Setting::UpperEveryFrame: return "upper limits, Duration 0";
        case Setting::Random: return "all Random";
        case Setting::Absurd: return "absurd values";
    }
    return "";
}

inline void ApplySetting(Module& m, Setting setting, int index) {
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = m.controls[slot];
        if (!c.defined || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
        switch (setting) {
            case Setting::Lower: c.value = c.limit_lo; c.source = kSourceSet; break;
            case Setting::Upper:
            case Setting::UpperEveryFrame: c.value = c.limit_hi; c.source = kSourceSet; break;
            case Setting::Random: c.source = kSourceRandom; break;
            case Setting::Absurd:
                // A damaged display: far outside the limits either way, ranges reversed.
                c.value = ((slot + index) & 1) ? c.limit_hi * 1000 + 7 : -c.limit_hi * 1000 - 7;
                c.range_lo = c.value;
                c.range_hi = -c.value;
                c.source = ((slot + index) % 3 == 0) ? kSourceRandom : kSourceSet;
                break;
        }
    }
    if (setting == Setting::UpperEveryFrame) m.controls[kSlotDuration].value = 0;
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

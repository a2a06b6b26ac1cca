// Cube and Star survive 200 frames at three sizes with their controls at their lower limits, at
// their upper limits and all random, through engine restarts, and leave nothing behind.
//
// Every count, copy and tile at its top at once is far too slow for 200 frames (the benchmark
// measures it), so the "upper" runs hold the factors that multiply the work (cubes per axis,
// stars, copies, tiles) at 3 while every other control is at its top, and the "random" runs
// draw those factors from 1..3; single frames run with everything at its top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/cube.h"
#include "modules/star.h"
#include "solid3d_rig.h"

using namespace mandra;
using solid3d_rig::Rig;

namespace {

using module_rig::Setting;
using module_rig::SettingName;

struct Size {
    int32_t w, h;
};

// The controls whose values multiply a frame's work.
std::vector<int> Multipliers(int32_t type) {
    if (type == kTypeCube) {
        return {kCubeSlotXCubes, kCubeSlotYCubes, kCubeSlotZCubes, kSlotSymmetry, kSlotXTiling, kSlotYTiling};
    }
    return {kStarSlotStars, kSlotSymmetry, kSlotXTiling, kSlotYTiling};
}

void Apply(Rig& rig, Setting setting, bool gate_open, bool full) {
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = rig.m->controls[slot];
        if (!c.defined) continue;
        if (gate_open && (slot == kSlotDrawStart || slot == kSlotDrawStop)) continue;
        switch (setting) {
            case Setting::Lower: rig.Set(slot, c.limit_lo); break;
            case Setting::Upper: rig.Set(slot, c.limit_hi); break;
            case Setting::Random:
                c.source = kSourceRandom;
                c.range_lo = c.limit_lo;
                c.range_hi = c.limit_hi;
                break;
        }
    }
    if (full) return;
    for (int slot : Multipliers(rig.m->type)) {
        Control& c = rig.m->controls[slot];
        if (setting == Setting::Upper) rig.Set(slot, std::min(c.limit_hi, 3));
        if (setting == Setting::Random) c.range_hi = std::min(c.limit_hi, 3);
    }
}

class Solid3dRobustness : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(Solid3dRobustness, TwoHundredFramesAtLimitsAndRandom) {
    const int type = GetParam();
    const Size sizes[] = {{1920, 1080}, {64, 48}, {7, 5}};
    uint32_t seed = 1;
    for (const Size& size : sizes) {
        for (Setting setting : {Setting::Lower, Setting::Upper, Setting::Random}) {
            for (bool gate_open : {false, true}) {
                const std::string what = std::string(kModuleTypeNames[type]) + " " + std::to_string(size.w) + "x" +
                                         std::to_string(size.h) + " " + SettingName(setting) + (gate_open ? " gate open" : "");
                Rig rig(type, size.w, size.h, seed++);
                Apply(rig, setting, gate_open, false);
                rig.Start();
                for (int frame = 0; frame < 200; ++frame) {
                    const int32_t result = rig.Frame();
                    ASSERT_TRUE(result == 0 || result == kNotDrawn) << what;
                    if (frame == 120) rig.m->ops.initialize(rig.m);  // the engine restarts it
                }
                // Free flushes the Cube's trail; a second allocate reuses the state.
                rig.m->ops.free(rig.m);
                EXPECT_EQ(rig.m->state, nullptr) << what;
                rig.Start();
                rig.Frames(3);
            }
        }
    }
}

// One frame with every control at its top: for Cube at all three sizes (about four seconds at
// 1920 x 1080); for Star only at the smallest, where few streaks start inside the frame (at
// 1920 x 1080 its top is hours per frame: 99 stars x 128 copies x 400 tiles of 100 filled shapes).
TEST_P(Solid3dRobustness, OneFrameWithEverythingAtItsTop) {
    const int type = GetParam();
    std::vector<Size> sizes = {{7, 5}};
    if (type == kTypeCube) sizes = {{7, 5}, {64, 48}, {1920, 1080}};
    for (const Size& size : sizes) {
        Rig rig(type, size.w, size.h);
        Apply(rig, Setting::Upper, true, true);
        rig.Start();
        EXPECT_EQ(rig.Frame(), 0) << size.w << "x" << size.h;
    }
}

// A damaged display: values and ranges far outside every limit, some ranges reversed.
TEST_P(Solid3dRobustness, AbsurdControlValues) {
    const int type = GetParam();
    const int32_t absurd[] = {INT32_MIN, -1000000, 1000000, INT32_MAX};
    const int32_t sources[] = {kSourceSet, kSourceOscillate, kSourceNoise, kSourceRandom};
    for (int variant = 0; variant < 4; ++variant) {
        for (int source : {sources[variant]}) {
            Rig rig(type, 96, 64, 77 + variant);
            for (int slot = 0; slot < kControlSlots; ++slot) {
                Control& c = rig.m->controls[slot];
                if (!c.defined || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
                c.value = absurd[(slot + variant) % 4];
                c.range_lo = absurd[(slot + variant + 1) % 4];
                c.range_hi = absurd[(slot + variant + 2) % 4];
                c.source = source;
            }
            if (type == kTypeStar) {
                // Absurdly low copies and tiles: at their tops a Star frame of huge shapes takes
                // tens of seconds, which says nothing about robustness.
                for (int slot : {kSlotSymmetry, kSlotXTiling, kSlotYTiling}) {
                    rig.m->controls[slot].value = INT32_MIN;
                    rig.m->controls[slot].range_lo = INT32_MIN;
                    rig.m->controls[slot].range_hi = -5;
                }
            }
            // Loading clamps the values into the limits; these reach the module as they are.
            rig.Start();
            const int32_t result = rig.Frame();
            ASSERT_TRUE(result == 0 || result == kNotDrawn);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, Solid3dRobustness, ::testing::Values(kTypeCube, kTypeStar),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kModuleTypeNames[info.param]);
                         });

// Every texture module survives 200 frames at three sizes with its controls at their limits or
// all random, and never draws outside its own area.
#include <gtest/gtest.h>

#include <string>

#include "module_rig.h"
#include "texture_rig.h"

using namespace mandra;
using mandra::module_rig::Setting;
using mandra::module_rig::SettingName;
using mandra::testing_rig::TextureRig;

namespace {

// Runs each texture module on a surface larger than its drawing area, with controls pushed to
// extremes, and looks for stray pixels in the margin. One test uses the controls' own limits and
// random sources, the other uses values far beyond them. Both build a fresh rig per combination,
// change the controls before start, draw many frames, then scan the margin once at the end.
struct Size {
    int32_t w, h;
};

void Apply(TextureRig& rig, Setting setting, bool gateOpen) {
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = rig.control(slot);
        if (!c.defined) continue;
        // With gateOpen these two slots keep the rig's values, so the draw gate is not pushed to a
        // limit. Without it a frame may be refused, which is why the test accepts kNotDrawn.
        if (gateOpen && (slot == 30 || slot == 31)) continue;
        switch (setting) {
            case Setting::Lower: c.value = c.limit_lo; c.source = kSourceSet; break;
            case Setting::Upper: c.value = c.limit_hi; c.source = kSourceSet; break;
            case Setting::Random: c.source = kSourceRandom; break;
        }
    }
}

// The area starts at (0, 0), so the margin lies to the right and below: a 7 x 5 area on its 16 x
// 12 surface leaves 157 pixels to check. ASSERT returns only from this helper; the caller carries
// on.
void ExpectNothingOutside(const TextureRig& rig, int32_t w, int32_t h, const std::string& what) {
    const FrameSurface& s = *rig.surface;
    for (int32_t y = 0; y < s.height(); ++y) {
        for (int32_t x = 0; x < s.width(); ++x) {
            if (x < w && y < h) continue;
            ASSERT_EQ(s.get_pixel(x, y), 0) << what << " drew at " << x << "," << y;
        }
    }
}

}  // namespace

class TextureRobustness : public ::testing::TestWithParam<int> {};

TEST_P(TextureRobustness, TwoHundredFramesAtLimitsAndRandom) {
    const int type = GetParam();
    const Size sizes[] = {{1920, 1080}, {64, 48}, {7, 5}};
    const Setting settings[] = {Setting::Lower, Setting::Upper, Setting::Random};
    uint32_t seed = 1;
    for (const Size& size : sizes) {
        for (Setting setting : settings) {
            for (bool gateOpen : {false, true}) {
                const std::string what = std::string(kModuleTypeNames[type]) + " " + std::to_string(size.w) + "x" +
                                         std::to_string(size.h) + " " + SettingName(setting) + (gateOpen ? " gate open" : "");
                // The seed runs from 1 to 18 over the 3 x 3 x 2 combinations, so reordering the
                // arrays changes which seed each one gets.
                TextureRig rig(type, size.w, size.h, seed++, size.w + 9, size.h + 7);
                Apply(rig, setting, gateOpen);
                rig.start();
                for (int frame = 0; frame < 200; ++frame) {
                    const int32_t result = rig.draw(1, 50);
                    ASSERT_TRUE(result == 0 || result == kNotDrawn) << what;
                    // Engine restarts happen too: a new texture at once, nothing left behind.
                    if (frame == 120) rig.m->ops.initialize(rig.m);
                }
                ExpectNothingOutside(rig, size.w, size.h, what);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, TextureRobustness, ::testing::Values(kTypePattern, kTypePlasma, kTypeRay, kTypeStain, kTypeWave),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest makes this part of the test name, so the type names must
                             // be unique and hold only letters, digits and underscores.
                             return std::string(kModuleTypeNames[info.param]);
                         });

// A damaged display: values and ranges far outside every limit, some ranges reversed.
TEST_P(TextureRobustness, AbsurdControlValues) {
    const int type = GetParam();
    const int32_t absurd[] = {INT32_MIN, -1000000, 1000000, INT32_MAX};
    for (int variant = 0; variant < 4; ++variant) {
        for (int source : {kSourceSet, kSourceOscillate, kSourceNoise}) {
            TextureRig rig(type, 96, 64, 77 + variant, 110, 70);
            for (int slot = 0; slot < kControlSlots; ++slot) {
                Control& c = rig.control(slot);
                if (!c.defined || slot == 30 || slot == 31) continue;
                // Three consecutive entries, wrapping at four. When slot + variant is 2 the value
                // is 1000000 and the range runs from INT32_MAX to INT32_MIN, the reversed case.
                // The four variants take each slot through every rotation.
                c.value = absurd[(slot + variant) % 4];
                c.range_lo = absurd[(slot + variant + 1) % 4];
                c.range_hi = absurd[(slot + variant + 2) % 4];
                c.source = source;
            }
            rig.start();
            for (int frame = 0; frame < 60; ++frame) {
                const int32_t result = rig.draw(1, 50);
                ASSERT_TRUE(result == 0 || result == kNotDrawn);
            }
            ExpectNothingOutside(rig, 96, 64, std::string(kModuleTypeNames[type]) + " absurd");
        }
    }
}

// Every drawing module type survives its controls at their lower limits, at their upper limits,
// all on "Random", and damaged beyond every limit, on frames from full HD down to a few pixels,
// with the gate as set and held open, engine restarts and a free in the middle of it all. It draws
// nothing outside its own area (a texture fills an area; other figures may overhang the frame,
// which clips them) and leaves no state behind.
//
// What differs between types is in one table: the controls whose values multiply a frame's work
// (held small, as a loaded display's usually are: at all of their tops together a frame takes
// minutes to hours, which bench_lineart2 and bench_solid3d report), how long the heavy runs are,
// and what a type promises beyond surviving. The families' own tests check what their pictures
// must show.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module_rig.h"
#include "modules/bezier.h"
#include "modules/cube.h"
#include "modules/cyclic.h"
#include "modules/squiggle.h"
#include "modules/star.h"
#include "modules/tiling.h"
#include "modules/vortex.h"
#include "modules/whip.h"

using namespace mandra;
using module_rig::Rig;
using module_rig::Setting;
using module_rig::SettingName;

namespace {

const module_rig::PrivateHome g_private_home;

struct RobustnessRule {
    int32_t type = 0;
    // (slot, highest value) of the controls that multiply a frame's work.
    std::vector<std::pair<int, int32_t>> work_caps = {};
    // Frames of the upper and random settings at full size, and of the upper setting at 64 x 48
    // (200 everywhere else).
    int heavy_frames = 200;
    int heavy_small_frames = 200;
    // "Random" draws from the whole limits instead of the default range.
    bool random_over_limits = false;
    // At the lower limits the module lights pixels.
    bool lights_at_lower_limits = false;
    uint32_t frame_ms = 16;
    // At the lower limits a trail of one frame is erased whole when the module is freed.
    bool erases_trail_at_free = false;
    // Fills its own area and nothing beyond it (a texture); figures of the others may overhang
    // the frame, which clips them.
    bool keeps_to_its_area = false;
};

const std::vector<std::pair<int, int32_t>> kCopiesAndTiles = {{kSlotSymmetry, 8}, {kSlotXTiling, 4}, {kSlotYTiling, 4}};
const std::vector<std::pair<int, int32_t>> kFewCopiesAndTiles = {{kSlotSymmetry, 2}, {kSlotXTiling, 2}, {kSlotYTiling, 2}};

const RobustnessRule kRules[] = {
    {.type = kTypeBezier, .work_caps = {{kBezierSlotBeziers, 4}, {kSlotSymmetry, 4}, {kSlotXTiling, 2}, {kSlotYTiling, 2}}, .heavy_frames = 6},
    {.type = kTypeCyclic, .work_caps = {{kCyclicSlotObjects, 4}, {kSlotSymmetry, 2}, {kSlotXTiling, 2}, {kSlotYTiling, 2}}, .heavy_frames = 6},
    {.type = kTypePattern, .frame_ms = 50, .keeps_to_its_area = true},
    {.type = kTypePlasma, .frame_ms = 50, .keeps_to_its_area = true},
    {.type = kTypePolygon, .work_caps = kCopiesAndTiles},
    {.type = kTypeSphere, .heavy_frames = 6, .heavy_small_frames = 30, .random_over_limits = true, .lights_at_lower_limits = true},
    {.type = kTypeStain, .frame_ms = 50, .keeps_to_its_area = true},
    {.type = kTypeStar,
     .work_caps = {{kStarSlotStars, 3}, {kSlotSymmetry, 3}, {kSlotXTiling, 3}, {kSlotYTiling, 3}},
     .random_over_limits = true},
    {.type = kTypeVortex, .work_caps = kFewCopiesAndTiles, .heavy_frames = 6},
    {.type = kTypeRay, .frame_ms = 50, .keeps_to_its_area = true},
    {.type = kTypeWhip,
     .work_caps = {{kWhipSlotWhips, 1}, {kSlotSymmetry, 2}, {kSlotXTiling, 1}, {kSlotYTiling, 2}, {kWhipSlotAngularity, 8}},
     .erases_trail_at_free = true},
    {.type = kTypeFlow, .heavy_frames = 6, .heavy_small_frames = 30, .random_over_limits = true},
    {.type = kTypeLine, .work_caps = kFewCopiesAndTiles, .erases_trail_at_free = true},
    {.type = kTypeSquiggle, .work_caps = {{kSquiggleSlotPoints, 40}, {kSlotSymmetry, 2}, {kSlotXTiling, 2}, {kSlotYTiling, 2}},
     .heavy_frames = 6},
    {.type = kTypeWave, .frame_ms = 50, .keeps_to_its_area = true},
    {.type = kTypeWander, .work_caps = kFewCopiesAndTiles},
    {.type = kTypeCube,
     .work_caps = {{kCubeSlotXCubes, 3}, {kCubeSlotYCubes, 3}, {kCubeSlotZCubes, 3}, {kSlotSymmetry, 3}, {kSlotXTiling, 3},
                   {kSlotYTiling, 3}},
     .random_over_limits = true},
    {.type = kTypeWipe, .heavy_frames = 20},
    {.type = kTypeEffect, .heavy_frames = 6},
    {.type = kTypeBitmap},  // tiles overhang the area by design; the frame clips them
};

// A texture's area is the frame less a margin on the right and at the bottom, where nothing may
// appear.
constexpr int32_t kMarginX = 9, kMarginY = 7;

struct ModuleRun : Rig {
    int32_t w, h;
    uint32_t frame_ms;
    ModuleRun(const RobustnessRule& rule, int32_t width, int32_t height, uint32_t seed)
        : Rig(rule.type, width, height, seed), w(width), h(height), frame_ms(rule.frame_ms) {
        ctx.time_of_day = [] { return TimeOfDay{23, 59}; };  // Effect's clock: the widest text
        if (!rule.keeps_to_its_area) return;
        // A larger surface under the same module area shows what leaks outside it.
        FreeAllModules(lists);
        surface = std::make_unique<FrameSurface>(width + kMarginX, height + kMarginY);
        m = AppendModule(ctx, ModuleEnvironment{width, height, surface.get(), nullptr}, lists, rule.type);
    }
    int32_t Step() {
        clock.advance(frame_ms);
        return m->ops.draw(m);
    }
    void ExpectNothingOutside(const std::string& what) const {
        if (surface->width() == w && surface->height() == h) return;
        for (int32_t y = 0; y < surface->height(); ++y) {
            for (int32_t x = 0; x < surface->width(); ++x) {
                if (x < w && y < h) continue;
                ASSERT_EQ(surface->get_pixel(x, y), 0) << what << " drew at " << x << "," << y;
            }
        }
    }
};

// The setting; with the gate "as set" its two controls take the setting too, which may close it.
void Apply(Module& m, const RobustnessRule& rule, Setting setting, bool gate_open) {
    module_rig::ApplySetting(m, setting);
    for (int slot : {kSlotDrawStart, kSlotDrawStop}) {
        Control& c = m.controls[slot];
        if (gate_open || !c.defined) continue;
        if (setting == Setting::Lower) c.value = c.limit_lo;
        if (setting == Setting::Upper) c.value = c.limit_hi;
        if (setting == Setting::Random) c.source = kSourceRandom;
    }
    if (setting != Setting::Random || !rule.random_over_limits) return;
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = m.controls[slot];
        if (!c.defined || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
        c.range_lo = c.limit_lo;
        c.range_hi = c.limit_hi;
    }
}

// The work multipliers stay at their caps (upper) or within 1..cap (random, damaged).
void CapWork(Module& m, const RobustnessRule& rule, Setting setting) {
    for (const auto& [slot, cap] : rule.work_caps) {
        Control& c = m.controls[slot];
        if (setting == Setting::Upper || setting == Setting::Absurd) c.value = cap;
        c.range_lo = std::max(c.limit_lo, 1);
        c.range_hi = cap;
    }
}

std::string Describe(int32_t type, int32_t w, int32_t h, Setting setting, bool gate_open) {
    return std::string(kModuleTypeNames[type]) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
           SettingName(setting) + (gate_open ? " gate open" : "");
}

class ModuleRobustness : public ::testing::TestWithParam<RobustnessRule> {};

}  // namespace

TEST_P(ModuleRobustness, LimitsRandomAndRestartsAtEverySize) {
    const RobustnessRule& rule = GetParam();
    const std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {64, 48}, {7, 5}};
    uint32_t seed = 1;
    for (const auto& [w, h] : sizes) {
        for (Setting setting : {Setting::Lower, Setting::Upper, Setting::Random}) {
            for (bool gate_open : {false, true}) {
                const std::string what = Describe(rule.type, w, h, setting, gate_open);
                int frames = 200;
                if (setting != Setting::Lower && w >= 1000) frames = rule.heavy_frames;
                if (setting == Setting::Upper && w == 64) frames = rule.heavy_small_frames;
                const bool keep_trail = setting == Setting::Lower && rule.erases_trail_at_free;
                ModuleRun run(rule, w, h, seed++);
                Apply(*run.m, rule, setting, gate_open);
                if (setting != Setting::Lower) CapWork(*run.m, rule, setting);
                run.Start();
                for (int f = 0; f < frames; ++f) {
                    const int32_t result = run.Step();
                    ASSERT_TRUE(result == 0 || result == kNotDrawn) << what << " frame " << f;
                    // The engine restarts modules too. (Not where the trail is checked: an engine
                    // restart leaves the old trail on the surface, which the engine clears itself.)
                    if (f == frames * 3 / 5 && !keep_trail) run.m->ops.initialize(run.m);
                }
                run.ExpectNothingOutside(what);
                ASSERT_NE(run.m->state, nullptr) << what;
                if (setting == Setting::Lower && gate_open && rule.lights_at_lower_limits) {
                    EXPECT_GT(run.Lit(), 0) << what;
                }
                run.m->ops.free(run.m);
                EXPECT_EQ(run.m->state, nullptr) << what;
                if (keep_trail) {
                    EXPECT_EQ(run.Lit(), 0) << what;
                }
                // A module freed and allocated again (the next display of a run) starts afresh.
                run.Start();
                for (int f = 0; f < 3; ++f) {
                    const int32_t result = run.Step();
                    ASSERT_TRUE(result == 0 || result == kNotDrawn) << what << " after a new allocate";
                }
            }
        }
    }
}

// A damaged display: values and ranges far outside every limit, some ranges reversed, under a
// fixed source and under per-frame ones. Loading clamps values into the limits; these reach the
// module as they are.
TEST_P(ModuleRobustness, DamagedControlValues) {
    const RobustnessRule& rule = GetParam();
    const int32_t absurd[] = {INT32_MIN, -1000000, 1000000, INT32_MAX};
    for (int variant = 0; variant < 4; ++variant) {
        for (int32_t source : {kSourceSet, kSourceOscillate, kSourceNoise, kSourceRandom}) {
            const std::string what = std::string(kModuleTypeNames[rule.type]) + " variant " + std::to_string(variant) +
                                     " source " + std::to_string(source);
            ModuleRun run(rule, 96, 64, 77 + variant);
            for (int slot = 0; slot < kControlSlots; ++slot) {
                Control& c = run.m->controls[slot];
                if (!c.defined || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
                c.value = absurd[(slot + variant) % 4];
                c.range_lo = absurd[(slot + variant + 1) % 4];
                c.range_hi = absurd[(slot + variant + 2) % 4];
                c.source = source;
            }
            CapWork(*run.m, rule, Setting::Absurd);
            run.Start();
            for (int f = 0; f < 60; ++f) {
                const int32_t result = run.Step();
                ASSERT_TRUE(result == 0 || result == kNotDrawn) << what;
            }
            run.ExpectNothingOutside(what);
            run.m->ops.free(run.m);
            EXPECT_EQ(run.m->state, nullptr) << what;
        }
    }
}

// The setting of the damaged-display runs in the rig (ApplySetting's Absurd): values a thousand
// times past the limits either way, ranges reversed, sources mixed.
TEST_P(ModuleRobustness, ValuesFarPastTheLimitsEitherWay) {
    const RobustnessRule& rule = GetParam();
    for (int index = 0; index < 3; ++index) {
        ModuleRun run(rule, 64, 48, 100 + index);
        module_rig::ApplySetting(*run.m, Setting::Absurd, index);
        CapWork(*run.m, rule, Setting::Absurd);
        run.Start();
        for (int f = 0; f < 60; ++f) {
            const int32_t result = run.Step();
            ASSERT_TRUE(result == 0 || result == kNotDrawn) << kModuleTypeNames[rule.type] << " " << index;
        }
        run.ExpectNothingOutside(kModuleTypeNames[rule.type]);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ModuleRobustness, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RobustnessRule>& info) {
                             return std::string(kModuleTypeNames[info.param.type]);
                         });

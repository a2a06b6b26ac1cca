// Whip, Wander, Line and Polygon survive 200 frames at three frame sizes with their controls at
// their lower limits, at their upper limits and all "Random", restarts included; and values no
// loaded display can hold do no harm.
//
// The work of a frame grows with the product of a few controls (whips, samples, rotated copies,
// tiles); at all of their upper limits together a frame takes minutes to hours (the benchmark
// reports it), so here those few are held at small values while every other control goes to its
// limit.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "module_rig.h"
#include "modules/line.h"
#include "modules/polygon.h"
#include "modules/wander.h"
#include "modules/whip.h"

using namespace mandra;
using module_rig::Rig;

namespace {

const module_rig::PrivateHome g_private_home;

using module_rig::Setting;
using module_rig::SettingName;

// (slot, highest value used) of the controls that multiply a frame's work (for Whip also the
// samples per whip: at the upper limits every sample stamps a hundred shapes of radius 200).
std::vector<std::pair<int, int32_t>> WorkCaps(int32_t type) {
    switch (type) {
        case kTypeWhip:
            return {{kWhipSlotWhips, 1}, {kSlotSymmetry, 2}, {kSlotXTiling, 1}, {kSlotYTiling, 2}, {kWhipSlotAngularity, 8}};
        case kTypeWander:
            return {{kSlotSymmetry, 2}, {kSlotXTiling, 2}, {kSlotYTiling, 2}};
        case kTypeLine:
            return {{kSlotSymmetry, 2}, {kSlotXTiling, 2}, {kSlotYTiling, 2}};
        default:
            return {{kSlotSymmetry, 8}, {kSlotXTiling, 4}, {kSlotYTiling, 4}};
    }
}

bool KeepsATrail(int32_t type) { return type == kTypeWhip || type == kTypeLine; }

void Apply(Rig& rig, Setting setting, bool gate_open) {
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = rig.m->controls[slot];
        if (!c.defined) continue;
        if (gate_open && (slot == kSlotDrawStart || slot == kSlotDrawStop)) continue;
        switch (setting) {
            case Setting::Lower: rig.Set(slot, c.limit_lo); break;
            case Setting::Upper: rig.Set(slot, c.limit_hi); break;
            case Setting::Random: c.source = kSourceRandom; break;
        }
    }
    if (setting == Setting::Lower) return;
    for (const auto& [slot, cap] : WorkCaps(rig.m->type)) {
        Control& c = rig.m->controls[slot];
        if (setting == Setting::Upper) c.value = cap;
        c.range_hi = cap;
    }
}

struct Size {
    int32_t w, h;
};

}  // namespace

class LineArtRobustness : public ::testing::TestWithParam<int32_t> {};

TEST_P(LineArtRobustness, TwoHundredFramesAtLimitsAndRandom) {
    const int32_t type = GetParam();
    const Size sizes[] = {{1920, 1080}, {64, 48}, {7, 5}};
    uint32_t seed = 1;
    for (const Size& size : sizes) {
        for (Setting setting : {Setting::Lower, Setting::Upper, Setting::Random}) {
            for (bool gate_open : {false, true}) {
                const std::string what = std::string(kModuleTypeNames[type]) + " " + std::to_string(size.w) + "x" +
                                         std::to_string(size.h) + " " + SettingName(setting) + (gate_open ? " gate open" : "");
                Rig rig(type, size.w, size.h, seed++);
                Apply(rig, setting, gate_open);
                rig.Start();
                for (int frame = 0; frame < 200; ++frame) {
                    const int32_t result = rig.Frame();
                    ASSERT_TRUE(result == 0 || result == kNotDrawn) << what;
                    // The engine restarts modules too; with "Duration" 1 they also restart themselves.
                    // (Not in the lower setting, whose trail is checked below: an engine restart
                    // leaves the old trail on the surface, which the engine clears itself.)
                    if (frame == 120 && setting != Setting::Lower) rig.m->ops.initialize(rig.m);
                }
                rig.m->ops.free(rig.m);
                // Trail 1 erases everything at free, across the Duration restarts before it.
                if (setting == Setting::Lower && KeepsATrail(type)) {
                    EXPECT_EQ(rig.Lit(), 0) << what;
                }
            }
        }
    }
}

// A damaged display: values and ranges far outside every limit, some ranges reversed.
TEST_P(LineArtRobustness, AbsurdControlValues) {
    const int32_t type = GetParam();
    const int32_t absurd[] = {INT32_MIN, -1000000, 1000000, INT32_MAX};
    for (int variant = 0; variant < 4; ++variant) {
        for (int32_t source : {kSourceSet, kSourceOscillate, kSourceRandom}) {
            Rig rig(type, 96, 64, 77 + variant);
            for (int slot = 0; slot < kControlSlots; ++slot) {
                Control& c = rig.m->controls[slot];
                if (!c.defined || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
                c.value = absurd[(slot + variant) % 4];
                c.range_lo = absurd[(slot + variant + 1) % 4];
                c.range_hi = absurd[(slot + variant + 2) % 4];
                c.source = source;
            }
            // The multipliers of the work stay small, as a loaded display's would (the loader
            // clamps them into their limits).
            for (const auto& [slot, cap] : WorkCaps(type)) {
                rig.Set(slot, cap);
                rig.m->controls[slot].range_lo = 1;
                rig.m->controls[slot].range_hi = cap;
            }
            rig.Start();
            for (int frame = 0; frame < 40; ++frame) {
                const int32_t result = rig.Frame();
                ASSERT_TRUE(result == 0 || result == kNotDrawn);
            }
        }
    }
}

TEST_P(LineArtRobustness, ClosedGateDrawsNothing) {
    Rig run(GetParam(), 160, 120);
    run.Set(kSlotDrawStart, 20).Set(kSlotDrawStop, 80).Start();
    run.ctx.force_extreme = 1;  // the level is 100, outside 20..80
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run.Frame(), kNotDrawn);
    EXPECT_EQ(run.Lit(), 0);
    run.ctx.force_extreme = 0;
    run.Set(kSlotDrawStart, 80).Set(kSlotDrawStop, 20);  // wrapped window: open at 100
    run.ctx.force_extreme = 1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.Frame(), 0);
    EXPECT_GT(run.Lit(), 0);
}

TEST_P(LineArtRobustness, WithoutStateOrSurfaceNothingBreaks) {
    Rig run(GetParam(), 100, 100);
    EXPECT_EQ(run.m->ops.draw(run.m), 0);  // never allocated
    EXPECT_EQ(run.m->ops.initialize(run.m), 0);
    EXPECT_EQ(run.m->ops.free(run.m), 0);
    run.m->surface = nullptr;  // a module copy run without a frame
    run.Start();
    run.Frames(10);
    run.m->ops.allocate(run.m);  // a second allocate without free reuses the state
    run.m->ops.initialize(run.m);
    run.Frames(2);
}

INSTANTIATE_TEST_SUITE_P(Types, LineArtRobustness,
                         ::testing::Values(kTypeWhip, kTypeWander, kTypeLine, kTypePolygon),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(kModuleTypeNames[info.param]);
                         });

// "Duration" restarts draw the "Random" controls again; Wander has no "Duration" and never
// restarts by itself.
TEST(LineArtRestarts, RandomControlsAreDrawnAgainAtEachRestart) {
    struct Case {
        int32_t type;
        int slot;
        bool restarts;
    } cases[] = {
        {kTypeWhip, kWhipSlotAngularity, true},
        {kTypeLine, kLineSlotColors, true},
        {kTypePolygon, kPolygonSlotVertices, true},
        {kTypeWander, kWanderSlotXSpeed, false},
    };
    for (const Case& c : cases) {
        Rig run(c.type, 160, 120);
        run.m->controls[c.slot].source = kSourceRandom;
        if (run.m->controls[kSlotDuration].defined) run.Set(kSlotDuration, 1);
        run.Start();
        std::vector<int32_t> values{run.m->controls[c.slot].value};
        for (int f = 0; f < 1000; ++f) {
            run.Frame();
            if (run.m->controls[c.slot].value != values.back()) values.push_back(run.m->controls[c.slot].value);
        }
        if (c.restarts) {
            EXPECT_GE(values.size(), 5u) << kModuleTypeNames[c.type];
        } else {
            EXPECT_EQ(values.size(), 1u) << kModuleTypeNames[c.type];
        }
    }
}

// Free flushes the trail only while the run goes on; a stopped run's surface is being discarded.
TEST(LineArtRestarts, FreeFlushesOnlyWhileTheRunGoesOn) {
    struct Case {
        int32_t type;
        int trail_slot;
    } cases[] = {{kTypeWhip, kWhipSlotTrailLength}, {kTypeLine, kLineSlotTrailLength}};
    for (const Case& c : cases) {
        for (int32_t still_running : {1, 0}) {
            Rig run(c.type, 320, 240);
            std::atomic<int32_t> running{1};
            run.ctx.running = &running;
            run.Set(c.trail_slot, 20).Start();
            run.Frames(30);
            ASSERT_GT(run.Lit(), 0);
            running = still_running;
            run.m->ops.free(run.m);
            EXPECT_EQ(run.Lit() == 0, still_running == 1) << kModuleTypeNames[c.type];
        }
    }
}

// Whip, Wander, Line and Polygon: a closed gate, a module without state or surface, restarts and
// the trail at free. (Their runs at the limits are the robustness runs of every module type.)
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

}  // namespace

class LineArtRobustness : public ::testing::TestWithParam<int32_t> {};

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

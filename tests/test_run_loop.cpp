/*
 * Checks the run loop on a virtual clock, so sleeps, pacing and timeouts can be compared to the
 * exact millisecond. The first fixture drives one engine by hand: modules are added, the display
 * is started, then frames run and the probes' call counts, the clock and the state are compared.
 * The second fixture starts from saved displays and stored values and needs each run begun, its
 * modules closed and the run ended, in that order. The remaining tests cover the pure timing and
 * range rules and whole virtual renders. Probe counters are shared between tests, so both fixtures
 * clear them first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "run/run_loop.h"
#include "run/virtual_run.h"
#include "palette/palette.h"
#include "store/display_files.h"
#include "store/saver_key.h"
#include "tests/runloop_fixture.h"

using namespace mandra;
using namespace mandra::test;

namespace {

// Probes sit in the star type's slot, so their counters are found under that type's names: "Star"
// for the first module in the list, "Star1" for the second.
constexpr int32_t kProbeType = kTypeStar;

// An engine on virtual time with probe modules, driven step by step.
class RunLoopSteps : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The context points to the clock,
    // and the engine is given pointers to the context and the surface, so the engine has to come
    // last.
    PrivateHome home;
    VirtualRunClock clock{1000};
    EngineContext ctx{&clock};
    FrameSurface surface{64, 48};
    RunEngine e;

    // The probe counters outlive a fixture. Without the clear, a test would also count the calls
    // of the tests that ran before it.
    void SetUp() override {
        Probes().clear();
        ctx.module_ops[kProbeType] = &kProbeOps;
        e.ctx = &ctx;
        e.surface = &surface;
        // With no throttle and no pace, time a frame takes comes from the modules alone, which
        // lets tests expect exactly 0 or 10 ms.
        e.options.speed = 0;
        e.state.frame_rate_option = 0;  // no frame pace: the loop as designed
    }

    // Appends a probe and returns a pointer into the display's lists, which is good until those
    // modules are freed. The upper limit is raised along with the strength, so 1000000 lies within
    // its own control's limits and the hold at 10 draws has to come from elsewhere.
    Module* Add(int32_t strength, int32_t result = 0) {
        Module* m = AppendModule(ctx, ModuleEnvironment{64, 48, &surface, nullptr}, e.display.lists, kProbeType);
        m->controls[kSlotStrength].value = strength;
        // As a module type that defines "Strength" with wider limits would.
        m->controls[kSlotStrength].limit_hi = std::max(m->controls[kSlotStrength].limit_hi, strength);
        m->controls[kProbeResultSlot].value = result;
        return m;
    }
    // Can be called again for each case: it sets the running flag that a blanked run has cleared,
    // and copies the speed option into the throttle. A test that wants another throttle than the
    // option must therefore store it after this call.
    void Start() {
        e.state.running.store(1);
        e.state.throttle.store(static_cast<uint32_t>(e.options.speed));
        StartDisplay(e, nullptr);
        BeginFrames(e);
    }
    // Runs n frames; returns the virtual ms each one took.
    std::vector<uint32_t> Frames(int n) {
        // Drawing costs no virtual time, so each figure is exactly what was slept or waited inside
        // that frame. A frame with one closed gate and no pace gives 10, a plain one 0.
        std::vector<uint32_t> took;
        for (int i = 0; i < n; ++i) {
            const Tick t0 = clock.now();
            // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
            // returns void.
            EXPECT_EQ(RunFrame(e), FrameOutcome::Continue);
            took.push_back(clock.now() - t0);
        }
        return took;
    }
    int Draws(const char* name) { return Probes()[name].draws; }
};

// The timeout is in minutes, counted from the start of the display. One minute blanks at 60001 ms
// but not at 60000, so the limit must be passed. Zero is a case of its own: it blanks although no
// time has gone by.
TEST_F(RunLoopSteps, BlankTimeout) {
    struct Case {
        int32_t minutes;
        uint32_t wait_ms;
        bool blanked;
    } cases[] = {
        {0, 0, true},          // at once, on the first pass
        {1, 60000, false},     // the deadline itself is not past
        {1, 60001, true},
        {241, 240u * 60000u * 10u, false},  // never
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        e.options.blank_timeout = c.minutes;
        Start();
        surface.pat_blt(Rect{0, 0, 64, 48}, PatRop::DstInvert);  // everything white
        clock.advance(c.wait_ms);
        // The timeout is tested before the frame is counted, so the pass that blanks leaves the
        // counter as it was. It also clears the running flag, which is why the next call reports
        // Stopped.
        const uint32_t frames_before = e.state.frame_counter.load();
        const FrameOutcome out = RunFrame(e);
        EXPECT_EQ(out == FrameOutcome::Blanked, c.blanked);
        if (c.blanked) {
            EXPECT_EQ(e.state.running.load(), 0);
            EXPECT_EQ(e.state.frame_counter.load(), frames_before);
            EXPECT_EQ(surface.get_pixel(10, 10), kEntryBlack);
            EXPECT_EQ(RunFrame(e), FrameOutcome::Stopped);
        } else {
            EXPECT_EQ(surface.get_pixel(10, 10), kEntryWhite);
        }
    }
}

// A positive strength is the number of draws per frame, so 4 over 3 frames gives 12. A negative
// one draws once in every so many frames, so -3 over 9 frames gives 3. A closed gate ends the
// repeats after the first call and costs 10 ms, so strength 4 then gives 3 draws and 30 ms.
TEST_F(RunLoopSteps, StrengthAndGate) {
    struct Case {
        int32_t strength;
        int32_t result;  // 42: the gate is closed
        int frames;
        int draws;
        uint32_t slept_ms;
    } cases[] = {
        {0, 0, 5, 5, 0},
        {1, 0, 5, 5, 0},
        {4, 0, 3, 12, 0},
        {4, kNotDrawn, 3, 3, 30},  // one call, one 10 ms sleep, next module
        {-3, 0, 9, 3, 0},          // frames 3, 6, 9
        {-3, kNotDrawn, 9, 3, 30},
        {10, 0, 1, 10, 0},
        {1000000, 0, 1, 10, 0},  // a value beyond the limits draws as 10, not a million times
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "strength " << c.strength << " result " << c.result);
        Probes().clear();
        // The old modules have to go first, or the new ones would not be "Star" and "Star1" and
        // the counts below would look at the wrong probes.
        FreeAllModules(e.display.lists);
        // Starting from 0 makes the counter run 1, 2, 3 and so on, which are the frame numbers the
        // table uses for the negative strengths.
        e.state.frame_counter.store(0);
        Add(c.strength, c.result);
        Add(1);  // the next module is still drawn
        Start();
        std::vector<uint32_t> took = Frames(c.frames);
        uint32_t slept = 0;
        for (uint32_t t : took) slept += t;
        EXPECT_EQ(Draws("Star"), c.draws);
        // The second probe is drawn exactly once a frame in every case, so neither repeats nor a
        // closed gate in the first module may end the pass over the list.
        EXPECT_EQ(Draws("Star1"), c.frames);
        EXPECT_EQ(slept, c.slept_ms);
    }
}

// The active flag holds back drawing but not initializing. A type that is switched on during the
// run therefore has modules that are ready to draw.
TEST_F(RunLoopSteps, InactiveTypesAreNotDrawnButStarted) {
    Add(1);
    e.display.lists.active[kProbeType] = 0;
    Start();
    Frames(3);
    EXPECT_EQ(Draws("Star"), 0);
    EXPECT_EQ(Probes()["Star"].initializes, 1);
}

// The counter goes up before the throttle looks at it. At speed 4 the fourth frame has counter 4
// and does not sleep; with the count taken before the step it would be 3 and would sleep.
TEST_F(RunLoopSteps, SpeedThrottle) {
    struct Case {
        uint32_t speed;
        std::vector<uint32_t> sleeping_frames;  // frame counters (of 1..32) that sleep
        uint32_t ms;
    } cases[] = {
        {0, {}, 0},
        {4, {1, 2, 3, 16, 17, 18, 19, 32}, 10},  // counter mod 16 in 0..3
        {15, {}, 10},                             // all but counter mod 16 == 15
        {16, {}, 10},
        {20, {}, 50},
        {30, {}, 150},
    };
    Add(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Each case restarts the counter so that the loop variable below equals the counter of
        // that frame, which decides whether it sleeps.
        e.state.frame_counter.store(0);
        e.options.speed = static_cast<int32_t>(c.speed);
        Start();
        const std::vector<uint32_t> took = Frames(32);
        for (uint32_t frame = 1; frame <= 32; ++frame) {
            bool sleeps;
            if (c.speed == 0) sleeps = false;
            else if (c.speed == 15) sleeps = frame % 16 != 15;
            else if (c.speed >= 16) sleeps = true;
            else sleeps = std::find(c.sleeping_frames.begin(), c.sleeping_frames.end(), frame) != c.sleeping_frames.end();
            // Frame numbers start at 1 and the vector at 0, hence the shift by one.
            EXPECT_EQ(took[frame - 1], sleeps ? c.ms : 0u) << "frame " << frame;
        }
    }
}

// The throttle is read again in each frame, so a value stored after the start works at once. The
// speed option is still 0 here, so the 50 ms can only come from the stored throttle.
TEST_F(RunLoopSteps, HostChangesTheThrottleAtRunTime) {
    Add(1);
    Start();
    e.state.throttle.store(20);
    EXPECT_EQ(Frames(1)[0], 50u);
}

// The modifier is added to the value and to both ends of the range, and each result is then held
// at the lower limit of 1. From 30 in 10 to 30, a modifier of 5 gives 35 in 15 to 35; -100 would
// give -70 in -90 to -70, so all three become 1.
TEST_F(RunLoopSteps, DurationModAndClampAtStart) {
    struct Case {
        int32_t mod;
        int32_t value, lo, hi;
    } cases[] = {
        {-100, 1, 1, 1},  // raised to the lower limit, not -70
        {0, 30, 10, 30},
        {5, 35, 15, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod);
        // The start changes the control in place. With the old module still at the head of the
        // list, the next case would begin from shifted numbers.
        FreeAllModules(e.display.lists);
        Add(1);
        e.options.duration_mod = c.mod;
        Start();
        const Control& d = e.display.lists.head[kProbeType]->controls[8];
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.range_lo, c.lo);
        EXPECT_EQ(d.range_hi, c.hi);
    }
}

// Inverting the surface first means a black pixel afterwards shows that the start cleared it. The
// sequencer module does not survive the start: its type ends up inactive and empty, and an active
// random module stands in the lists with 3 as both value and upper limit.
TEST_F(RunLoopSteps, ClearFirstAndSequenceAtDisplayStart) {
    surface.pat_blt(Rect{0, 0, 64, 48}, PatRop::DstInvert);
    e.display.clear_first = 1;
    AppendModule(ctx, ModuleEnvironment{64, 48, &surface, nullptr}, e.display.lists, kTypeSequencer);
    Start();
    EXPECT_EQ(surface.get_pixel(5, 5), kEntryBlack);
    EXPECT_EQ(e.display.lists.active[kTypeSequencer], 0);
    EXPECT_EQ(e.display.lists.head[kTypeSequencer], nullptr);
    ASSERT_NE(e.display.lists.head[kTypeRandom], nullptr);
    EXPECT_EQ(e.display.lists.active[kTypeRandom], 1);
    EXPECT_EQ(e.display.lists.head[kTypeRandom]->controls[0].value, 3);
    EXPECT_EQ(e.display.lists.head[kTypeRandom]->controls[0].limit_hi, 3);
}

// A reinitialize request is served and cleared within one frame. The star module is freed,
// allocated and initialized again, which with the start makes two allocates and two initializes.
// The random module is only initialized again and keeps what it allocated at the start.
TEST_F(RunLoopSteps, ReinitializeRequestSparesRandomsFreeAndAllocate) {
    ctx.module_ops[kTypeRandom] = &kProbeOps;
    Add(1);
    AppendModule(ctx, ModuleEnvironment{64, 48, &surface, nullptr}, e.display.lists, kTypeRandom);
    Start();
    ctx.frame->request_reinit.store(1);
    Frames(1);
    EXPECT_EQ(ctx.frame->request_reinit.load(), 0);
    EXPECT_EQ(Probes()["Star"].frees, 1);
    EXPECT_EQ(Probes()["Star"].allocates, 2);
    EXPECT_EQ(Probes()["Star"].initializes, 2);
    EXPECT_EQ(Probes()["Random"].frees, 0);
    EXPECT_EQ(Probes()["Random"].allocates, 1);
    EXPECT_EQ(Probes()["Random"].initializes, 2);
    // The marker records the last stage reached. A frame that served this request ends on "Next3",
    // where an ordinary frame ends on "Pos7".
    EXPECT_STREQ(e.state.marker, "Next3");
}

// Three stages leave their own marker: "Pos5" once the loop is ready for its first frame, "Pos7"
// after a finished frame, and "Close." with the module's name after closing. Closing is also what
// frees the modules.
TEST_F(RunLoopSteps, MarkersAndFrameCounter) {
    Add(1);
    Start();
    EXPECT_STREQ(e.state.marker, "Pos5");
    Frames(2);
    EXPECT_STREQ(e.state.marker, "Pos7");
    EXPECT_EQ(e.state.frame_counter.load(), 2u);
    CloseModules(e);
    EXPECT_STREQ(e.state.marker, "Close.Star");
    EXPECT_EQ(Probes()["Star"].frees, 1);
}

// The local screen shot flag is a level, not a request: it gives a shot in each frame while it is
// set, and the test has to clear it. Two frames with it and one with the other request make 3
// shots. The overlay hook runs in each of the 1 + 2 + 1 frames.
TEST_F(RunLoopSteps, HostRequestsReachTheirHooks) {
    int shots = 0, papers = 0, overlays = 0;
    e.hooks.screen_shot = [&] { ++shots; };
    e.hooks.wallpaper = [&] { ++papers; };
    e.hooks.update_overlay = [&] { ++overlays; };
    Add(1);
    Start();
    Frames(1);
    EXPECT_EQ(shots + papers, 0);
    e.state.local_screen_shot.store(1);
    Frames(2);
    e.state.local_screen_shot.store(0);
    ctx.frame->request_screen_shot2.store(1);
    ctx.frame->request_wallpaper.store(1);
    Frames(1);
    EXPECT_EQ(shots, 3);
    EXPECT_EQ(papers, 1);
    EXPECT_EQ(overlays, 4);
}

// A sixtieth of a second is no whole number of milliseconds, so the slots must vary in length to
// keep the rate. Fixed slots of 16 ms would give 625 frames in this time and 17 ms about 588, both
// outside the tolerance.
TEST_F(RunLoopSteps, FramePaceSixtyGivesSixHundredFramesInTenSeconds) {
    Add(1);
    e.state.frame_rate_option = 60;
    Start();
    const Tick start = clock.now();
    int frames = 0;
    while (clock.now() - start < 10000) {
        RunFrame(e);
        ++frames;
    }
    EXPECT_NEAR(frames, 600, 1);
}

TEST_F(RunLoopSteps, SlowFrameIsFollowedAtOnceNotByABurst) {
    Module* m = Add(1);
    e.state.frame_rate_option = 50;  // 20 ms slots
    Start();
    const Tick start = clock.now();
    std::vector<uint32_t> begins;
    for (int i = 0; i < 9; ++i) {
        // The sixth frame begins at 100 and naps 70 ms, past its slot's end at 120. The next one
        // begins at once, at 170, and the slots are counted from there: 190, 210. Keeping to the
        // old slots would have run several frames back to back to catch up.
        m->controls[kProbeNapSlot].value = i == 5 ? 70 : 0;
        begins.push_back(clock.now() - start);
        RunFrame(e);
    }
    EXPECT_EQ(begins, (std::vector<uint32_t>{0, 20, 40, 60, 80, 100, 170, 190, 210}));
}

// Under a pace the throttle's sleep comes on top of each frame's slot, so 32 frames take their
// 32 slots plus what the throttle slept in them (frames 1 to 32).
uint32_t ThrottleMs(uint32_t speed, int frames) {
    // Counting starts at 1 because the frame counter has already gone up when the throttle reads
    // it. Speed 1 sleeps at counters 16 and 32, so 32 frames give 20 ms; speed 15 skips only 15
    // and 31 and gives 300 ms.
    uint32_t ms = 0;
    for (int f = 1; f <= frames; ++f) ms += ThrottleSleepMs(speed, static_cast<uint32_t>(f));
    return ms;
}

TEST_F(RunLoopSteps, ThrottleComesOnTopOfThePace) {
    struct Case {
        int32_t frame_rate;
        uint32_t speed;
        // 32 slots at 60 a second are 533.3 ms, of which the clock shows 533. A rate of 0 has no
        // slots, so only the throttle's sleep is left.
        uint32_t slots_ms;  // 32 slots of the pace
    } cases[] = {
        {50, 1, 640}, {50, 15, 640}, {60, 20, 533}, {10, 20, 3200}, {0, 6, 0}, {60, 45, 533},
    };
    Add(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame_rate << " " << c.speed);
        e.state.frame_counter.store(0);
        e.state.frame_rate_option = c.frame_rate;
        e.options.speed = static_cast<int32_t>(c.speed);
        Start();
        e.state.throttle.store(c.speed);  // the keys' throttle, beyond the stored limit too
        // The wait for the end of a slot happens inside the frame call, so 32 calls contain 32
        // full slots. The case of 50 and speed 1 takes 640 + 20 = 660 ms.
        const Tick start = clock.now();
        Frames(32);
        EXPECT_EQ(clock.now() - start, c.slots_ms + ThrottleMs(c.speed, 32));
    }
}

// Every "Speed" step from 0 to 20 is slower than the one before it under the default pace.
TEST_F(RunLoopSteps, EverySpeedStepShowsUnderThePace) {
    Add(1);
    uint32_t before = 0;
    for (uint32_t speed = 0; speed <= 20; ++speed) {
        SCOPED_TRACE(speed);
        e.state.frame_counter.store(0);
        e.state.frame_rate_option = 60;
        Start();
        // Has to follow the start, which sets the throttle from the speed option, and that stays 0
        // in this test.
        e.state.throttle.store(speed);
        const Tick start = clock.now();
        // 64 frames are four full turns of the 16 frame cycle. Each step up to 16 therefore adds
        // four sleeps, or 40 ms, and each step beyond it adds 10 ms to all 64 frames.
        Frames(64);
        const uint32_t took = clock.now() - start;
        if (speed > 0) EXPECT_GT(took, before);
        before = took;
    }
}

TEST_F(RunLoopSteps, GateSleepsArePartOfAPacedFrame) {
    // A module whose gate is closed every frame sleeps 10 ms in each: paced, that is drawing time
    // within the slot; "Speed" 6 sleeps 10 ms more in 12 of these 32 frames, on top of it.
    struct Case {
        int32_t frame_rate;
        uint32_t speed;
        // The 10 ms gate sleep fits within a slot of 16.7 or 20 ms and so adds nothing there. At
        // 60 a second the first case gives 533 + 120 = 653 ms; with no pace the same sleep counts
        // in full.
        uint32_t ms_for_32_frames;
    } cases[] = {
        {60, 6, 32000 / 60 + 120},
        {50, 6, 32 * 20 + 120},
        {50, 0, 32 * 20},
        {0, 6, 32 * 10 + 12 * 10},  // unpaced: 10 ms each, 10 more in 12 frames
        {50, 20, 32 * 70},          // the 20 ms slot, then 50 ms of throttle
        {0, 20, 32 * 60},
    };
    Add(1, kNotDrawn);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame_rate << " " << c.speed);
        e.state.frame_counter.store(0);
        e.state.frame_rate_option = c.frame_rate;
        e.options.speed = static_cast<int32_t>(c.speed);
        Start();
        const Tick start = clock.now();
        Frames(32);
        EXPECT_EQ(clock.now() - start, c.ms_for_32_frames);
    }
}

// The stored option wins over the display's refresh rate, which counts only when the option is
// absent, and 240 caps both. The virtual step takes the option alone and is 1000 divided by the
// rate, cut to whole milliseconds: 30 gives 33. Both 0 and an absent option step as if the rate
// were 60.
TEST(RunLoopRules, PaceRateAndVirtualStep) {
    struct Case {
        int32_t option;
        uint32_t refresh;
        uint32_t rate;
        uint32_t step;
    } cases[] = {
        {0, 75, 0, 16},        // stored 0: no pace; a render steps 60 times a second
        {30, 75, 30, 33},
        {1, 0, 1, 1000},
        {240, 0, 240, 4},
        {1000, 0, 240, 4},     // beyond the range: the highest rate
        {-1, 0, 60, 16},       // absent, refresh unknown
        {-1, 75, 75, 16},      // absent: the display's refresh (a render has no display)
        {-1, 500, 240, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.refresh);
        EXPECT_EQ(PaceRate(c.option, c.refresh), c.rate);
        EXPECT_EQ(DefaultFrameStepMs(c.option), c.step);
    }
}

// The toggle is a request that is used up once. Two frames after a single store leave the type
// off; if the flag stayed set, the second would switch it on again and draw. It is served before
// drawing, so the frame that takes it already follows the new state.
TEST_F(RunLoopSteps, HostTogglesTheRandomType) {
    Add(1);
    ctx.module_ops[kTypeRandom] = &kProbeOps;
    AppendModule(ctx, ModuleEnvironment{64, 48, &surface, nullptr}, e.display.lists, kTypeRandom);
    Start();
    Frames(1);
    e.state.toggle_random.store(1);
    Frames(2);
    EXPECT_EQ(e.display.lists.active[kTypeRandom], 0);
    EXPECT_EQ(Draws("Random"), 1);  // frozen from the toggle on
    e.state.toggle_random.store(1);
    Frames(1);
    EXPECT_EQ(Draws("Random"), 2);
}

TEST(RunLoopRules, FpsFigureAndItsOneWrite) {
    FpsCounter fps;
    ResetFps(fps, 5000);
    EXPECT_FALSE(UpdateFps(fps, 5000));  // no time has passed: no figure yet
    EXPECT_EQ(fps.fps, 0u);
    int writes = 0;
    // 40 seconds of updates, 10 ms apart, which is 100 a second. The return value tells the caller
    // to write the figure and is true for just one of these calls.
    for (Tick t = 5010; t <= 45000; t += 10) writes += UpdateFps(fps, t) ? 1 : 0;
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(fps.fps, 100u);
    FpsCounter wrap;
    ResetFps(wrap, 0xFFFFFF00u);
    UpdateFps(wrap, 0xFFFFFF00u);
    // The third step passes the end of the 32-bit range: 0xFFFFFF00 + 300 is 44. Unsigned
    // subtraction still gives 300 ms elapsed, so ten updates over one second come out as 10.
    for (int i = 0; i < 10; ++i) UpdateFps(wrap, 0xFFFFFF00u + 100u * (i + 1));  // across the tick wrap
    EXPECT_EQ(wrap.fps, 10u);
}

// From 1 to 15 the sleep is 10 ms when the counter modulo 16 is below the speed. From 16 on it is
// 10 ms times speed less 15 in every frame, so 31 gives 160 and 1000 gives 9850. The largest speed
// would overflow 32 bits, and the result stays at the maximum and does not wrap round to a shorter
// sleep.
TEST(RunLoopRules, ThrottleTable) {
    EXPECT_EQ(ThrottleSleepMs(4, 16), 10u);
    EXPECT_EQ(ThrottleSleepMs(4, 19), 10u);
    EXPECT_EQ(ThrottleSleepMs(4, 20), 0u);
    EXPECT_EQ(ThrottleSleepMs(1, 0), 10u);
    EXPECT_EQ(ThrottleSleepMs(1, 1), 0u);
    EXPECT_EQ(ThrottleSleepMs(20, 7), 50u);
    EXPECT_EQ(ThrottleSleepMs(0, 0), 0u);
    EXPECT_EQ(ThrottleSleepMs(31, 0), 160u);  // the keys go past the stored limit of 30
    EXPECT_EQ(ThrottleSleepMs(1000, 0), 9850u);
    EXPECT_EQ(ThrottleSleepMs(0xFFFFFFFFu, 0), 0xFFFFFFFFu);
}

// Values outside the range move to the nearest end, except the blank timeout: -1 becomes 241,
// which means never, and not 0, which would blank the screen at once.
TEST(RunLoopRules, DamagedOptionsAreHeldInRange) {
    struct Case {
        int32_t blank, mod, speed, brightness;
        int32_t want_blank, want_mod, want_speed, want_brightness;
    } cases[] = {
        {0, -100, 0, 0, 0, -100, 0, 0},
        {241, 100, 30, 200, 241, 100, 30, 200},
        {-1, INT32_MIN, -5, -1, 241, -100, 0, 0},
        {242, INT32_MAX, 31, 100000, 241, 100, 30, 200},
    };
    for (const Case& c : cases) {
        GlobalOptions o;
        o.blank_timeout = c.blank;
        o.duration_mod = c.mod;
        o.speed = c.speed;
        o.brightness = c.brightness;
        KeepOptionsInRange(o);
        EXPECT_EQ(o.blank_timeout, c.want_blank);
        EXPECT_EQ(o.duration_mod, c.want_mod);
        EXPECT_EQ(o.speed, c.want_speed);
        EXPECT_EQ(o.brightness, c.want_brightness);
    }
}

// Runs the whole loop against the store of a private user folder.
class RunLoopStore : public ::testing::Test {
protected:
    PrivateHome home;
    VirtualRunClock clock{1000};
    EngineContext ctx{&clock};
    FrameSurface surface{64, 48};

    void SetUp() override {
        Probes().clear();
        ctx.module_ops[kProbeType] = &kProbeOps;
    }
    // The engine only borrows the fixture's context and surface. It is made anew for each run
    // because some tests play several runs in a row, and each must read the store afresh.
    std::unique_ptr<RunEngine> Engine(bool key_existed) {
        auto e = std::make_unique<RunEngine>();
        e->ctx = &ctx;
        e->surface = &surface;
        e->saver_key_existed = key_existed;
        return e;
    }
    // The result points to the display passed in, so that display must outlive it.
    DisplayIo Io(Display& d) {
        DisplayIo io;
        io.ctx = &ctx;
        io.display = &d;
        io.env = ModuleEnvironment{64, 48, &surface, nullptr};
        return io;
    }
    // Saves a display of one probe module.
    void SaveProbe(const char* name, int32_t lines_source = kSourceSet) {
        Display d;
        // A display built by hand gets its palette controls reset before it is saved, so the file
        // holds defined palette values beside the module.
        ResetPaletteControls(d.palette);
        Module* m = AppendModule(ctx, ModuleEnvironment{64, 48, &surface, nullptr}, d.lists, kProbeType);
        m->controls[kProbeLinesSlot].source = lines_source;
        DisplayIo io = Io(d);
        std::string n = name;
        ASSERT_EQ(SaveDisplay(io, n), 1);
        FreeAllModules(d.lists);
    }
    static int CountFiles() { return CountDisplayFiles(); }
};

// Without a key the run fills the store itself: 17 displays marked "[D]" and the sound settings
// make 18. It then plays the sound settings display with the random type active, at speed 6.
TEST_F(RunLoopStore, FirstRunWithoutASaverKeyMakesTheDefaultsAndPlaysRandom) {
    ASSERT_FALSE(SaverKeyExists());
    auto e = Engine(false);
    e->presets_folder = [] { return std::string(); };  // a program without presets
    BeginRun(*e);
    EXPECT_EQ(CountFiles(), 18);  // "[D] Bezier" .. "[D] Cube" and "[R] Saved Sound Settings"
    EXPECT_TRUE(DisplayFileExists("[D] Bezier"));
    EXPECT_TRUE(DisplayFileExists("[D] Cube"));
    EXPECT_FALSE(DisplayFileExists("[D] Wipe"));
    EXPECT_TRUE(DisplayFileExists(kSoundSettingsDisplay));
    EXPECT_EQ(e->display.lists.active[kTypeRandom], 1);
    ASSERT_NE(e->display.lists.head[kTypeRandom], nullptr);
    EXPECT_EQ(e->options.speed, 6);
    EXPECT_STREQ(e->display.name, kSoundSettingsDisplay);
    CloseModules(*e);
    EndRun(*e);
}

TEST_F(RunLoopStore, ActiveDisplayOrItsFallback) {
    CreateSaverKey();
    SaveProbe("Mine");
    SaveProbe(kSoundSettingsDisplay);
    struct Case {
        const char* active;
        const char* played;
    } cases[] = {{"Mine", "Mine"}, {"Missing", kSoundSettingsDisplay}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        // A name with no file falls back to the sound settings display, and that name is written
        // back. After either case the stored name is the one being played.
        WriteSaverString("Active", c.active);
        auto e = Engine(true);
        BeginRun(*e);
        EXPECT_STREQ(e->display.name, c.played);
        ASSERT_NE(e->display.lists.head[kProbeType], nullptr);
        std::string active;
        ASSERT_TRUE(ReadSaverString("Active", &active));
        EXPECT_EQ(active, c.played);
        EXPECT_EQ(CountFiles(), 2);  // a folder with displays gets no defaults
        CloseModules(*e);
        EndRun(*e);
    }
}

TEST_F(RunLoopStore, OptionsAndSoundFallbackAtLoad) {
    CreateSaverKey();
    SaveProbe("Loud", kSourceVolume);
    WriteSaverString("Active", "Loud");
    // The two values are stored in different forms, one as four bytes and one as a number, and the
    // run has to take both.
    const int32_t blank = 7, speed = 0;
    WriteSaverValue("BlankTimeout", kRegBytes, &blank, 4);
    WriteSaverValue("Speed", kRegNumber, &speed, 4);
    auto e = Engine(true);
    BeginRun(*e);
    EXPECT_EQ(e->options.blank_timeout, 7);
    EXPECT_EQ(e->state.throttle.load(), 0u);  // a stored 0 is used as 0
    // No sound arrives: the volume source plays as "Oscillate" for this run only.
    EXPECT_EQ(e->display.lists.head[kProbeType]->controls[kProbeLinesSlot].source, kSourceOscillate);
    CloseModules(*e);
    EndRun(*e);
}

TEST_F(RunLoopStore, FrameRateAbsentFollowsTheDisplayStoredZeroIsNoPace) {
    CreateSaverKey();
    SaveProbe("Mine");
    WriteSaverString("Active", "Mine");
    struct Case {
        int32_t stored;  // -1: absent
        uint32_t rate;
    } cases[] = {{-1, 75}, {0, 0}, {30, 30}};
    for (const Case& c : cases) {
        if (c.stored < 0) {
            // Null data of length 0 leaves the value absent, which is a different case from a
            // stored 0: absent follows the display's 75, while 0 turns the pace off.
            WriteSaverValue("FrameRate", kRegBytes, nullptr, 0);
        } else {
            WriteSaverValue("FrameRate", kRegBytes, &c.stored, 4);
        }
        auto e = Engine(true);
        e->hooks.display_refresh_rate = [] { return 75u; };
        BeginRun(*e);
        BeginFrames(*e);
        EXPECT_EQ(e->state.pace.rate, c.rate) << c.stored;
        CloseModules(*e);
        EndRun(*e);
    }
}

TEST_F(RunLoopStore, ReloadRequestPlaysPreview) {
    CreateSaverKey();
    SaveProbe("Mine");
    WriteSaverString("Active", "Mine");
    auto e = Engine(true);
    BeginRun(*e);
    BeginFrames(*e);
    Display d;
    ResetPaletteControls(d.palette);
    AppendModule(ctx, ModuleEnvironment{64, 48, &surface, nullptr}, d.lists, kProbeType);
    // The preview gets a second module because the display in play has only one. "Star1" can then
    // only come from the preview, and its counts are not mixed with the first run's "Star".
    AppendModule(ctx, ModuleEnvironment{64, 48, &surface, nullptr}, d.lists, kProbeType);
    DisplayIo io = Io(d);
    std::string preview = kPreviewDisplay;
    SaveDisplayFile(io, preview, SavedDisplaysFolder());
    FreeAllModules(d.lists);
    ctx.frame->request_reload_preview.store(1);
    // The reload is served at the start of the frame and not after it: this one call loads the
    // preview, initializes its modules and draws each of them once.
    EXPECT_EQ(RunFrame(*e), FrameOutcome::Continue);
    EXPECT_EQ(ctx.frame->request_reload_preview.load(), 0);
    EXPECT_STREQ(e->display.name, kPreviewDisplay);
    ASSERT_NE(e->display.lists.head[kProbeType], nullptr);
    EXPECT_NE(e->display.lists.head[kProbeType]->next, nullptr);
    EXPECT_EQ(Probes()["Star1"].initializes, 1);
    EXPECT_EQ(Probes()["Star1"].draws, 1);
    CloseModules(*e);
    EndRun(*e);
}

TEST_F(RunLoopStore, CaptureFreezesSourcesAndKeepsActive) {
    CreateSaverKey();
    SaveProbe("Mine", kSourceOscillate);
    WriteSaverString("Active", "Mine");
    auto e = Engine(true);
    BeginRun(*e);
    BeginFrames(*e);
    // A capture can be asked for by the request flag, served in the next frame, or by the direct
    // call below. Both take the next free number, so the second does not overwrite "Capture #0".
    ctx.frame->request_capture.store(1);
    RunFrame(*e);
    EXPECT_EQ(ctx.frame->request_capture.load(), 0);
    EXPECT_TRUE(DisplayFileExists("Capture #0"));
    EXPECT_EQ(Capture(*e), "Capture #1");
    std::string active;
    ReadSaverString("Active", &active);
    EXPECT_EQ(active, "Mine");
    // The running display keeps its live source.
    EXPECT_EQ(e->display.lists.head[kProbeType]->controls[kProbeLinesSlot].source, kSourceOscillate);

    Display d;
    DisplayIo io = Io(d);
    ASSERT_EQ(LoadDisplayFile(io, "Capture #1"), 1);
    ASSERT_NE(d.lists.head[kProbeType], nullptr);
    // The saved copy has every source frozen to a set value, although the same control still
    // oscillates in the running display. Only defined slots are compared.
    for (const Control& c : d.lists.head[kProbeType]->controls) {
        if (c.defined) {
            EXPECT_EQ(c.source, kSourceSet) << c.name;
        }
    }
    FreeAllModules(d.lists);
    CloseModules(*e);
    EndRun(*e);
}

TEST_F(RunLoopStore, FpsIsWrittenOnceAfterTwentySeconds) {
    CreateSaverKey();
    const int32_t no_pace = 0;
    // Pace and throttle both have to be off. The 20 ms added by hand are then the whole length of
    // a frame, and 1000 / 20 gives the expected 50.
    WriteSaverValue("FrameRate", kRegBytes, &no_pace, 4);
    SaveProbe("Mine");
    WriteSaverString("Active", "Mine");
    auto e = Engine(true);
    BeginRun(*e);
    e->state.throttle.store(0);
    BeginFrames(*e);
    int32_t fps = 0;
    while (clock.now() - e->state.fps.start <= kFpsWriteAfterMs) {
        EXPECT_FALSE(ReadSaverInt("FPS", &fps));
        RunFrame(*e);
        clock.advance(20);
    }
    RunFrame(*e);
    ASSERT_TRUE(ReadSaverInt("FPS", &fps));
    EXPECT_EQ(fps, 50);
    // The value is removed so that a second write would show. Another 200 frames, 4 seconds of
    // virtual time, must leave it absent.
    WriteSaverValue("FPS", kRegNumber, nullptr, 0);
    for (int i = 0; i < 200; ++i) {
        RunFrame(*e);
        clock.advance(20);
    }
    EXPECT_FALSE(ReadSaverInt("FPS", &fps));
    CloseModules(*e);
    EndRun(*e);
}

// The player starts only if the window reaches the bottom of the screen and no sound is arriving
// yet. The priority depends on the sound alone: 0x20 when it arrives, 0x40 when not.
TEST_F(RunLoopStore, CompanionPlayerUnderAutoRun) {
    CreateSaverKey();
    SaveProbe("Mine");
    WriteSaverString("Active", "Mine");
    const int32_t one = 1;
    WriteSaverValue("AutoRun", kRegBytes, &one, 4);
    struct Case {
        bool at_bottom, sound;
        bool started;
        int32_t priority;
    } cases[] = {{true, false, true, 0x40}, {false, false, false, 0x40}, {true, true, false, 0x20}};
    for (const Case& c : cases) {
        auto e = Engine(true);
        int starts = 0;
        int32_t priority = -1;
        e->hooks.window_reaches_screen_bottom = [&] { return c.at_bottom; };
        e->hooks.start_player = [&] { return ++starts, true; };
        e->hooks.set_process_priority = [&](int32_t p) { priority = p; };
        // A close request left from before must be cleared when a player is started, or it would
        // still stand for the new one.
        ctx.frame->request_player_close.store(1);
        ctx.frame->sound_arriving.store(c.sound ? 1 : 0);
        BeginRun(*e);
        StartCompanions(*e);
        EXPECT_EQ(starts, c.started ? 1 : 0);
        EXPECT_EQ(priority, c.priority);
        if (c.started) {
            EXPECT_EQ(ctx.frame->request_player_close.load(), 0);
        }
        CloseModules(*e);
        // Reset so that a 1 seen after the end can only have been set there. The run asks the
        // player to close only if it started it.
        ctx.frame->request_player_close.store(0);
        EndRun(*e);
        EXPECT_EQ(ctx.frame->request_player_close.load(), c.started ? 1 : 0);
    }
}

// Whole runs on the virtual clock.
std::vector<uint8_t> RenderProbe(uint32_t seed, uint32_t frames, VirtualRunResult* result = nullptr) {
    PrivateHome home;
    // The seed is the clock's first tick. Home, engine and surface are made anew in each call, so
    // two renders of equal length differ in the seed alone.
    VirtualRunClock clock{seed};
    EngineContext ctx{&clock};
    ctx.module_ops[kProbeType] = &kProbeOps;
    FrameSurface surface{80, 60};
    RunEngine e;
    e.ctx = &ctx;
    e.surface = &surface;
    e.saver_key_existed = false;
    e.source.name = "probe";
    // Replaces loading from the store. It frees what was loaded before it, so a repeated call
    // would not pile up modules, and it uses the engine's palette, which has to exist when the
    // load is called.
    e.source.load = [&](const char* name) {
        FreeAllModules(e.display.lists);
        Module* m = AppendModule(ctx, ModuleEnvironment{80, 60, &surface, e.palette.get()}, e.display.lists, kProbeType);
        m->controls[kProbeLinesSlot].value = 3;
        std::snprintf(e.display.name, sizeof e.display.name, "%s", name);
        return true;
    };
    std::vector<uint8_t> picture;
    VirtualRunSettings settings;
    settings.frames = frames;
    settings.after_frame = [&](uint32_t i) {
        // The index starts at 0, so the last of 40 frames is 39. Only that one is copied.
        if (i + 1 != frames) return;
        picture.assign(surface.entries(), surface.entries() + surface.stride() * surface.height());
        // The colour table is added behind the entries, three low bytes for each colour. Two
        // renders with the same entries but other palette colours thus still compare as different.
        for (uint32_t c : surface.colours()) {
            for (int k = 0; k < 3; ++k) picture.push_back(static_cast<uint8_t>(c >> (8 * k)));
        }
    };
    VirtualRunResult r = RunVirtual(e, clock, settings);
    EXPECT_EQ(r.frames, frames);
    if (result) *result = r;
    return picture;
}

TEST(VirtualRun, SameSeedSamePictureOtherSeedOther) {
    const std::vector<uint8_t> a = RenderProbe(7, 40);
    const std::vector<uint8_t> b = RenderProbe(7, 40);
    const std::vector<uint8_t> c = RenderProbe(8, 40);
    // Two empty pictures would be equal, so a render that produced nothing has to fail before the
    // comparison.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(VirtualRun, PalettePeriodsFollowVirtualTime) {
    VirtualRunResult r;
    RenderProbe(1, 100, &r);
    // 16 ms a frame plus the default throttle's sleeps; "Cycle Rate" 30: one at the start, then every 30 ms.
    const uint32_t elapsed = r.end_time - 1;
    EXPECT_GT(elapsed, 1600u);
    EXPECT_EQ(r.palette_periods, elapsed / 30u + 1u);
}

TEST(VirtualRun, HostPaletteKeysAreServedByThePaletteSide) {
    PrivateHome home;
    VirtualRunClock clock{50};
    EngineContext ctx{&clock};
    FrameSurface surface{16, 16};
    RunEngine e;
    e.ctx = &ctx;
    e.surface = &surface;
    e.saver_key_existed = false;
    e.source.name = "keys";
    e.source.load = [](const char*) { return true; };
    VirtualRunSettings settings;
    settings.frames = 200;
    // Starts at -1 so that a run which never reaches its last frame fails the test and is not
    // mistaken for zero channels.
    int blackout_channels = -1;
    settings.after_frame = [&](uint32_t i) {
        if (i == 20) {
            // The effect is stored before the request for new ramps, so it is already there when
            // the ramps are made. The values checked at the end, -1 and 0, are the idle states of
            // the two requests.
            e.state.palette_effect_request.store(kEffectBlackout);
            e.state.palette_new_ramps_request.store(1);
        }
        if (i == 199) {
            blackout_channels = 0;
            for (const PaletteChannel& ch : e.palette->channels) blackout_channels += ch.blackout;
        }
    };
    RunVirtual(e, clock, settings);
    EXPECT_EQ(blackout_channels, 3);  // new ramps were made at once, all with the effect asked for
    EXPECT_EQ(e.state.palette_effect_request.load(), -1);
    EXPECT_EQ(e.state.palette_new_ramps_request.load(), 0);
}

TEST(VirtualRun, ClockStopsAtEveryDueTime) {
    VirtualRunClock clock{100};
    std::vector<Tick> seen;
    // The callback gets the time it was due and returns the delay to its next call. Advancing from
    // 100 to 170 stops at 100, 130 and 160, and the sleep to 195 stops at 190. The callbacks take
    // no time of their own, so the clock ends at 100 + 70 + 25.
    clock.set_due(100, [&](Tick t) {
        seen.push_back(t);
        return 30u;
    });
    clock.advance(70);
    clock.sleep(25);
    EXPECT_EQ(seen, (std::vector<Tick>{100, 130, 160, 190}));
    EXPECT_EQ(clock.now(), 195u);
}

}  // namespace

// The Wipe module: its steps, pacing, tiling and stopping, watched through the clock it sleeps on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "effect_rig.h"
#include "modules/random_host.h"
#include "run/run_loop.h"
#include "run/virtual_run.h"
#include "modules/random.h"
#include "modules/wipe.h"

using namespace mandra;
using effect_rig::FillBands;
using effect_rig::Rig;
using module_rig::SavePicture;

namespace {

WipeView ViewOf(Rig& r) { return r.View(InspectWipe); }

int CountBlack(const FrameSurface& s, int32_t x0 = 0, int32_t x1 = INT32_MAX) {
    int n = 0;
    x1 = std::min(x1, s.width());
    for (int32_t y = 0; y < s.height(); ++y) {
        const uint8_t* row = s.entries() + static_cast<size_t>(y) * s.stride();
        n += static_cast<int>(std::count(row + x0, row + x1, kEntryBlack));
    }
    return n;
}

// A Wipe with fixed settings over a banded picture. Every step that sleeps is seen by the clock's
// listener, which records the frame's black share at that moment (Speed 32 and up sleep on every
// step, so each step is seen).
struct WipeRun {
    Rig rig;
    std::vector<int> black_at_step;  // black pixels after each seen step
    std::function<void(int step)> on_step;

    WipeRun(int32_t w, int32_t h, int32_t type, int32_t xs, int32_t ys, int32_t x_tiling = 1, int32_t y_tiling = 1,
            int32_t tile_type = 0, int32_t speed = 32)
        : rig(kTypeWipe, w, h) {
        rig.Set(kWipeSlotType, type).Set(kWipeSlotXStep, xs).Set(kWipeSlotYStep, ys).Set(kWipeSlotSpeed, speed);
        rig.Set(kSlotXTiling, x_tiling).Set(kSlotYTiling, y_tiling).Set(kSlotTileType, tile_type);
        rig.Set(kSlotDuration, 0);
        rig.Start();
        FillBands(*rig.surface);
    }
    ~WipeRun() { rig.clock.set_listener(nullptr); }
    // One frame: its time step, then the draw with every step of the wipe seen.
    int32_t Frame() {
        rig.clock.set_listener(nullptr);
        rig.clock.advance(16);
        rig.clock.set_listener([this](Tick) {
            black_at_step.push_back(CountBlack(*rig.surface));
            if (on_step) on_step(static_cast<int>(black_at_step.size()));
        });
        const int32_t result = rig.m->ops.draw(rig.m);
        rig.clock.set_listener(nullptr);
        return result;
    }
    int pixels() const { return rig.surface->width() * rig.surface->height(); }
};

TEST(WipeModule, ControlTable) {
    module_rig::ExpectControlTable(kTypeWipe, {
        {0, "Type", 0, 3, 0, 0, 0, kSourceRandom, 0, 3},
        {1, "X Step", 1, 100, 8, 0, 1, kSourceRandom, 1, 10},
        {2, "Y Step", 1, 100, 8, 0, 2, kSourceRandom, 1, 10},
        {3, "Speed", 1, 64, 6, 0, 3, kSourceSet, 1, 64},
        {8, "Duration", 0, 1000, 20, 0, 8, kSourceSet, 0, 1000},
        {9, "Strength", -10, 10, 1, 0, 9, kSourceSet, -10, 10},
        {10, "X Tiling", 1, 20, 4, 0, 10, kSourceRandom, 3, 8},
        {11, "Y Tiling", 1, 20, 4, 0, 11, kSourceRandom, 3, 8},
        {12, "Tile Type", 0, 3, 0, 0, 12, kSourceSet, 0, 3},
        {30, "Draw Start", 0, 100, 0, 0, -1, kSourceSet, 0, 100},
        {31, "Draw Stop", 0, 100, 100, 0, -1, kSourceSet, 0, 100},
    });
}

TEST(WipeModule, PauseForEachStep) {
    struct Case {
        int32_t speed;
        uint32_t counter, want_ms;
    } cases[] = {
        {64, 0, 340}, {64, 31, 340}, {32, 5, 20}, {40, 100, 100},
        {1, 0, 10},   {1, 1, 0},     {1, 31, 0},  {1, 32, 10},
        {6, 5, 10},   {6, 6, 0},     {6, 37, 10}, {31, 30, 10}, {31, 31, 0},
        {0, 0, 0},    {0, 7, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(WipePauseMs(c.speed, c.counter), c.want_ms) << c.speed << "/" << c.counter;
}

TEST(WipeModule, PacingCountsOnAcrossWipesAndSpeedZeroNeitherSleepsNorCounts) {
    struct Case {
        int32_t speed;
        int steps;
        uint32_t want_ms;
        uint32_t want_counter;
    } cases[] = {{1, 40, 20, 40}, {6, 64, 120, 64}, {64, 3, 1020, 3}, {0, 50, 0, 0}};
    for (const Case& c : cases) {
        Rig run(kTypeWipe, 64, 48);
        run.Set(kWipeSlotSpeed, c.speed).Start();
        ASSERT_EQ(ViewOf(run).speed, c.speed);  // 0 lies below the limits and is kept
        const Tick start = run.clock.now();
        for (int i = 0; i < c.steps; ++i) ASSERT_TRUE(PaceWipe(run.m));
        EXPECT_EQ(run.clock.now() - start, c.want_ms) << c.speed;
        EXPECT_EQ(ViewOf(run).pace_counter, c.want_counter) << c.speed;
    }
}

TEST(WipeModule, EveryTypeBlackensTheWholeFrameStepByStepAndThenClears) {
    struct Case {
        int32_t type, xs, ys, x_tiling, y_tiling, tile_type;
        int min_steps;
        // The left sweep stops before x reaches 0 and the block grid holds only whole cells:
        // both leave a margin of less than a step to the final clear (the black pen takes one more
        // pixel on the right and bottom of every block).
        int32_t margin;
    } cases[] = {
        {kWipeSweepRight, 8, 8, 1, 1, 0, 40, 0},  {kWipeSweepLeft, 8, 8, 1, 1, 0, 40, 6 * 200},
        {kWipeDiagonal, 8, 8, 1, 1, 0, 40, 0},    {kWipeBlocks, 8, 8, 1, 1, 0, 20, 320 * 200 - 316 * 196},
        {kWipeSweepRight, 3, 1, 4, 3, 0, 100, 0}, {kWipeSweepLeft, 10, 1, 3, 5, 3, 30, 2 * 200},
        {kWipeDiagonal, 2, 7, 8, 8, 0, 100, 0},   {kWipeDiagonal, 10, 1, 3, 3, 3, 30, 0},
        {kWipeBlocks, 20, 16, 3, 3, 0, 20, -1},   {kWipeBlocks, 100, 100, 20, 20, 3, 1, -1},
        {kWipeSweepRight, 100, 100, 1, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " steps " << c.xs << "/" << c.ys << " tiling "
                                          << c.x_tiling << "x" << c.y_tiling << " tile type " << c.tile_type);
        WipeRun run(320, 200, c.type, c.xs, c.ys, c.x_tiling, c.y_tiling, c.tile_type);
        run.Frame();
        const std::vector<int>& seen = run.black_at_step;
        ASSERT_GE(static_cast<int>(seen.size()), c.min_steps);
        // Black only grows, every step paints some, the last step leaves the frame black.
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
        EXPECT_LT(seen.front(), run.pixels() / 2);
        if (c.margin >= 0) { EXPECT_EQ(seen.back(), run.pixels() - c.margin); }
        EXPECT_GT(seen.back(), run.pixels() * 4 / 5);
        EXPECT_EQ(CountBlack(*run.rig.surface), run.pixels());
    }
}

// Upright rectangles are painted as boxes: pixel for pixel what the black polygon gives, in plain
// and mirrored tiles, shrunk to a line or a point, and far off the frame.
TEST(WipeModule, RectangleStepsPaintWhatTheBlackPolygonPaints) {
    Random random;
    random.seed(5);
    for (int i = 0; i < 400; ++i) {
        const int32_t tiling_x = 1 + random.next() % 20, tiling_y = 1 + random.next() % 20;
        const int32_t tile_type = random.next() % 4;
        const int32_t x0 = random.next() % 400 - 40, y0 = random.next() % 300 - 40;
        const int32_t x1 = x0 + random.next() % 60 - (i % 7 == 0 ? 30 : 0), y1 = y0 + random.next() % 40;
        const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        const TileGrid grid = MakeTileGrid(326, 206, tiling_x, tiling_y, tile_type);
        FrameSurface boxes(320, 200), polygons(320, 200);
        for (FrameSurface* s : {&boxes, &polygons}) {
            FillBands(*s);
            s->select_pen(Pen::StockBlack());
            s->select_brush(Brush::StockBlack());
        }
        PaintWipeQuad(boxes, grid, corners);
        Point scaled[4];
        for (int k = 0; k < 4; ++k) scaled[k] = ScaleToTile(corners[k], grid);
        ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
            Point placed[4];
            for (int k = 0; k < 4; ++k) placed[k] = PlaceInTile(scaled[k], c, r, grid);
            polygons.polygon(placed, 4);
        });
        ASSERT_TRUE(std::equal(boxes.entries(), boxes.entries() + 320 * 200, polygons.entries()))
            << i << ": " << x0 << "," << y0 << " " << x1 << "," << y1 << " tiling " << tiling_x << "x" << tiling_y
            << " type " << tile_type;
    }
}

TEST(WipeModule, SweepsRunAcrossInTheirDirection) {
    for (int32_t type : {kWipeSweepRight, kWipeSweepLeft}) {
        WipeRun run(320, 200, type, 8, 8);
        int left = 0, right = 0;
        run.on_step = [&](int step) {
            if (step != 20) return;
            left = CountBlack(*run.rig.surface, 0, 160);
            right = CountBlack(*run.rig.surface, 160, 320);
        };
        run.Frame();
        if (type == kWipeSweepRight) {
            EXPECT_EQ(left, 20 * 8 * 200);  // twenty 8-pixel steps from x = 0
            EXPECT_EQ(right, 200);          // and the black pen's column at x = 160
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_EQ(right, (320 - (326 - 19 * 8)) * 200);  // from x = W + 6 down to the 20th step
        }
    }
}

TEST(WipeModule, TilesShowTheSameWipeSmallerAndMirrored) {
    // Halfway through a right sweep in 2 x 1 mirrored tiles: the left tile is black on its left,
    // the mirrored right tile on its right; tile type 3 mirrors nothing.
    struct Case {
        int32_t tile_type;
        bool right_tile_from_right;
    } cases[] = {{0, true}, {3, false}};
    for (const Case& c : cases) {
        WipeRun run(320, 200, kWipeSweepRight, 10, 10, 2, 1, c.tile_type);
        int quarters[4] = {};
        run.on_step = [&](int step) {
            if (step != 8) return;  // 8 of the 33 steps: a quarter of each tile
            for (int q = 0; q < 4; ++q) quarters[q] = CountBlack(*run.rig.surface, q * 80, q * 80 + 80);
        };
        run.Frame();
        EXPECT_GT(quarters[0], 0);
        EXPECT_EQ(quarters[1], 0);
        EXPECT_EQ(quarters[2] == 0, c.right_tile_from_right) << c.tile_type;
        EXPECT_EQ(quarters[3] > 0, c.right_tile_from_right) << c.tile_type;
    }
    // Tile types 1 and 2 leave every other tile alone until the final clear.
    for (int32_t tile_type : {1, 2}) {
        WipeRun run(320, 200, kWipeSweepRight, 10, 10, 2, 2, tile_type);
        run.Frame();
        EXPECT_NEAR(run.black_at_step.back(), run.pixels() / 2, run.pixels() / 20) << tile_type;
        EXPECT_EQ(CountBlack(*run.rig.surface), run.pixels());
    }
}

TEST(WipeModule, BlocksBelowSixteenPixelsAreFifteenPixelCells) {
    struct Case {
        int32_t xs, ys;
        int32_t want_w, want_h;
    } cases[] = {{1, 1, 15, 15}, {15, 15, 15, 15}, {16, 40, 16, 40}, {8, 30, 15, 30}};
    for (const Case& c : cases) {
        WipeRun run(320, 200, kWipeBlocks, c.xs, c.ys);
        int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        int steps = 0;
        run.on_step = [&](int step) {
            steps = step;
            if (step != 1) return;
            const FrameSurface& s = *run.rig.surface;
            for (int32_t y = 0; y < s.height(); ++y)
                for (int32_t x = 0; x < s.width(); ++x)
                    if (s.get_pixel(x, y) == kEntryBlack) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
        };
        run.Frame();
        // The first block, with the black pen's outline on its right and bottom edge.
        EXPECT_EQ(right - left, c.want_w) << c.xs << "/" << c.ys;
        EXPECT_EQ(bottom - top, c.want_h) << c.xs << "/" << c.ys;
        EXPECT_EQ(left % c.want_w, 0);
        EXPECT_EQ(top % c.want_h, 0);
        EXPECT_EQ(steps, (326 / c.want_w) * (206 / c.want_h));  // every cell once
    }
}

TEST(WipeModule, BlockDissolveIsShuffled) {
    // Consecutive steps land far apart, not in reading order.
    WipeRun run(320, 200, kWipeBlocks, 20, 20);
    std::vector<int> firsts;
    std::vector<uint8_t> last = run.rig.Pixels();
    int jumps = 0;
    run.on_step = [&](int) {
        std::vector<uint8_t> now = run.rig.Pixels();
        size_t first = 0;
        while (first < now.size() && now[first] == last[first]) ++first;
        if (!firsts.empty() && first < now.size()) {
            const int32_t dx = static_cast<int32_t>(first % 320) - firsts.back() % 320;
            jumps += std::abs(dx) > 20;
        }
        if (first < now.size()) firsts.push_back(static_cast<int>(first));
        last = std::move(now);
    };
    run.Frame();
    EXPECT_GT(jumps, static_cast<int>(firsts.size()) / 2);
}

TEST(WipeModule, StopsAtOnceWhenTheEngineStopsAndLeavesTheFrameBlack) {
    std::atomic<int32_t> running{1};
    WipeRun run(320, 200, kWipeSweepRight, 2, 2, 1, 1, 0, 64);
    run.rig.ctx.running = &running;
    run.on_step = [&](int step) {
        if (step == 5) running.store(0);
    };
    const Tick start = run.rig.clock.now();
    run.Frame();
    // The frame's own 16 ms, then five steps of 340 ms: the fifth one saw the stop.
    EXPECT_EQ(run.rig.clock.now() - start, 16u + 5 * 340u);
    EXPECT_EQ(CountBlack(*run.rig.surface), run.pixels());
    run.rig.ctx.running = nullptr;
}

TEST(WipeModule, FreeingWhileTheEngineRunsWipesOnceMore) {
    for (int32_t engine_running : {1, 0}) {
        std::atomic<int32_t> running{engine_running};
        Rig run(kTypeWipe, 160, 100);
        run.Set(kWipeSlotType, kWipeSweepLeft).Set(kWipeSlotSpeed, 64).Set(kWipeSlotXStep, 100).Start();
        run.ctx.running = &running;
        FillBands(*run.surface);
        const Tick start = run.clock.now();
        run.m->ops.free(run.m);
        EXPECT_EQ(run.m->state, nullptr);
        // Steps at x = 166 and 66: two paced steps.
        EXPECT_EQ(run.clock.now() - start, engine_running ? 680u : 0u);
        EXPECT_EQ(CountBlack(*run.surface) == 160 * 100, engine_running == 1);
        run.ctx.running = nullptr;
    }
}

TEST(WipeModule, WipesEveryDurationWithRandomSettingsDrawnAnew) {
    Rig run(kTypeWipe, 160, 100);
    run.Set(kSlotDuration, 1).Set(kWipeSlotSpeed, 1).Start();  // Type, steps and tiling left on Random
    EXPECT_EQ(ViewOf(run).next_time, run.clock.now() + 1000);
    std::set<int32_t> types, tilings;
    int wipes = 0;
    Tick last_next = ViewOf(run).next_time;
    for (int f = 0; f < 2000 && wipes < 30; ++f) {
        FillBands(*run.surface);
        run.Frame();
        if (ViewOf(run).next_time != last_next) {
            ++wipes;
            EXPECT_EQ(CountBlack(*run.surface), 160 * 100);
            EXPECT_EQ(ViewOf(run).next_time, run.clock.now() + 1000);
            last_next = ViewOf(run).next_time;
        } else {
            EXPECT_EQ(CountBlack(*run.surface), 0);
        }
        types.insert(ViewOf(run).type);
        tilings.insert(ViewOf(run).x_tiling);
        EXPECT_GE(ViewOf(run).x_tiling, 3);
        EXPECT_LE(ViewOf(run).x_tiling, 8);
        EXPECT_LE(ViewOf(run).xs, 10);
    }
    EXPECT_EQ(wipes, 30);
    EXPECT_EQ(types.size(), 4u);
    EXPECT_GE(tilings.size(), 4u);
}

// Random play in Active mode over a display holding only a Wipe: at every switch the running copy
// is drawn once more and freed, and its free wipes the frame even with "Clear Screen" off.
TEST(WipeModule, RandomSwitchHandsOverThroughOneLastWipe) {
    const module_rig::PrivateHome home;
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    InstallBuiltinModules(ctx);
    FrameSurface surface{160, 100};
    RunEngine e;
    e.ctx = &ctx;
    e.surface = &surface;
    e.random_host = MakeRunRandomHost(e);
    ctx.random_host = e.random_host.get();
    const ModuleEnvironment env{160, 100, &surface, nullptr};
    Module* wipe = AppendModule(ctx, env, e.display.lists, kTypeWipe);
    for (int slot : {kWipeSlotType, kWipeSlotXStep, kSlotXTiling, kSlotYTiling}) wipe->controls[slot].source = kSourceSet;
    wipe->controls[kWipeSlotType].value = kWipeSweepRight;
    wipe->controls[kWipeSlotXStep].value = 100;  // two steps over 166 pixels
    wipe->controls[kWipeSlotSpeed].value = 64;
    wipe->controls[kSlotXTiling].value = 1;
    wipe->controls[kSlotYTiling].value = 1;
    Module* random = AppendModule(ctx, env, e.display.lists, kTypeRandom);
    random->controls[kRandomSlotMode].value = 0;
    random->controls[kRandomSlotClear].value = 0;
    random->controls[kRandomSlotDuration].value = 1;
    random->ops.allocate(random);
    random->ops.initialize(random);
    ASSERT_NE(e.display.lists.head[kTypeWipe], nullptr);
    ASSERT_NE(e.display.lists.head[kTypeWipe]->state, nullptr);

    for (int round = 0; round < 3; ++round) {
        FillBands(surface);
        clock.advance(e.random_host->random_state().interval_ms + 1);
        const Tick before = clock.now();
        random->ops.draw(random);
        // One wipe of two 340 ms steps (the copy's own period has not come), then a new copy.
        EXPECT_EQ(clock.now() - before, 680u) << round;
        EXPECT_EQ(CountBlack(surface), 160 * 100) << round;
        ASSERT_NE(e.display.lists.head[kTypeWipe], nullptr);
        EXPECT_NE(e.display.lists.head[kTypeWipe]->state, nullptr);
    }
    // The run ends: the copy is freed without a wipe, then random play gives back the display.
    std::atomic<int32_t> stopped{0};
    ctx.running = &stopped;
    Module* copy = e.display.lists.head[kTypeWipe];
    const Tick end = clock.now();
    copy->ops.free(copy);
    EXPECT_EQ(clock.now(), end);
    random->ops.free(random);
    ctx.running = nullptr;
    e.random_host.reset();
    ctx.random_host = nullptr;
}

// A render ends as the saver stops: the run has stopped before the modules close, so a Wipe does
// not wipe once more at the end; its wall clock starts at noon and follows virtual time.
TEST(WipeModule, VirtualRunEndsWithoutALastWipeOnAClockFromNoon) {
    const module_rig::PrivateHome home;
    VirtualRunClock clock{1000};
    EngineContext ctx{&clock};
    InstallBuiltinModules(ctx);
    FrameSurface surface{64, 48};
    RunEngine e;
    e.ctx = &ctx;
    e.surface = &surface;
    e.saver_key_existed = false;
    e.source.name = "wipe";
    e.source.load = [&](const char* name) {
        FreeAllModules(e.display.lists);
        const ModuleEnvironment env{64, 48, &surface, e.palette.get()};
        Module* wipe = AppendModule(ctx, env, e.display.lists, kTypeWipe);
        wipe->controls[kWipeSlotType].source = kSourceSet;
        wipe->controls[kWipeSlotXStep].source = kSourceSet;
        wipe->controls[kWipeSlotXStep].value = 1;  // a last wipe would take 70 steps of 340 ms
        wipe->controls[kWipeSlotSpeed].value = 64;
        wipe->controls[kSlotDuration].value = 1000;
        std::snprintf(e.display.name, sizeof e.display.name, "%s", name);
        return true;
    };
    std::vector<TimeOfDay> times;
    VirtualRunSettings settings;
    settings.frames = 62;
    settings.frame_ms = 1000;
    settings.after_frame = [&](uint32_t) { times.push_back(ctx.local_time()); };
    const Tick start = clock.now();
    const VirtualRunResult r = RunVirtual(e, clock, settings);
    EXPECT_EQ(r.frames, 62u);
    EXPECT_LT(r.end_time - start, 62u * 1000u + 5000u);
    ASSERT_EQ(times.size(), 62u);
    EXPECT_EQ(times.front().hour, 12);
    EXPECT_EQ(times.front().minute, 0);
    EXPECT_EQ(times.back().hour, 12);
    EXPECT_EQ(times.back().minute, 1);
    EXPECT_FALSE(ctx.time_of_day);  // the system's clock again after the run
}

// Pictures to look at: each type caught halfway, tiled and mirrored.
TEST(WipeModule, PicturesHalfway) {
    struct Case {
        const char* name;
        int32_t type, xs, ys, x_tiling, y_tiling, tile_type;
    } cases[] = {
        {"sweep_right_4x4", kWipeSweepRight, 4, 4, 4, 4, 0},
        {"sweep_left_3x2_plain", kWipeSweepLeft, 6, 6, 3, 2, 3},
        {"diagonal_5x5", kWipeDiagonal, 5, 5, 5, 5, 0},
        {"blocks_1x1", kWipeBlocks, 8, 8, 1, 1, 0},
        {"blocks_3x3_checker", kWipeBlocks, 30, 20, 3, 3, 1},
    };
    for (const Case& c : cases) {
        WipeRun dry(640, 400, c.type, c.xs, c.ys, c.x_tiling, c.y_tiling, c.tile_type);
        dry.Frame();
        const int halfway = static_cast<int>(dry.black_at_step.size()) / 2;
        WipeRun run(640, 400, c.type, c.xs, c.ys, c.x_tiling, c.y_tiling, c.tile_type);
        run.rig.Rainbow();
        run.on_step = [&](int step) {
            if (step == halfway) SavePicture(*run.rig.surface, std::string("wipe_") + c.name);
        };
        run.Frame();
    }
}


// 200 frames at three sizes with the controls at their limits, all Random, or damaged. Upper limits
// with Duration 0 apply the heaviest work on every frame, and damaged values (a Duration held to 0
// half the time) nearly so: at full size fewer frames run there.
class WipeRobustness : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(WipeRobustness, SurvivesLimitsRandomAndDamage) {
    const effect_rig::RobustnessCase sizes[] = {
        {1920, 1080, module_rig::Setting::Lower, 200}, {64, 48, module_rig::Setting::Lower, 200},
        {7, 5, module_rig::Setting::Lower, 200},
    };
    const module_rig::Setting settings[] = {module_rig::Setting::Lower, module_rig::Setting::Upper,
                                            module_rig::Setting::UpperEveryFrame, module_rig::Setting::Random,
                                            module_rig::Setting::Absurd};
    const auto [size, setting] = GetParam();
    effect_rig::RobustnessCase c = sizes[size];
    c.setting = settings[setting];
    if (c.w == 1920 && c.setting == module_rig::Setting::Absurd) c.frames = 40;
    if (c.w == 1920 && c.setting == module_rig::Setting::UpperEveryFrame) c.frames = 20;
    effect_rig::RunRobustness(kTypeWipe, c, size * 5 + setting);
}

INSTANTIATE_TEST_SUITE_P(SizesAndSettings, WipeRobustness,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 5)));

}  // namespace

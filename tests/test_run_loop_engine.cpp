// The run loop behind the saver window's seam.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/run_loop_engine.h"
#include "store/saver_key.h"
#include "tests/runloop_fixture.h"

using namespace mandra;
using namespace mandra::test;

namespace {

// Polls about once a millisecond on the real clock. The limit counts polls, so a busy machine may
// wait longer. The condition is tested once more at the end, which catches a change during the
// last sleep.
bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST(RunLoopEngine, StartsDrawsTakesKeysAndStops) {
    PrivateHome home;
    RunLoopEngine engine(false, 0);
    EXPECT_EQ(engine.view().entries, nullptr);
    ASSERT_TRUE(engine.start(DisplayStart{96, 64, nullptr, false}));
    EXPECT_TRUE(engine.running());
    const FrameView v = engine.view();
    ASSERT_NE(v.entries, nullptr);
    EXPECT_EQ(v.width, 96);
    EXPECT_EQ(v.height, 64);
    ASSERT_TRUE(WaitFor([&] { return engine.raster_version() > 2 && engine.colour_version() > 1; }, 3000));

    engine.request(HostAction::SetRenderPaused, 1);
    // A frame may be under way when the pause arrives, so it gets 50 ms to finish before the
    // counter is read. Otherwise that frame would look like drawing while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t frames = engine.raster_version();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(engine.raster_version(), frames);
    engine.request(HostAction::SetRenderPaused, 0);
    EXPECT_TRUE(WaitFor([&] { return engine.raster_version() > frames; }, 3000));

    engine.stop();
    EXPECT_FALSE(engine.running());
    const uint32_t before_restart = engine.raster_version();
    // The same engine object starts again at another size, so the old view must not be used from
    // here on.
    ASSERT_TRUE(engine.start(DisplayStart{32, 32, nullptr, false}));  // Delete twice: blank, then start again
    EXPECT_EQ(engine.view().width, 32);
    // The frame counter of a process is never reset.
    EXPECT_GE(engine.raster_version(), before_restart);
    engine.stop();
    EXPECT_FALSE(engine.running());
}

TEST(RunLoopEngine, TheScreensRefreshRatePacesTheFrames) {
    // Unpaced, the loop would draw hundreds of frames in this time; at 20 a second about 10.
    PrivateHome home;
    RunLoopEngine engine(false, 0);
    DisplayStart start{64, 48, nullptr, false};
    start.refresh_rate = 20;
    ASSERT_TRUE(engine.start(start));
    // Waiting for the first frame keeps the start-up time out of the 500 ms measured below.
    ASSERT_TRUE(WaitFor([&] { return engine.raster_version() > 0; }, 3000));
    const uint32_t first = engine.raster_version();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint32_t frames = engine.raster_version() - first;
    engine.stop();
    // 20 a second makes 10 frames in half a second. The low bound leaves room for a slow machine,
    // the high one for frames at the edges.
    EXPECT_GE(frames, 2u);
    EXPECT_LE(frames, 12u);
}

// A width of 0 or 100000 makes the start return false, and the engine stays stopped.
TEST(RunLoopEngine, RefusesAbsurdSizes) {
    PrivateHome home;
    RunLoopEngine engine(false, 0);
    EXPECT_FALSE(engine.start(DisplayStart{0, 10, nullptr, false}));
    EXPECT_FALSE(engine.start(DisplayStart{100000, 10, nullptr, false}));
    EXPECT_FALSE(engine.running());
}

}  // namespace

// The Bitmap module: its controls, the conversions, the display types, screen mode, animations,
// and its loader thread on the virtual clock (lock step) and on the real one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/image_services.h"
#include "core/module.h"
#include "modules/bitmap.h"
#include "modules/bitmap_picture.h"
#include "modules/registry.h"
#include "modules/tiling.h"
#include "platform/clock.h"
#include "platform/image_files.h"
#include "tests/bitmap_test_files.h"
#include "tests/runloop_fixture.h"
#include "tests/module_rig.h"

using namespace mandra;
using namespace mandra::bitmap_test;

namespace {

// One Bitmap module on a private surface; on the virtual clock unless real is set.
struct BitmapRig {
    VirtualClock clock{1000};
    EngineContext ctx;
    std::unique_ptr<FrameSurface> surface;
    ModuleLists lists{};
    Module* m = nullptr;
    bool started = false;

    BitmapRig(int32_t w, int32_t h, bool real = false) {
        // With ctx.clock left alone the module runs on real time and its loader works freely
        // beside the test. On the virtual clock the two go in lock step, which lets results
        // repeat.
        if (!real) ctx.clock = &clock;
        ctx.random.seed(1);
        InstallBuiltinModules(ctx);
        surface = std::make_unique<FrameSurface>(w, h);
        surface->clear_all();
        ModuleEnvironment env{w, h, surface.get(), nullptr};
        // The Smoothing default of 2 would mix neighbouring pixels, so it is set to 0 right after
        // this and tests can compare exact entries.
        m = AppendModule(ctx, env, lists, kTypeBitmap);
        set(kBitmapSlotSmoothing, 0);
    }
    // free ends the loader thread, and it has to do so while surface, clock and context still
    // exist: the members go only after this body. The started flag skips the call when the module
    // never started or stop() has already freed it.
    ~BitmapRig() {
        if (started) m->ops.free(m);
        FreeAllModules(lists);
    }
    void set(int slot, int32_t value) {
        m->controls[slot].value = value;
        m->controls[slot].source = kSourceSet;
    }
    void path(const std::string& p) { std::snprintf(m->path, sizeof m->path, "%s", p.c_str()); }
    void start() {
        m->ops.allocate(m);
        m->ops.initialize(m);
        started = true;
    }
    // The clock moves on after each draw, so the first draw happens at the time start() left. Of
    // several results only the last is returned. The step matters to the module on the virtual
    // clock only.
    int32_t draw(int n = 1, uint32_t step_ms = 20) {
        int32_t r = 0;
        for (int i = 0; i < n; ++i) {
            r = m->ops.draw(m);
            clock.advance(step_ms);
        }
        return r;
    }
    void stop() {
        m->ops.free(m);
        started = false;
    }
    int entry(int32_t x, int32_t y) const { return surface->get_pixel(x, y); }
};

class BitmapModule : public ::testing::Test {
protected:
    test::PrivateHome home;
    // The recorder may be called from the loader thread while the test reads the list, so both
    // sides take this lock.
    std::mutex faults_lock;
    std::vector<std::string> faults;

    void SetUp() override {
        // This index outlives a single module. Without the reset, the file a test sees first could
        // depend on the tests that ran before it.
        LastFileIndex().store(0);
        ImageServices s;
        s.record_fault = [this](const char* where) {
            std::lock_guard<std::mutex> hold(faults_lock);
            faults.emplace_back(where);
        };
        s.pictures_folder = [this] { return home.dir() + "/Pictures"; };
        SetImageServices(s);
    }
    // The services set above hold lambdas that point at this fixture. They are replaced before it
    // goes, so nothing can call into a destroyed object.
    void TearDown() override { SetImageServices({}); }
    std::string Path(const std::string& name) const { return home.dir() + "/" + name; }
};

// Pixel (x, y) of the test picture, y from the top.
int TestValue(int x, int y) { return 1 + x + 16 * y; }

// Duration may go down to 0 here, where the Bezier's starts at 1: with 0 the picture changes at
// every draw, which several tests below use.
TEST(BitmapControls, TableAsDefined) {
    module_rig::ExpectControlTable(kTypeBitmap, {
                                                    {3, "Display Type", 0, 3, 1, 0, 0},
                                                    {4, "Force Gradient", 0, 1, 0, 0, 1},
                                                    {5, "Smoothing", 0, 10, 2, 0, 3},
                                                    {6, "Random Order", 0, 1, 0, 0, 4},
                                                    {7, "File or Screen", 0, 1, 0, 0, 5},
                                                    {8, "Duration", 0, 1000, 12, 0, 2},
                                                    {9, "Strength", -10, 10, 1, 0, 9},
                                                    {30, "Draw Start", 0, 100, 0, 0, -1},
                                                    {31, "Draw Stop", 0, 100, 100, 0, -1},
                                                });
}

TEST(BitmapConversion, GreyLevelsOfDirectPixels) {
    const struct Case {
        const char* what;
        uint16_t bpp;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> pixel;
        int grey;
    } cases[] = {
        {"24-bit white", 24, {}, {255, 255, 255}, 255},
        {"24-bit mean of the full sum", 24, {}, {30, 60, 91}, 60},
        {"16-bit 5-5-5 white", 16, {}, {0xFF, 0x7F}, 248},
        {"16-bit 5-6-5 white", 16, {0xF800, 0x07E0, 0x001F}, {0xFF, 0xFF}, 249},
        {"32-bit white", 32, {}, {255, 255, 255, 0}, 255},
        {"32-bit 10-10-10 white keeps 8 bits", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0xFF, 0xFF, 0xFF, 0x3F}, 255},
        {"32-bit red only", 32, {}, {0, 0, 255, 0}, 85},
    };
    // The grey is the sum of the three channels, each widened or cut to 8 bits, divided by three.
    // In 5-5-5, white is 31 * 8 = 248 in each channel. In 5-6-5 it is 248 + 252 + 248 = 748, which
    // gives 249. Pure red gives 255 / 3 = 85. Without masks, 16 bits are read as 5-5-5.
    for (const Case& c : cases) {
        DibPicture p;
        p.width = 1;
        p.height = 1;
        p.bits_per_pixel = c.bpp;
        p.bitfields = !c.masks.empty();
        for (size_t i = 0; i < c.masks.size(); ++i) p.masks[i] = c.masks[i];
        p.bits = c.pixel;
        // Rows of a DIB are padded to four bytes, so even a single pixel needs a row of four.
        p.bits.resize(4, 0);
        IndexImage out;
        ASSERT_TRUE(MakeWorkingPicture(p, false, out, nullptr)) << c.what;
        EXPECT_EQ(out.pixels[0], c.grey) << c.what;
    }
}

TEST(BitmapConversion, PalettePicturesKeepTheirIndicesOrTurnGrey) {
    DibPicture p;
    p.width = 4;
    p.height = 1;
    p.bits_per_pixel = 8;
    p.colours = {0x000000, 0x808080, 0xFF0000};
    p.bits = {0, 1, 2, 200};  // 200 is beyond the table: black
    IndexImage kept, grey;
    ASSERT_TRUE(MakeWorkingPicture(p, false, kept, nullptr));
    ASSERT_TRUE(MakeWorkingPicture(p, true, grey, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(kept.pixels.begin(), kept.pixels.end()), (std::vector<uint8_t>{0, 1, 2, 200}));
    // The second argument picks between keeping indices and turning them grey. Pure red becomes
    // 255 / 3 = 85. Index 200 has no colour in the table, so it turns into grey 0, though it
    // survives unchanged when indices are kept.
    EXPECT_EQ(std::vector<uint8_t>(grey.pixels.begin(), grey.pixels.end()), (std::vector<uint8_t>{0, 128, 85, 0}));
    DibPicture one;
    one.width = 3;
    one.height = 1;
    one.bits_per_pixel = 1;
    one.colours = {0, 0xFFFFFF};
    // 0xA0 is 1010 0000 in binary and the highest bit is the leftmost pixel, which gives 1, 0, 1.
    // Three zero bytes pad the row.
    one.bits = {0xA0, 0, 0, 0};
    ASSERT_TRUE(MakeWorkingPicture(one, false, kept, nullptr));
    EXPECT_EQ(kept.pixels[0], 1);
    EXPECT_EQ(kept.pixels[1], 0);
    EXPECT_EQ(kept.pixels[2], 1);
}

// Each display type with a 4 x 3 picture on a 10 x 7 frame (entries are index + 10).
TEST_F(BitmapModule, DisplayTypes) {
    WriteFile(Path("p.bmp"), Bmp8(4, 3, TestValue));
    const int v00 = TestValue(0, 0) + 10;
    auto v = [](int x, int y) { return TestValue(x, y) + 10; };
    const struct Case {
        int type;
        std::vector<std::tuple<int, int, int>> expect;  // x, y, entry
    } cases[] = {
        {0, {{3, 2, v(0, 0)}, {6, 4, v(3, 2)}, {2, 2, 0}, {7, 2, 0}}},                          // at (5-2, 3-1)
        {1, {{0, 0, v(0, 0)}, {9, 6, v(3, 2)}, {5, 3, v(2, 1)}}},                               // 4 x 3 over 10 x 7
        {2, {{3, 0, v(3, 0)}, {4, 0, v(3, 0)}, {7, 0, v00}, {0, 3, v(0, 2)}, {0, 5, v00}}},  // mirrored
        {3, {{3, 0, v00}, {4, 0, v(1, 0)}, {7, 0, v00}, {0, 2, v00}, {0, 5, v00}, {1, 3, v(1, 1)}}},
        {4, {{0, 0, 0}, {5, 3, 0}}},
    };
    // Type 1 scales by whole-number division: frame pixel (5, 3) reads column 5 * 4 / 10 = 2 and
    // row 3 * 3 / 7 = 1. In type 3 one copy sits at (3, 2), as in type 0, and the cut copies left
    // of and above it begin again with the picture's first column and row: x = 0 and 1 show
    // columns 0 and 1, then x = 3 shows column 0. Type 4 lies beyond the control's limits; the
    // draw succeeds but leaves the frame black.
    for (const Case& c : cases) {
        SCOPED_TRACE("Display Type " + std::to_string(c.type));
        BitmapRig rig(10, 7);
        rig.path(Path("p.bmp"));
        rig.set(kBitmapSlotDisplayType, c.type);
        rig.start();
        // A single draw is enough on the virtual clock, because lock step has the picture loaded
        // by then.
        EXPECT_EQ(rig.draw(), 0);
        for (auto [x, y, e] : c.expect) EXPECT_EQ(rig.entry(x, y), e) << x << "," << y;
    }
}

TEST_F(BitmapModule, CentredPictureLargerThanTheFrameShowsItsCentre) {
    WriteFile(Path("big.bmp"), Bmp8(12, 9, TestValue));
    BitmapRig rig(6, 4);
    rig.path(Path("big.bmp"));
    rig.set(kBitmapSlotDisplayType, 0);
    rig.start();
    rig.draw();
    // x = 3 - 6, y = 2 - 4: the frame's (0, 0) is the picture's (3, 2).
    for (int y = 0; y < 4; ++y) {
        // The frame's corner reads 1 + 3 + 16 * 2 + 10 = 46. No black border may appear, since the
        // picture covers the frame on all sides.
        for (int x = 0; x < 6; ++x) EXPECT_EQ(rig.entry(x, y), TestValue(x + 3, y + 2) + 10) << x << "," << y;
    }
}

TEST_F(BitmapModule, EmptyPathLooksInThePicturesFolder) {
    mkdir(Path("Pictures").c_str(), 0700);
    WriteFile(Path("Pictures/only.Bmp"), Bmp8(2, 2, [](int, int) { return 7; }));
    BitmapRig rig(8, 6);
    rig.start();
    // Starting with an empty path writes the folder and a pattern into the module's own path. The
    // file is called only.Bmp, so it is found only if matching ignores case.
    EXPECT_EQ(std::string(rig.m->path), Path("Pictures") + "/*.BMP");
    rig.draw();
    EXPECT_EQ(rig.entry(0, 0), 17);
    EXPECT_EQ(rig.entry(7, 5), 17);
}

TEST_F(BitmapModule, NumberedAnimationPlaysBackAndForth) {
    for (int f = 1; f <= 3; ++f) WriteFile(Path("anim." + std::to_string(f)), Bmp8(1, 1, [f](int, int) { return f; }));
    BitmapRig rig(4, 4);
    rig.path(Path("anim.1"));
    rig.set(kSlotDuration, 0);
    rig.start();
    std::vector<int> shown;
    for (int i = 0; i < 8; ++i) {
        rig.draw();
        shown.push_back(rig.entry(2, 2) - 10);
    }
    // At each end the same file is shown twice before the direction turns, so the cycle for three
    // files is 1 2 3 3 2 1, six draws long.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 3, 2, 1, 1, 2}));
}

TEST_F(BitmapModule, DurationHoldsEachPicture) {
    WriteFile(Path("a.bmp"), Bmp8(1, 1, [](int, int) { return 1; }));
    WriteFile(Path("b.bmp"), Bmp8(1, 1, [](int, int) { return 2; }));
    BitmapRig rig(2, 2);
    rig.path(Path("*.bmp"));
    rig.set(kSlotDuration, 1);
    rig.start();
    rig.draw();
    // Which of the two files comes first is left open, so later checks compare with this entry
    // instead of a fixed value. The first draw is at 1000 ms, the next 40 run from 1020 to 1800,
    // and the last 15 reach 2100, past the end of the second.
    const int first = rig.entry(0, 0);
    rig.draw(40, 20);  // 800 ms: still the first
    EXPECT_EQ(rig.entry(0, 0), first);
    rig.draw(15, 20);  // past one second: the next one
    EXPECT_NE(rig.entry(0, 0), first);
    EXPECT_NE(rig.entry(0, 0), 0);
}

// Screen mode: a half-size grey copy of the frame as it was about half a Duration plus 1.5 s
// after the load began, drawn by the display type; each pixel the grey level of its colour.
TEST_F(BitmapModule, ScreenModeCopiesTheFrameAtHalfSizeInGrey) {
    BitmapRig rig(8, 6);
    ColourTable& colours = rig.surface->colours();
    colours.fill(0);
    colours[20] = 0x646464;  // grey 100
    colours[30] = 0xC8C8C8;  // grey 200
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) rig.surface->entries()[y * rig.surface->stride() + x] = x < 4 ? 20 : 30;
    }
    rig.set(kBitmapSlotFileOrScreen, 1);
    rig.set(kSlotDuration, 2);
    rig.start();
    const Tick began = rig.clock.now();
    while (rig.entry(0, 0) == 20 && rig.clock.now() - began < 10000) rig.draw(1, 20);
    // (2000 / 2 + 1000) / 50 + 10 = 50 waits of 50 ms.
    EXPECT_GE(rig.clock.now() - began, 2500u);
    // The picture can only show up at a draw, and draws are 20 ms apart, so the upper bound leaves
    // room for a few of them after the copy is made.
    EXPECT_LE(rig.clock.now() - began, 2600u);
    // Grey 100 and grey 200 become indices and move up by 10 like those of a file picture. The two
    // halves of the frame show that the copy keeps left and right.
    EXPECT_EQ(rig.entry(0, 0), 110);
    EXPECT_EQ(rig.entry(7, 5), 210);
}

TEST_F(BitmapModule, ClosedGateDrawsNothing) {
    WriteFile(Path("p.bmp"), Bmp8(2, 2, TestValue));
    BitmapRig rig(4, 4);
    rig.path(Path("p.bmp"));
    rig.set(kSlotDrawStart, 50);
    rig.ctx.force_extreme.store(2);  // the level reads 0
    rig.start();
    EXPECT_EQ(rig.draw(3), kNotDrawn);
    EXPECT_EQ(rig.entry(0, 0), 0);
}

// On the virtual clock a run is a function of its seed and its files.
TEST_F(BitmapModule, LockStepRunsRepeat) {
    for (int i = 0; i < 5; ++i) WriteFile(Path("r" + std::to_string(i) + ".bmp"), Bmp8(3, 2, [i](int x, int) { return i * 10 + x; }));
    auto run = [&](int file_or_screen) {
        // The index carries over from one module to the next, so the second run would start at
        // another file without this reset.
        LastFileIndex().store(0);
        BitmapRig rig(12, 8);
        rig.path(Path("*.bmp"));
        rig.set(kBitmapSlotRandomOrder, 1);
        rig.set(kBitmapSlotDisplayType, 2);
        rig.set(kBitmapSlotFileOrScreen, file_or_screen);
        rig.set(kBitmapSlotSmoothing, 1);
        rig.set(kSlotDuration, 0);
        rig.start();
        std::vector<uint8_t> frames;
        // 120 frames of 16 ms make 1920 ms. In screen mode Duration 0 means (0 + 1000) / 50 + 10 =
        // 30 waits of 50 ms, which is 1500 ms, so a copy falls within the run. Every frame goes
        // into the result, so a difference that later vanishes is still caught.
        for (int i = 0; i < 120; ++i) {
            rig.draw(1, 16);
            frames.insert(frames.end(), rig.surface->entries(), rig.surface->entries() + 12 * 8);
        }
        return frames;
    };
    EXPECT_EQ(run(0), run(0));
    EXPECT_EQ(run(1), run(1));
}

TEST_F(BitmapModule, LoaderFaultIsRecordedAndTheDisplayGoesOn) {
    WriteFile(Path("x.png"), {1});
    std::atomic<int> calls{0};
    // Starts from the services SetUp installed, so that the fault recorder stays in place and only
    // the import is replaced.
    ImageServices s = GetImageServices();
    s.import_picture = [&](const std::string&, DibPicture*) -> bool {
        ++calls;
        throw std::runtime_error("decoder fault");
    };
    SetImageServices(s);
    // Declared after calls, so it is destroyed first and its loader has ended before the counter
    // goes away.
    BitmapRig rig(4, 4);
    rig.path(Path("x.png"));
    rig.set(kSlotDuration, 0);
    rig.start();
    EXPECT_EQ(rig.draw(5), 0);
    // Several calls show that the loader outlives the exception and tries again, instead of ending
    // at the first fault.
    EXPECT_GE(calls.load(), 3);
    std::lock_guard<std::mutex> hold(faults_lock);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults[0], kLoaderFaultName);
}

// Real threads: the picture arrives, and free ends the loader well within 2000 ms whatever it is
// doing: waiting for its go, waiting to copy the screen, or converting and smoothing a big picture.
TEST_F(BitmapModule, RealLoaderDrawsAndEndsPromptly) {
    WriteFile(Path("p.bmp"), Bmp8(4, 4, [](int, int) { return 5; }));
    {
        BitmapRig rig(8, 8, true);
        rig.path(Path("p.bmp"));
        rig.start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (rig.entry(4, 4) != 15 && std::chrono::steady_clock::now() < until) {
            rig.m->ops.draw(rig.m);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(rig.entry(4, 4), 15);
    }
    WriteFile(Path("big.bmp"), Bmp8(3000, 2000, [](int x, int y) { return (x ^ y) & 0xFF; }));
    const struct Case {
        const char* what;
        const char* file;
        int screen;
        int smoothing;
        int settle_ms;
    } cases[] = {
        {"waiting for its go", "p.bmp", 0, 0, 100},
        {"waiting to copy the screen", "p.bmp", 1, 0, 50},
        {"converting and smoothing", "big.bmp", 0, 10, 30},
    };
    const int32_t left_before = BitmapLoadersLeftRunning();
    for (const Case& c : cases) {
        BitmapRig rig(64, 48, true);
        rig.path(Path(c.file));
        rig.set(kBitmapSlotFileOrScreen, c.screen);
        rig.set(kBitmapSlotSmoothing, c.smoothing);
        // By the count used in the screen mode test, Duration 1000 makes the wait before a copy
        // (500000 + 1000) / 50 + 10 = 10030 steps of 50 ms, over eight minutes. free can return in
        // time only by breaking into that wait.
        rig.set(kSlotDuration, 1000);
        rig.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.settle_ms));
        const auto t0 = std::chrono::steady_clock::now();
        rig.stop();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(ms, 500) << c.what;
    }
    EXPECT_EQ(BitmapLoadersLeftRunning(), left_before);
}

// A picture switched every frame ("Duration" 0) on real threads beside a Bezier, with a thread
// standing in for the palette's, then freed. MANDRA_BITMAP_SOAK_SECONDS sets the length (the
// sanitizer runs use 30 s).
TEST_F(BitmapModule, SwitchingEveryFrameThenFreed) {
    const char* env = std::getenv("MANDRA_BITMAP_SOAK_SECONDS");
    const int seconds = env != nullptr ? std::atoi(env) : 1;
    // The remainder by 236 keeps indices within 0 to 235, so with 10 added they land on entries 10
    // to 245, the same ones the palette thread below rewrites.
    for (int i = 0; i < 3; ++i) WriteFile(Path("s" + std::to_string(i) + ".bmp"), Bmp8(37, 23, [i](int x, int y) { return (x + y * i) % 236; }));
    for (int screen = 0; screen < 2; ++screen) {
        BitmapRig rig(160, 100, true);
        ModuleEnvironment env_{160, 100, rig.surface.get(), nullptr};
        Module* bezier = AppendModule(rig.ctx, env_, rig.lists, kTypeBezier);
        rig.path(Path("*.bmp"));
        rig.set(kSlotDuration, 0);
        rig.set(kBitmapSlotRandomOrder, 1);
        rig.set(kBitmapSlotSmoothing, 2);
        rig.set(kBitmapSlotDisplayType, 2);
        rig.set(kBitmapSlotFileOrScreen, screen);
        // The rig starts and frees only its own module, so the Bezier is started by hand here and
        // freed by hand further down.
        bezier->ops.allocate(bezier);
        bezier->ops.initialize(bezier);
        rig.start();
        std::atomic<bool> stop{false};
        std::thread palette([&] {
            uint32_t n = 0;
            while (!stop.load()) {
                // Screen mode reads these colours while this thread writes them. A plain store
                // beside a read on another thread would be a data race; relaxed order is enough
                // because each entry stands alone.
                for (int e = 10; e < 246; ++e) std::atomic_ref<uint32_t>(rig.surface->colours()[e]).store(n * e, std::memory_order_relaxed);
                ++n;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // The picture switches every frame in file mode; screen mode waits 1.5 s between copies.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(screen ? seconds / 4 + 1 : seconds);
        int frames = 0;
        while (std::chrono::steady_clock::now() < until) {
            bezier->ops.draw(bezier);
            EXPECT_EQ(rig.m->ops.draw(rig.m), 0);
            ++frames;
        }
        // The modules are freed while the palette thread is still writing, so shutting down is
        // exercised under the same load. The thread is joined before the rig's surface goes at the
        // end of the loop body.
        rig.stop();
        bezier->ops.free(bezier);
        stop.store(true);
        palette.join();
        EXPECT_GT(frames, 10);
    }
}

// mandra render plays Bitmap displays with the loader on its own thread in lock step, so the
// same seed and files give the same pictures; a JPEG comes through the filters the render
// registers when the store lists none.
TEST_F(BitmapModule, RenderedBitmapDisplaysRepeat) {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    const std::string mandra_program = std::string(bin ? bin : ".") + "/mandra";
    WriteFile(Path("p.bmp"), Bmp8(40, 30, [](int x, int y) { return (x * 5 + y * 3) % 236; }));
    std::string picture = Path("p.bmp");
    // The JPEG is used only if the converter is there and succeeds. Otherwise the BMP stays and
    // the test still runs.
    if (HaveConvert() && Convert("-size 64x48 gradient:white-black " + Path("p.jpg"))) picture = Path("p.jpg");
    const std::string head = "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n";
    const struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"a picture over Bezier, new every frame",
         "[Bezier]\r\nUsed=1\r\n[Bitmap]\r\nUsed=1\r\nPath=" + picture + "\r\nDisplay Type=0 2 0 3 10\r\nDuration=0 0 0 1000 10\r\n"},
        {"screen mode over Bezier",
         "[Bezier]\r\nUsed=1\r\n[Bitmap]\r\nUsed=1\r\nFile or Screen=0 1 0 1 10\r\nDuration=0 1 0 1000 10\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the render opens it.
        std::ofstream(Path("b.MDR"), std::ios::binary) << head << c.body;
        auto render = [&](const std::string& out) {
            const std::string cmd = "'" + mandra_program + "' render --file '" + Path("b.MDR") +
                                    "' --size 96x64 --frames 150 --seed 3 --indices '" + Path(out) + "' >/dev/null 2>&1";
            return std::system(cmd.c_str());
        };
        ASSERT_EQ(render("a.png"), 0);
        ASSERT_EQ(render("b.png"), 0);
        std::ifstream a(Path("a.png"), std::ios::binary), b(Path("b.png"), std::ios::binary);
        const std::string sa((std::istreambuf_iterator<char>(a)), {}), sb((std::istreambuf_iterator<char>(b)), {});
        // Two files that could not be read would compare as equal, so an empty one has to fail by
        // itself.
        EXPECT_FALSE(sa.empty());
        EXPECT_EQ(sa, sb);
    }
}

// Bitmap sections of damaged or hostile display files play without a crash or a stall: odd
// paths (a pipe named like a picture, a device, a folder, the root), controls outside their limits.
TEST_F(BitmapModule, HostileBitmapDisplaysPlay) {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    const std::string mandra_program = std::string(bin ? bin : ".") + "/mandra";
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A loader that simply opened what matches the name would hang.
    ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
    WriteFile(Path("cut.bmp"), {'B', 'M', 1, 2, 3});
    const std::string head = "[Header]\r\nMagic=1107313153\r\n[Bitmap]\r\nUsed=1\r\n";
    const std::vector<std::string> bodies = {
        "Path=" + Path("pipe.png") + "\r\nDuration=0 0 0 1000 10\r\n",
        "Path=" + Path("pipe.bmp") + "\r\nDuration=0 0 0 1000 10\r\n",
        "Path=" + Path("p*") + "\r\nRandom Order=0 1 0 1 10\r\nDuration=0 0 0 1000 10\r\n",
        "Path=/dev/zero\r\n",
        "Path=/\r\n",
        "Path=" + home.dir() + "\r\n",
        "Path=" + Path("cut.bmp") + "\r\nDisplay Type=0 99 0 3 10\r\nSmoothing=0 100000 0 10 10\r\n",
        "Path=" + std::string(300, 'x') + ".1\r\nFile or Screen=0 7 0 1 10\r\nDuration=0 -5 0 1000 10\r\n",
        "File or Screen=0 1 0 1 10\r\nDuration=0 2147483647 0 1000 10\r\nDisplay Type=0 -3 0 3 10\r\n",
    };
    // Nine bodies at three sizes make 27 runs. /dev/zero never comes to an end, cut.bmp has the
    // right first two letters but stops inside its header, and a Duration of 2147483647 s no
    // longer fits 32 bits once turned into milliseconds.
    for (const std::string& body : bodies) {
        std::ofstream(Path("h.MDR"), std::ios::binary) << head << body;
        for (const char* size : {"1x1", "3x2", "64x48"}) {
            // timeout ends a run after 60 seconds with a status other than 0, so a stall fails the
            // check below just as a crash does.
            const std::string cmd = "timeout 60 '" + mandra_program + "' render --file '" + Path("h.MDR") +
                                    "' --size " + size + " --frames 40 >/dev/null 2>&1";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << body << " at " << size;
        }
    }
}

}  // namespace

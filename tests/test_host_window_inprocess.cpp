// The saver window in this process, with an engine and settings that record what reaches them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "host/saver_window.h"
#include "host/run_loop_engine.h"
#include "host_xvfb.h"
#include "sound/spectrum_frame.h"

namespace mandra {
namespace {

// Wraps a real run loop engine, so the window has a picture and a lifecycle to work with, and
// keeps a copy of what the window passes in. Start data and requests are recorded first and then
// forwarded; pointer positions are only recorded and do not reach the inner engine.
class RecordingEngine final : public SaverEngine {
public:
    bool start(const DisplayStart& s) override {
        started = s;
        return inner_.start(s);
    }
    void stop() override { inner_.stop(); }
    bool running() const override { return inner_.running(); }
    FrameView view() const override { return inner_.view(); }
    uint32_t raster_version() const override { return inner_.raster_version(); }
    uint32_t colour_version() const override { return inner_.colour_version(); }
    void request(HostAction action, int32_t value) override {
        // The throw comes before the recording, so a faulting Tab leaves no entry in requests and
        // never reaches the inner engine.
        if (fault_on_tab && action == HostAction::ToggleRandom) throw std::runtime_error("a fault in the window procedure");
        requests.push_back({action, value});
        inner_.request(action, value);
    }
    void pointer_moved(int32_t x, int32_t y) override { pointer_moves.push_back(Point{x, y}); }
    bool fault_on_tab = false;
    DisplayStart started;
    std::vector<Point> pointer_moves;
    std::vector<HostCommand> requests;

private:
    RunLoopEngine inner_{true, 0};
};

// Answers the window's questions from flags a test sets before the run, and keeps the version and
// the fault name for checks afterwards. With the defaults the saver key is new and the mouse can
// end the saver.
class RecordingSettings final : public SaverSettings {
public:
    bool note_and_create_saver_key() override { return key_existed; }
    void write_version_values(ProgramVersionValue v) override { version = v; }
    bool open_display_file(const std::vector<std::string>&, std::string*) override { return false; }
    void end_test_run(const std::string&) override {}
    bool disable_mouse() override { return mouse_disabled; }
    void record_fault(const char* where) override { fault = where; }
    bool mouse_disabled = false;
    bool key_existed = false;
    ProgramVersionValue version;
    std::string fault;
};

// Runs a program found through PATH and waits for it. Returns its exit status, or -1 when it
// cannot be started or is ended by a signal. No shell is involved, so an argument such as ^Screen
// Saver$ arrives unchanged, space included. The list must hold at least the program name, because
// argv[0] is what gets started.
int Run(const std::vector<std::string>& args) {
    // argv needs writable character pointers, so they point into this copy, which must stay
    // unchanged until the spawn has returned.
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Waiting here keeps a sequence of commands in order: one xdotool call has finished before the
    // next begins.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the saver window, then sends the input as xdotool arguments, one command each.
std::thread SendInput(std::vector<std::vector<std::string>> commands) {
    // The commands are captured by value because the thread goes on after this function has
    // returned and its parameter is gone.
    return std::thread([commands] {
        // The timeout bounds the wait to ten seconds. The result is not looked at, so the commands
        // are sent even when no window was found.
        Run({"timeout", "10", "xdotool", "search", "--sync", "--name", "^Screen Saver$"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const auto& c : commands) {
            std::vector<std::string> args = {"xdotool"};
            args.insert(args.end(), c.begin(), c.end());
            Run(args);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
}

// Shows white, then blanks by itself after a while (the blank timeout of a real run): its last
// picture is black and it no longer runs.
class SelfBlankingEngine final : public SaverEngine {
public:
    bool start(const DisplayStart& s) override {
        width_ = s.width;
        height_ = s.height;
        // Every pixel starts as colour entry 10, the one entry set to white; entry 0 stays black.
        // Blanking therefore only has to rewrite the entries, and the colour version can stay at
        // 1.
        entries_.assign(static_cast<size_t>(width_) * height_, 10);
        colours_.fill(0);
        colours_[10] = 0xFFFFFF;
        blank_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        blanked_ = false;
        return true;
    }
    void stop() override { blanked_ = true; }
    // There is no thread behind this engine: the first call at or after the deadline does the
    // blanking itself, which is why the picture, the version and the flag are mutable. The raster
    // version goes up with the black picture so that a caller comparing versions can notice it. If
    // stop() comes before the deadline, the picture stays white.
    bool running() const override {
        if (!blanked_ && std::chrono::steady_clock::now() >= blank_at_) {
            std::fill(entries_.begin(), entries_.end(), 0);
            ++raster_;
            blanked_ = true;
        }
        return !blanked_;
    }
    // The rows are packed, so the stride equals the width. The view points into this engine's own
    // storage and holds only until start() assigns the entries again.
    FrameView view() const override { return FrameView{entries_.data(), width_, height_, width_, &colours_}; }
    uint32_t raster_version() const override { return raster_; }
    uint32_t colour_version() const override { return 1; }
    void request(HostAction, int32_t) override {}

private:
    int32_t width_ = 0, height_ = 0;
    mutable std::vector<uint8_t> entries_;
    ColourTable colours_{};
    std::chrono::steady_clock::time_point blank_at_{};
    mutable bool blanked_ = false;
    mutable uint32_t raster_ = 1;
};

// Mean brightness 0..1 of the screen, -1 when it cannot be measured.
double ScreenBrightness(const std::string& png) {
    // A failed capture gives -1 and not 0, because 0 is the value of a fully black screen and
    // would pass for a successful blank.
    if (Run({"import", "-window", "root", png}) != 0) return -1;
    FILE* in = popen(("convert '" + png + "' -format '%[fx:mean]' info:").c_str(), "r");
    if (in == nullptr) return -1;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, in) != nullptr;
    pclose(in);
    return read ? std::atof(text) : -1;
}

// Gives each test a private X server, a home directory and a shared block, all reached through
// environment variables. These are set in this process because the window runs here, and the
// programs the tests start inherit them, so xdotool and import talk to the same server.
class InProcessWindow : public ::testing::Test {
protected:
    void SetUp() override {
        server_.start();
        if (server_.display.empty()) GTEST_SKIP() << "no Xvfb";
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/mandra-inprocess-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // The process id keeps the block apart from that of another test process running at the
        // same time.
        shm_ = "/mandra-inprocess-" + std::to_string(getpid());
        setenv("DISPLAY", server_.display.c_str(), 1);
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", shm_.c_str(), 1);
        // Hold the block, so its fields can be read after the window is gone.
        ASSERT_TRUE(OpenSharedFrame(block_));
    }
    void TearDown() override {
        CloseSharedFrame(block_);
        server_.stop();
        // The path is still empty when SetUp ended before the directory was made.
        if (!home_.empty()) std::filesystem::remove_all(home_);
        shm_unlink(shm_.c_str());
        // Linux shows a named semaphore as a file with the prefix sem. and without the leading
        // slash: the block /mandra-inprocess-12 has its event at
        // /dev/shm/sem.mandra-inprocess-12.event.
        unlink(("/dev/shm/sem." + shm_.substr(1) + ".event").c_str());
    }
    // Blocks the calling thread until the saver window ends. Input must therefore come from a
    // second thread started before this call, and that thread is joined afterwards.
    int run_saver() {
        StartRequest request;
        request.mode = RunMode::FullScreen;
        return RunSaverWindow(request, {"mandra", "/s"}, engine_, settings_);
    }

    PrivateXServer server_;
    std::string home_, shm_;
    SharedFrameHandle block_;
    RecordingEngine engine_;
    RecordingSettings settings_;
};

// Tab becomes ToggleRandom, the recording engine throws on it, and the exception has to come out
// as an exit code and a recorded name instead of leaving RunSaverWindow. The window count must
// return to 0 on this path too.
TEST_F(InProcessWindow, AFaultIsRecordedAndEndsWith43) {
    engine_.fault_on_tab = true;
    std::thread input = SendInput({{"key", "Tab"}});
    EXPECT_EQ(run_saver(), kExitWindowFault);
    input.join();
    EXPECT_EQ(settings_.fault, "ScreenSaverProc");
    EXPECT_EQ(block_.frame->saver_windows.load(), 0);
}

TEST_F(InProcessWindow, HotKeysReachTheEngineAndTheSharedBlock) {
    // Without this the pointer move near the end of the list could end the saver, and the final
    // key would not be what closes it.
    settings_.mouse_disabled = true;
    std::thread input = SendInput({{"key", "F6"},
                                   {"key", "F5"},
                                   {"keydown", "Shift_L"},
                                   {"keyup", "Shift_L"},
                                   {"key", "KP_Add"},
                                   {"key", "Right"},
                                   {"key", "Right"},
                                   {"key", "Down"},
                                   {"key", "7"},
                                   {"key", "F12"},
                                   {"key", "F12"},
                                   {"key", "F11"},
                                   {"key", "F6"},  // the render thread stays away from the F2 request
                                   {"key", "F2"},
                                   {"mousemove_relative", "--", "60", "60"},  // mouse disabled: ignored
                                   {"key", "a"}});
    EXPECT_EQ(run_saver(), 0);
    input.join();
    using A = HostAction;
    // F6 pauses rendering; F5 then flips both marks, so the palette pauses and rendering resumes.
    // Shift gives 2 when pressed and 0 when released. The arrows, the digit, F11, F12 and F2 are
    // missing here because their effect is checked in the shared block below. The whole list is
    // compared, so an extra or reordered request fails as well.
    const std::vector<std::pair<A, int32_t>> expected = {
        {A::SetRenderPaused, 1}, {A::SetPalettePaused, 1}, {A::SetRenderPaused, 0},
        {A::ForceExtreme, 2},    {A::ForceExtreme, 0},     {A::Throttle, 1},
        {A::SetRenderPaused, 1}};
    std::vector<std::pair<A, int32_t>> seen;
    for (const HostCommand& c : engine_.requests) seen.emplace_back(c.action, c.value);
    EXPECT_EQ(seen, expected);
    // The pointer's position reaches the engine even while the mouse cannot end the saver.
    EXPECT_FALSE(engine_.pointer_moves.empty());
    const SpectrumFrame& f = *block_.frame;
    // Two presses of Right add up to 2, and a single Down gives -1.
    EXPECT_EQ(f.left_right_keys.load(), 2);
    EXPECT_EQ(f.up_down_keys.load(), -1);
    EXPECT_EQ(f.last_digit_key.load(), 7);
    EXPECT_EQ(f.window_length.load(), 2u);  // 1 at creation, two up, one down
    EXPECT_EQ(f.request_reinit.load(), 1);
    // The counters are read after the run through the handle the fixture holds; each must be back
    // at 0 once the window is gone.
    EXPECT_EQ(f.saver_windows.load(), 0);
    EXPECT_EQ(f.saver_clients.load(), 0);
    EXPECT_EQ(f.full_screen_windows.load(), 0);
    EXPECT_EQ(f.saver_major.load(), ProgramVersion().major);
    EXPECT_EQ(settings_.version.minor, ProgramVersion().minor);
    // The display started at the window's size with the open block and the first-run fact.
    EXPECT_EQ(engine_.started.width, 1280);
    EXPECT_EQ(engine_.started.height, 720);
    EXPECT_NE(engine_.started.frame, nullptr);
    EXPECT_FALSE(engine_.started.saver_key_existed);
}

TEST_F(InProcessWindow, ARunThatBlanksByItselfLeavesTheScreenBlack) {
    SelfBlankingEngine engine;
    // Both start at -1, which fails either check below if a measurement never happens.
    double while_running = -1, after_blank = -1;
    std::thread watch([&] {
        // The qualified name is needed because the test class inherits a private member Run from
        // testing::Test, which would hide the helper.
        mandra::Run({"timeout", "10", "xdotool", "search", "--sync", "--name", "^Screen Saver$"});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        while_running = ScreenBrightness(home_ + "/running.png");
        // The engine blanks 1500 ms after its start, so the first capture falls early in the white
        // phase, and these 2000 ms carry the second one past the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        after_blank = ScreenBrightness(home_ + "/blanked.png");
        mandra::Run({"xdotool", "key", "a"});
    });
    StartRequest request;
    request.mode = RunMode::FullScreen;
    EXPECT_EQ(RunSaverWindow(request, {"mandra", "/s"}, engine, settings_), 0);
    watch.join();
    EXPECT_GT(while_running, 0.9);
    EXPECT_EQ(after_blank, 0.0);
}

// The screen's pixels as red, green and blue bytes, top row first; empty when unreadable.
std::vector<uint8_t> ScreenPixels(const std::string& png, int32_t width, int32_t height) {
    // The width and height must be those of the screen. A short read, as after a failed
    // conversion, clears the buffer, so callers get either a full picture or an empty vector. For
    // 1280 by 720 a full one has 2,764,800 bytes.
    if (Run({"import", "-window", "root", png}) != 0) return {};
    FILE* in = popen(("convert '" + png + "' -depth 8 rgb:-").c_str(), "r");
    if (in == nullptr) return {};
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const size_t got = std::fread(rgb.data(), 1, rgb.size(), in);
    pclose(in);
    if (got != rgb.size()) rgb.clear();
    return rgb;
}

TEST_F(InProcessWindow, TheScreenShowsTheRasterThroughItsColours) {
    // A line-art display moves a little every frame, so most presents send only some rows;
    // with both threads suspended the screen must match the raster pixel for pixel.
    const std::string program = std::string(std::getenv("MANDRA_TEST_BIN")) + "/mandra";
    // Both commands run as child processes that inherit MANDRA_HOME, so they work with this test's
    // home directory and finish before the window opens.
    ASSERT_EQ(mandra::Run({program, "render", "--frames", "1", "--size", "16x16", "--out", home_ + "/first.png"}), 0);
    ASSERT_EQ(mandra::Run({program, "displays", "activate", "[D] Wander"}), 0);
    settings_.key_existed = true;
    std::vector<uint8_t> rgb;
    std::thread input([&] {
        mandra::Run({"timeout", "10", "xdotool", "search", "--sync", "--name", "^Screen Saver$"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Colours still (F7) while the frames go on: every present sends only the rows that
        // changed; then the frames still as well (F6).
        mandra::Run({"xdotool", "key", "F7"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        mandra::Run({"xdotool", "key", "F6"});
        // Leaves time for the last frame to reach the screen before it is captured.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rgb = ScreenPixels(home_ + "/still.png", 1280, 720);
        mandra::Run({"xdotool", "key", "a"});
    });
    EXPECT_EQ(run_saver(), 0);
    input.join();
    // The engine belongs to the fixture, so its picture can still be read after the window has
    // ended. It can be compared with the earlier capture because both threads were suspended
    // before that capture.
    const FrameView v = engine_.view();
    ASSERT_EQ(v.width, 1280);
    ASSERT_EQ(v.height, 720);
    // An empty or partial capture has to stop the test here, before the loop indexes into it.
    ASSERT_EQ(rgb.size(), static_cast<size_t>(1280 * 720 * 3));
    int64_t differing = 0, lit = 0;
    for (int32_t y = 0; y < v.height; ++y) {
        for (int32_t x = 0; x < v.width; ++x) {
            // The raster steps from row to row by its stride, while the captured bytes are packed
            // by width, so the two indexes are computed separately.
            const uint32_t want = (*v.colours)[v.entries[static_cast<size_t>(y) * v.stride + x]];
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * v.width + x) * 3];
            // Packs three bytes into the form of the colour table: FF, 80, 00 become 0xFF8000.
            const uint32_t got = (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
            if (got != want) ++differing;
            if (got != 0) ++lit;
        }
    }
    // Mismatches are counted and checked once, so a wrong picture gives one number and not up to
    // 921,600 separate failures.
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 0);  // a picture, not an empty screen
}

}  // namespace
}  // namespace mandra

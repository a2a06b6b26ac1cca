// The saver's overlay boxes, screen shots, wallpaper and monitors end to end, each on an X server
// of the test's own (Xvfb on a free display number), driven with xdotool and looked at with
// import. MANDRA_SCREENSHOT_DIR keeps the pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <sstream>
#include <thread>

#include "host/capture.h"
#include "host/video_modes.h"
#include "child_process.h"
#include "host_xvfb.h"
#include "sound/spectrum_frame.h"

namespace mandra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using child_process::ToolResult;

// One X server per test (the multi-monitor one has two screens joined).
class SaverOnXvfb : public ::testing::Test {
protected:
    void start_server(const std::string& screen, const std::vector<std::string>& more = {}) {
        server_.start(screen, more);
        if (server_.display.empty()) GTEST_SKIP() << "no Xvfb";
    }

    void SetUp() override {
        const char* bin = std::getenv("MANDRA_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        bin_ = bin;
        char pattern[] = "/tmp/mandra-captures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        shm_ = "/mandra-captures-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void TearDown() override {
        for (pid_t pid : started_) {
            if (kill(pid, 0) == 0) kill(pid, SIGTERM);
            if (wait_exit(pid, 3000) == -1) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        server_.stop();
        shm_unlink(shm_.c_str());
        unlink(("/dev/shm/sem." + shm_.substr(1) + ".event").c_str());
        shm_unlink((shm_ + ".player").c_str());
        fs::remove_all(home_);
    }

    // No desktop: the wallpaper goes to the root window.
    std::vector<std::string> environment() const {
        return child_process::ChildEnvironment(server_.display, home_, shm_, {"XDG_CURRENT_DESKTOP="});
    }

    pid_t spawn(const std::vector<std::string>& args, int out_fd = -1) {
        return child_process::Spawn(args, environment(), out_fd);
    }

    ToolResult tool(const std::vector<std::string>& args) { return child_process::RunTool(args, environment()); }

    pid_t start(const std::vector<std::string>& args) {
        const pid_t pid = spawn(args);
        if (pid > 0) started_.push_back(pid);
        return pid;
    }

    static int wait_exit(pid_t pid, int timeout_ms) { return child_process::WaitExit(pid, timeout_ms); }

    std::string wait_for_saver_window() {
        const auto end = Clock::now() + std::chrono::milliseconds(5000);
        while (Clock::now() < end) {
            std::istringstream in(tool({"xdotool", "search", "--name", "^Screen Saver$"}).out);
            std::string id;
            if (in >> id) return id;
            SleepMs(50);
        }
        return {};
    }

    // The store of a user's first run, a plain line display active, the options given.
    void prepare(const std::vector<std::pair<std::string, std::string>>& options) {
        const std::string mandra = bin_ + "/mandra";
        ASSERT_EQ(tool({mandra, "render", "--frames", "1", "--size", "16x16", "--out", home_ + "/first.png"}).status,
                  0);
        ASSERT_EQ(tool({mandra, "displays", "activate", "[D] Line"}).status, 0);
        for (const auto& [name, value] : options) ASSERT_EQ(tool({mandra, "options", name, value}).status, 0);
    }

    std::string shot(const std::string& name) {
        const std::string png = home_ + "/" + name + ".png";
        tool({"import", "-window", "root", png});
        if (const char* keep = std::getenv("MANDRA_SCREENSHOT_DIR")) {
            fs::copy_file(png, std::string(keep) + "/" + name + ".png", fs::copy_options::overwrite_existing);
        }
        return png;
    }
    // Mean brightness 0..1 of a region of a picture.
    double mean(const std::string& png, const std::string& crop = "") {
        std::vector<std::string> args = {"convert", png};
        if (!crop.empty()) args.insert(args.end(), {"-crop", crop, "+repage"});
        args.insert(args.end(), {"-format", "%[fx:mean]", "info:"});
        const ToolResult r = tool(args);
        return r.status == 0 && !r.out.empty() ? std::atof(r.out.c_str()) : -1.0;
    }
    // Whether two pictures differ anywhere.
    bool differ(const std::string& a, const std::string& b) {
        const ToolResult r = tool({"convert", a, b, "-compose", "difference", "-composite", "-format",
                                   "%[fx:maxima]", "info:"});
        return r.status != 0 || std::atof(r.out.c_str()) != 0.0;
    }
    // Row y of a picture as 0x00RRGGBB values.
    std::vector<uint32_t> row(const std::string& png, int y) {
        const ToolResult r = tool({"convert", png, "-crop", "100000x1+0+" + std::to_string(y), "+repage", "-depth",
                                   "8", "txt:-"});
        std::vector<uint32_t> out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            int x = 0, yy = 0, cr = 0, cg = 0, cb = 0;
            if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &yy, &cr, &cg, &cb) != 5) continue;
            if (static_cast<int>(out.size()) <= x) out.resize(static_cast<size_t>(x) + 1);
            out[static_cast<size_t>(x)] = static_cast<uint32_t>(cr << 16 | cg << 8 | cb);
        }
        return out;
    }
    // The box frame's texture is blue-grey: blue well above red.
    static bool Bluish(uint32_t c) { return static_cast<int>(c & 255) - static_cast<int>(c >> 16 & 255) > 40; }
    // The run of bevel colours on row 6 of a box's top bevel that contains column x: [*left, *right).
    void bevel_run(const std::string& png, int x, int* left, int* right) {
        const std::vector<uint32_t> r = row(png, 6);
        *left = *right = x;
        if (x >= static_cast<int>(r.size()) || !Bluish(r[static_cast<size_t>(x)])) return;
        while (*left > 0 && Bluish(r[static_cast<size_t>(*left - 1)])) --*left;
        while (*right < static_cast<int>(r.size()) && Bluish(r[static_cast<size_t>(*right)])) ++*right;
    }
    // The picture stands still: F5 suspends both threads (wait for a last frame to be shown).
    void freeze() {
        tool({"xdotool", "key", "F5"});
        SleepMs(400);
    }

    PrivateXServer server_;
    std::string bin_, home_, shm_;
    std::vector<pid_t> started_;
};

// Esc and T show the frame rate at the top right and the title at the top centre, framed by the
// textured bevel; pressing them again takes the boxes away.
TEST_F(SaverOnXvfb, FrameRateAndTitleBoxes) {
    start_server("800x600x24");
    prepare({{"ShowName", "0"}});
    const pid_t saver = start({bin_ + "/mandra", "/s"});
    ASSERT_FALSE(wait_for_saver_window().empty());
    SleepMs(1500);
    tool({"xdotool", "key", "Escape"});
    tool({"xdotool", "key", "t"});
    SleepMs(1200);
    freeze();
    const std::string both = shot("overlay-rate-title");
    int left = 0, right = 0;
    bevel_run(both, 796, &left, &right);
    EXPECT_GE(right, 797);  // to the right edge, less the bevel's two darkest columns
    EXPECT_GT(right - left, 100);  // "60 frames/second" and its margins
    EXPECT_LT(right - left, 300);
    EXPECT_FALSE(Bluish(row(both, 0)[790]));  // the edge row is black
    bevel_run(both, 400, &left, &right);
    EXPECT_GT(right - left, 80);  // "[D] Line" and its margins
    EXPECT_NEAR((left + right) / 2, 400, 2);
    // Still: the boxes do not flicker or move between looks.
    EXPECT_FALSE(differ(both, shot("overlay-rate-title-again")));
    tool({"xdotool", "key", "F5"});
    tool({"xdotool", "key", "Escape"});
    tool({"xdotool", "key", "t"});
    SleepMs(600);
    freeze();
    const std::string none = shot("overlay-none");
    bevel_run(none, 796, &left, &right);
    EXPECT_LT(right - left, 40);
    bevel_run(none, 400, &left, &right);
    EXPECT_LT(right - left, 40);
    EXPECT_EQ(wait_exit(saver, 10), -1);
}

// S held writes one shot per frame into "Screen Shots", W writes BACK0001.BMP and makes it the
// root window's background, which shows once the saver has gone.
TEST_F(SaverOnXvfb, ScreenShotsAndWallpaper) {
    start_server("640x480x24");
    prepare({});
    const pid_t saver = start({bin_ + "/mandra", "/s"});
    ASSERT_FALSE(wait_for_saver_window().empty());
    SleepMs(1500);
    const std::string shots = home_ + "/Screen Shots";
    auto shot_names = [&] {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(shots, ignored)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    tool({"xdotool", "keydown", "s"});
    // Held over several frames (however slowly a loaded machine draws them).
    for (int i = 0; i < 50 && shot_names().size() < 3; ++i) SleepMs(100);
    tool({"xdotool", "keyup", "s"});
    SleepMs(200);
    const size_t after_release = shot_names().size();
    tool({"xdotool", "key", "w"});
    for (int i = 0; i < 50 && !fs::exists(home_ + "/BACK0001.BMP"); ++i) SleepMs(100);
    SleepMs(500);
    EXPECT_EQ(shot_names().size(), after_release);  // none once S is up
    std::vector<std::string> names = shot_names();
    ASSERT_GE(names.size(), 2u);  // several frames while S was down
    EXPECT_EQ(names[0], "MDR-0001.BMP");
    std::ifstream in(shots + "/" + names[0], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CapturePicture picture;
    std::string error;
    ASSERT_TRUE(DecodeBitmapFile(bytes, &picture, &error)) << error;
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_EQ(picture.bits, 24);
    EXPECT_EQ(bytes.size(), 54u + 640 * 3 * 480);

    ASSERT_TRUE(fs::exists(home_ + "/BACK0001.BMP"));
    // The store names the saver's tiled wallpaper as the desktop's own setting would.
    std::ifstream store(home_ + "/registry.reg");
    const std::string text((std::istreambuf_iterator<char>(store)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"TileWallpaper\"=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("BACK0001.BMP"), std::string::npos) << text;
    EXPECT_NE(tool({"xprop", "-root", "_XROOTPMAP_ID"}).out.find("pixmap id"), std::string::npos);
    // The saver ends on a key; the desktop behind it shows the wallpaper now.
    tool({"xdotool", "key", "x"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
    SleepMs(300);
    const std::string desktop = shot("wallpaper-root");
    EXPECT_GT(mean(desktop), 0.0);  // not the black of an empty root window
    const std::string back_png = home_ + "/back.png";
    ASSERT_EQ(tool({"convert", home_ + "/BACK0001.BMP", back_png}).status, 0);
    EXPECT_FALSE(differ(back_png, desktop));  // the root shows the picture exactly
}

// With mandra-listen playing a tagged file, I shows the title, artist and album at the bottom
// centre; the box's bevel is the blue-grey texture on a black middle.
TEST_F(SaverOnXvfb, TrackInformationFromTheCompanionPlayer) {
    start_server("800x600x24");
    prepare({{"ShowInfo", "1"}});
    const std::string song = home_ + "/tagged.ogg";
    if (tool({"sox", "-n", "-r", "44100", "-c", "2", "--comment", "TITLE=Cloud Harbour", "--add-comment",
              "ARTIST=The Test Tones", "--add-comment", "ALBUM=Sine Studies", song, "synth", "30", "sine", "440"})
            .status != 0) {
        GTEST_SKIP() << "sox cannot write Ogg Vorbis";
    }
    const pid_t listen = start({bin_ + "/mandra-listen", "--silent", "--quiet", song});
    SharedFrameHandle block;
    setenv("MANDRA_SHM", shm_.c_str(), 1);
    const auto until = Clock::now() + std::chrono::seconds(10);
    bool tagged = false;
    while (Clock::now() < until && !tagged) {
        SleepMs(100);
        if (block.frame == nullptr) OpenSharedFrame(block);
        tagged = block.frame != nullptr && LoadText(block.frame->track_b) == "The Test Tones" &&
                 block.frame->sound_arriving.load() != 0;
    }
    ASSERT_TRUE(tagged) << "mandra-listen did not publish the track (its exit status: " << wait_exit(listen, 0)
                        << ", -1 while it runs)";
    EXPECT_EQ(LoadText(block.frame->track_a), "Cloud Harbour");
    EXPECT_EQ(LoadText(block.frame->track_c), "Sine Studies");
    CloseSharedFrame(block);

    start({bin_ + "/mandra", "/s"});
    ASSERT_FALSE(wait_for_saver_window().empty());
    SleepMs(1000);
    tool({"xdotool", "key", "i"});
    SleepMs(600);
    freeze();
    const std::string png = shot("overlay-track");
    // Column averages of the box's middle, row by row from the bottom: the bottom bevel, the
    // black middle, the top bevel, each bevel a band of the texture's blue-grey.
    const ToolResult rows = tool({"convert", png, "-crop", "60x200+370+400", "+repage", "-scale", "1x200!",
                                  "-depth", "8", "txt:-"});
    std::vector<int> bluish(200, 0);
    std::istringstream lines(rows.out);
    for (std::string line; std::getline(lines, line);) {
        int x = 0, y = 0, r = 0, g = 0, b = 0;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) == 5 && y >= 0 && y < 200) {
            bluish[y] = b - r > 40;
        }
    }
    int y = 199;
    while (y > 150 && !bluish[y]) --y;  // the bottom edge row itself is black
    ASSERT_GT(y, 185) << "no bevel at the bottom centre";
    while (y > 0 && bluish[y]) --y;
    const int middle_bottom = y;
    while (y > 0 && !bluish[y]) --y;
    const int middle_height = middle_bottom - y;
    // Three lines of text (a one-line box has a middle of about one line).
    EXPECT_GT(middle_height, 35) << rows.out;
    EXPECT_LT(middle_height, 80) << rows.out;
}

// A chosen mode the display offers is switched to while the saver runs (the picture is drawn at
// that size) and the desktop's mode comes back when it ends.
TEST_F(SaverOnXvfb, ChosenModeWhileRunningAndTheDesktopsModeAfter) {
    start_server("1024x768x24");
    if (tool({"xrandr", "--newmode", "800x600_mandra", "40", "800", "840", "968", "1056", "600", "601", "605", "628"})
                .status != 0 ||
        tool({"xrandr", "--addmode", "screen", "800x600_mandra"}).status != 0) {
        GTEST_SKIP() << "xrandr cannot add a mode to this X server";
    }
    prepare({});
    const std::string mandra = bin_ + "/mandra";
    const ToolResult list = tool({mandra, "modes", "list"});
    std::istringstream lines(list.out);
    std::string index;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("colors at 800x600") != std::string::npos && line.find("Default mode") == std::string::npos &&
            line.find("Run screen") == std::string::npos) {
            std::istringstream(line) >> index;
        }
    }
    ASSERT_FALSE(index.empty()) << list.out;
    ASSERT_EQ(tool({mandra, "modes", "set", "1", index}).status, 0);
    auto root_size = [&] {
        const ToolResult r = tool({"xwininfo", "-root"});
        const size_t w = r.out.find("Width:"), h = r.out.find("Height:");
        if (w == std::string::npos || h == std::string::npos) return std::string();
        return std::to_string(std::atoi(r.out.c_str() + w + 6)) + "x" + std::to_string(std::atoi(r.out.c_str() + h + 7));
    };
    EXPECT_EQ(root_size(), "1024x768");
    const pid_t saver = start({mandra, "/s"});
    ASSERT_FALSE(wait_for_saver_window().empty());
    SleepMs(2000);
    EXPECT_EQ(root_size(), "800x600");
    const std::string png = shot("chosen-mode");
    EXPECT_EQ(tool({"identify", "-format", "%wx%h", png}).out, "800x600");
    tool({"xdotool", "key", "x"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
    SleepMs(300);
    EXPECT_EQ(root_size(), "1024x768");
}

// Two screens joined: the saver window covers the whole root window, both halves show the
// display, and a chosen mode is stored and described by mandra modes.
TEST_F(SaverOnXvfb, TwoScreensJoinedAreCoveredAndAModeIsChosen) {
    start_server("640x480x24", {"-screen", "1", "640x480x24", "+xinerama"});
    prepare({});
    const std::string mandra = bin_ + "/mandra";
    const ToolResult list = tool({mandra, "modes", "list"});
    ASSERT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Run screen saver in: Default"), std::string::npos) << list.out;
    const ToolResult set = tool({mandra, "modes", "set", "1", "1"});
    ASSERT_EQ(set.status, 0) << set.out;
    EXPECT_NE(set.out.find("colors at 640x480"), std::string::npos) << set.out;
    const ToolResult again = tool({mandra, "modes", "list"});
    EXPECT_NE(again.out.find("Run screen saver in:   16777216 colors at 640x480"), std::string::npos) << again.out;
    EXPECT_EQ(tool({mandra, "modes", "set", "1", "99"}).status, 1);
    EXPECT_EQ(tool({mandra, "modes", "set", "no-such-device", "1"}).status, 1);

    const pid_t saver = start({mandra, "/s"});
    const std::string window = wait_for_saver_window();
    ASSERT_FALSE(window.empty());
    SleepMs(1500);
    const ToolResult info = tool({"xwininfo", "-id", window});
    const ToolResult root = tool({"xwininfo", "-root"});
    auto field = [](const std::string& text, const char* name) {
        const size_t at = text.find(name);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(name));
    };
    EXPECT_EQ(field(info.out, "Absolute upper-left X:"), 0);
    EXPECT_EQ(field(info.out, "Absolute upper-left Y:"), 0);
    EXPECT_EQ(field(info.out, "Width:"), field(root.out, "Width:"));
    EXPECT_EQ(field(info.out, "Height:"), field(root.out, "Height:"));
    const std::string png = shot("two-screens");
    const int width = field(root.out, "Width:"), height = field(root.out, "Height:");
    const std::string half = std::to_string(width / 2) + "x" + std::to_string(height);
    bool both = false;
    for (int n = 0; n < 8 && !both; ++n) {
        const std::string p = n == 0 ? png : shot("two-screens");
        both = mean(p, half + "+0+0") > 0.001 && mean(p, half + "+" + std::to_string(width / 2) + "+0") > 0.001;
        if (!both) {
            tool({"xdotool", "key", "F2"});
            SleepMs(800);
        }
    }
    EXPECT_TRUE(both);
    EXPECT_EQ(wait_exit(saver, 10), -1);
}

}  // namespace
}  // namespace mandra

// The configuration sheet as a person uses it, under a private Xvfb: the pane preview draws,
// another display changes it, the full-screen test ends on a key and leaves "Active" as it was,
// and an edit reaches a running preview.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with it.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_xvfb.h"
#include "sound/spectrum_frame.h"
#include "store/saver_key.h"

extern char** environ;

namespace mandra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Where the sheet's controls are, relative to its window, at the test server's fonts and size.
struct Place {
    int x, y;
};
constexpr Place kChooseList{222, 88};
constexpr Place kFullScreenButton{768, 469};
constexpr Place kEditTab{208, 25};
constexpr Place kFirstModuleNode{132, 197};
constexpr Place kThirdRowValueBox{713, 172};  // Bezier's "Width"

class ConfigXvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/mandra-config-xvfb-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        // The places below are where the controls lie in DejaVu Sans: the sheet is given that
        // font alone, whatever else the machine has.
        std::ofstream(dir_ + "/fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
               "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" << dir_ << "/fontconfig</cachedir>\n"
               "<match target=\"pattern\"><edit name=\"family\" mode=\"prepend\" binding=\"strong\">"
               "<string>DejaVu Sans</string></edit></match>\n"
               "</fontconfig>\n";
        setenv("FONTCONFIG_FILE", (dir_ + "/fonts.conf").c_str(), 1);
        server_.start("1280x800x24");
    }
    static void TearDownTestSuite() {
        server_.stop();
        unsetenv("FONTCONFIG_FILE");
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void SetUp() override {
        if (server_.display.empty()) GTEST_SKIP() << "no Xvfb";
        program_ = std::string(std::getenv("MANDRA_TEST_BIN")) + "/mandra";
        home_ = dir_ + "/home";
        fs::create_directories(home_);
        shm_ = "/mandra-config-xvfb-" + std::to_string(getpid());
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", shm_.c_str(), 1);
        setenv("DISPLAY", server_.display.c_str(), 1);
        shots_ = std::getenv("MANDRA_SCREENSHOT_DIR") ? std::getenv("MANDRA_SCREENSHOT_DIR") : "";
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (frame_.frame != nullptr) CloseSharedFrame(frame_);
        shm_unlink(shm_.c_str());
        fs::remove("/dev/shm/sem." + shm_.substr(1) + ".event");
    }

    pid_t spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
        std::vector<std::string> a = args;
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, out == "/dev/null" ? "/dev/null" : (out + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    std::string tool(const std::vector<std::string>& args) {
        const std::string out = dir_ + "/tool.out";
        const pid_t pid = spawn(args, out);
        waitpid(pid, nullptr, 0);
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string find_window(const std::string& name, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            std::istringstream in(tool({"xdotool", "search", "--name", name}));
            std::string id;
            if (in >> id) return id;
            SleepMs(50);
        }
        return {};
    }
    void click(const std::string& window, Place p) {
        tool({"xdotool", "mousemove", "--window", window, std::to_string(p.x), std::to_string(p.y), "click", "1"});
        SleepMs(300);
    }
    void keys(const std::vector<std::string>& k) {
        std::vector<std::string> args = {"xdotool", "key", "--delay", "60"};
        args.insert(args.end(), k.begin(), k.end());
        tool(args);
    }
    // Mean brightness of a window's picture, 0 for black; kept in MANDRA_SCREENSHOT_DIR when set.
    double brightness(const std::string& window, const std::string& name) {
        const std::string png = dir_ + "/" + name + ".png";
        tool({"import", "-window", window, png});
        if (!shots_.empty()) fs::copy_file(png, shots_ + "/" + name + ".png", fs::copy_options::overwrite_existing);
        return std::atof(tool({"convert", png, "-format", "%[fx:mean]", "info:"}).c_str());
    }
    // The best of several looks at a measure of a window's picture: the palettes pass through
    // dark colours, the figures drawn stay where they are.
    double best_look(const std::string& window, const std::string& name, int looks,
                     const std::vector<std::string>& measure) {
        double best = 0;
        for (int i = 0; i < looks; ++i) {
            const std::string png = dir_ + "/" + name + ".png";
            tool({"import", "-window", window, png});
            std::vector<std::string> args = {"convert", png};
            args.insert(args.end(), measure.begin(), measure.end());
            args.insert(args.end(), {"-format", "%[fx:mean]", "info:"});
            const double c = std::atof(tool(args).c_str());
            if (c > best) {
                best = c;
                if (!shots_.empty()) fs::copy_file(png, shots_ + "/" + name + ".png", fs::copy_options::overwrite_existing);
            }
            SleepMs(200);
        }
        return best;
    }
    // The share of pixels that are not black.
    double coverage(const std::string& window, const std::string& name, int looks = 8) {
        return best_look(window, name, looks, {"-fill", "white", "+opaque", "black"});
    }
    // The share of pixels on an edge: many for thin lines, few for wide bands.
    double edges(const std::string& window, const std::string& name, int looks) {
        return best_look(window, name, looks, {"-colorspace", "gray", "-morphology", "EdgeIn", "Diamond", "-threshold", "5%"});
    }
    std::string shown_display() {
        char name[sizeof frame_.frame->display_name + 1] = {};
        std::memcpy(name, frame_.frame->display_name, sizeof frame_.frame->display_name);
        return name;
    }
    std::string active() {
        std::string a;
        ReadSaverString("Active", &a);
        return a;
    }
    bool wait_for(const std::function<bool()>& f, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            if (f()) return true;
            SleepMs(2);
        }
        return f();
    }

    static inline PrivateXServer server_;
    static inline std::string dir_;
    std::string program_, home_, shm_, shots_;
    std::vector<pid_t> started_;
    SharedFrameHandle frame_;
};

TEST_F(ConfigXvfbTest, PreviewsTestsAndEditsAsAPersonUsesThem) {
    tool({program_, "render", "--frames", "1", "--size", "16x16", "--out", dir_ + "/first.png"});
    tool({program_, "displays", "activate", "[D] Line"});
    ASSERT_EQ(active(), "[D] Line");

    const std::string log = dir_ + "/sheet.log";
    setenv("MANDRA_REPORT_SHEET_SHOWN", "1", 1);
    const pid_t sheet = spawn({program_, "/c"}, log);
    unsetenv("MANDRA_REPORT_SHEET_SHOWN");
    started_.push_back(sheet);
    const std::string window = find_window("^The Mandrala Screen Saver v", 10000);
    ASSERT_FALSE(window.empty());

    // The pane preview draws inside the pane.
    const std::string pane = find_window("^Preview$", 5000);
    ASSERT_FALSE(pane.empty());
    SleepMs(1500);
    const double line = coverage(pane, "pane-line");
    EXPECT_GT(line, 0.01);
    brightness("root", "sheet-choose-display");

    // Another display: the pane shows it.
    click(window, kChooseList);
    std::vector<std::string> to_wave = {"Home"};
    for (int i = 0; i < 15; ++i) to_wave.push_back("Down");
    to_wave.push_back("Return");
    keys(to_wave);  // [D] Wave: a texture over the whole pane
    EXPECT_TRUE(wait_for([&] { return active() == "[D] Wave"; }, 3000));
    SleepMs(1500);
    const std::string pane2 = find_window("^Preview$", 5000);
    ASSERT_FALSE(pane2.empty());
    const double wave = coverage(pane2, "pane-wave");
    EXPECT_GT(wave, line * 2) << "line " << line << " wave " << wave;

    // "Full Screen Preview": a full-screen saver that a key ends; "Active" is as before once the
    // sheet is active again.
    click(window, kFullScreenButton);
    const std::string saver = find_window("^Screen Saver$", 5000);
    ASSERT_FALSE(saver.empty());
    EXPECT_EQ(active(), "Testing Current Settings");
    SleepMs(1000);
    EXPECT_GT(coverage("root", "full-screen-test", 4), 0.05);
    keys({"a"});
    EXPECT_TRUE(wait_for([&] { return find_window("^Screen Saver$", 100).empty(); }, 5000));
    tool({"xdotool", "windowfocus", window});
    EXPECT_TRUE(wait_for([&] { return active() == "[D] Wave"; }, 3000));
    EXPECT_FALSE(fs::exists(home_ + "/displays/Testing Current Settings.MDR"));

    // Back on "[D] Bezier", with a preview outside the sheet that follows its edits (the
    // external-preview flag the companion player sets).
    click(window, kChooseList);
    keys({"Home", "Return"});
    EXPECT_TRUE(wait_for([&] { return active() == "[D] Bezier"; }, 3000));
    ASSERT_TRUE(OpenSharedFrame(frame_));
    frame_.frame->external_preview.store(1);
    ::Display* x = XOpenDisplay(server_.display.c_str());
    ASSERT_NE(x, nullptr);
    const Window outside = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 640, 200, 150, 0, 0, BlackPixel(x, 0));
    XMapWindow(x, outside);
    XSync(x, False);
    started_.push_back(spawn({program_, "/p", std::to_string(outside)}));
    SleepMs(1500);
    const double wide = edges(std::to_string(outside), "outside-before-edit", 12);

    click(window, kEditTab);
    click(window, kFirstModuleNode);
    brightness("root", "sheet-bezier-controls");
    click(window, kThirdRowValueBox);
    keys({"ctrl+a", "1"});  // "Width" 12 -> 1: thin lines
    const auto edited = Clock::now();
    keys({"Tab"});
    // The preview names what it loads in the shared block; its first frame follows the load.
    ASSERT_TRUE(wait_for([&] { return shown_display() == "Preview"; }, 3000)) << shown_display();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - edited).count();
    std::printf("edit to reloaded preview: %lld ms (the Tab key's own delivery included)\n", static_cast<long long>(ms));
    ::testing::Test::RecordProperty("edit_to_reload_ms", static_cast<int>(ms));
    SleepMs(1500);
    const double thin = edges(std::to_string(outside), "outside-after-edit", 12);
    EXPECT_GT(thin, wide * 3 + 0.05) << "edges before " << wide << " after " << thin;
    frame_.frame->external_preview.store(0);
    XDestroyWindow(x, outside);
    XCloseDisplay(x);

    // Esc is Cancel: the sheet ends.
    tool({"xdotool", "windowfocus", window});
    keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(sheet, &status, WNOHANG) == sheet; }, 5000));
    started_.erase(std::find(started_.begin(), started_.end(), sheet));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(log + ".err");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("sheet shown at"), std::string::npos);
}

}  // namespace
}  // namespace mandra

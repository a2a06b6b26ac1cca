// The saver window end to end, on an X server of the test's own (Xvfb on a free display number).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "host_xvfb.h"
#include "sound/spectrum_frame.h"
#include "store/display_files.h"
#include "store/saver_key.h"

// Last: Xlib defines macros (None, Status) that clash with names in the headers above.
#include <X11/Xlib.h>


namespace mandra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using child_process::ToolResult;

class XServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/mandra-window-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        server_.start();
        display_ = server_.display;
    }

    static void TearDownTestSuite() {
        server_.stop();
        if (!dir_.empty()) fs::remove_all(dir_);
        display_.clear();
    }

    void SetUp() override {
        if (display_.empty()) GTEST_SKIP() << "no Xvfb";
        const char* bin = std::getenv("MANDRA_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        program_ = std::string(bin) + "/mandra";
        home_ = dir_ + "/home-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(home_);
        shm_ = "/mandra-window-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void TearDown() override {
        for (pid_t pid : started_) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        shm_unlink(shm_.c_str());
        sem_unlink_name();
    }

    void sem_unlink_name() {
        const std::string event = "/dev/shm/sem." + shm_.substr(1) + ".event";
        unlink(event.c_str());
    }

    std::vector<std::string> environment() const { return child_process::ChildEnvironment(display_, home_, shm_); }

    pid_t spawn(const std::vector<std::string>& args, int out_fd = -1) {
        return child_process::Spawn(args, environment(), out_fd);
    }

    pid_t start_saver(const std::vector<std::string>& args) {
        std::vector<std::string> all = {program_};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = spawn(all);
        if (pid > 0) started_.push_back(pid);
        return pid;
    }

    ToolResult tool(const std::vector<std::string>& args) { return child_process::RunTool(args, environment()); }

    // The exit status once the process has ended within the time, else -1 (still running).
    static int wait_exit(pid_t pid, int timeout_ms) { return child_process::WaitExit(pid, timeout_ms); }

    std::vector<std::string> saver_windows() {
        const ToolResult r = tool({"xdotool", "search", "--name", "^Screen Saver$"});
        std::vector<std::string> ids;
        std::istringstream in(r.out);
        for (std::string id; in >> id;) ids.push_back(id);
        return ids;
    }

    std::string wait_for_saver_window(int timeout_ms = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            const auto ids = saver_windows();
            if (!ids.empty()) return ids.front();
            SleepMs(50);
        }
        return {};
    }

    // Mean brightness 0..1 of a window's picture; with MANDRA_SCREENSHOT_DIR the picture is kept there.
    double brightness(const std::string& window, const std::string& name) {
        const std::string png = dir_ + "/" + shm_.substr(1) + "-" + name + ".png";
        tool({"import", "-window", window, png});
        if (const char* keep = std::getenv("MANDRA_SCREENSHOT_DIR")) {
            fs::copy_file(png, std::string(keep) + "/" + name + ".png", fs::copy_options::overwrite_existing);
        }
        const ToolResult r = tool({"convert", png, "-format", "%[fx:mean]", "info:"});
        return r.status == 0 && !r.out.empty() ? std::atof(r.out.c_str()) : -1.0;
    }

    // Whether a picture shows anything: a black window measures exactly 0.
    bool shows_picture(const std::string& window, const std::string& name) {
        const double mean = brightness(window, name);
        return mean > 0.001;
    }

    // The full-screen saver plays the default display, which switches among the saved displays
    // (some of whose palettes start dark): F2 makes it switch at once. The number of switches
    // that were needed is kept with the test's results.
    bool shows_picture_within_switches(const std::string& name, int switches) {
        for (int n = 0; n <= switches; ++n) {
            if (shows_picture("root", name)) {
                ::testing::Test::RecordProperty(name + "-switches", n);
                return true;
            }
            tool({"xdotool", "key", "F2"});
            SleepMs(1000);
        }
        return false;
    }

    // The store as a user's first run leaves it (the default displays), with NAME as "Active".
    void prepare_store(const std::string& active) {
        ASSERT_EQ(tool({program_, "render", "--frames", "1", "--size", "16x16", "--out", home_ + "/first.png"}).status, 0);
        ASSERT_EQ(tool({program_, "displays", "activate", active}).status, 0);
    }

    static inline PrivateXServer server_;
    static inline std::string display_;
    static inline std::string dir_;
    std::string program_, home_, shm_;
    std::vector<pid_t> started_;
};

TEST_F(XServerTest, FullScreenWindowKeysMouseAndSecondStart) {
    const pid_t saver = start_saver({"/s"});
    ASSERT_GT(saver, 0);
    const std::string window = wait_for_saver_window();
    ASSERT_FALSE(window.empty());
    EXPECT_NE(tool({"xprop", "-id", window, "WM_CLASS"}).out.find("\"WindowsScreenSaverClass\""), std::string::npos);
    SleepMs(1000);
    EXPECT_TRUE(shows_picture_within_switches("full-screen", 12));

    // Hot keys do not end it.
    tool({"xdotool", "key", "F2"});
    tool({"xdotool", "key", "Escape"});
    EXPECT_EQ(wait_exit(saver, 300), -1);

    // A second start only brings the first window to the front.
    const pid_t second = start_saver({"/s"});
    EXPECT_EQ(wait_exit(second, 5000), 0);
    EXPECT_EQ(saver_windows().size(), 1u);

    // Delete blanks the display and brings it back.
    tool({"xdotool", "key", "Delete"});
    SleepMs(300);
    EXPECT_FALSE(shows_picture("root", "blank"));
    tool({"xdotool", "key", "Delete"});
    SleepMs(1000);
    EXPECT_TRUE(shows_picture_within_switches("restarted", 12));
    EXPECT_EQ(wait_exit(saver, 10), -1);

    // 3 pixels from where the pointer was at creation: still running; 6 pixels: ends with 0.
    tool({"xdotool", "mousemove_relative", "--", "3", "0"});
    EXPECT_EQ(wait_exit(saver, 500), -1);
    tool({"xdotool", "mousemove_relative", "--", "0", "3"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
    EXPECT_TRUE(saver_windows().empty());
}

TEST_F(XServerTest, F5SuspendsBothThreadsAndResumesThem) {
    // The keys reach the run's threads: with both suspended the picture stands still.
    prepare_store("[D] Line");
    const pid_t saver = start_saver({"/s"});
    ASSERT_FALSE(wait_for_saver_window().empty());
    SleepMs(800);
    const std::string a = dir_ + "/" + shm_.substr(1) + "-a.png", b = dir_ + "/" + shm_.substr(1) + "-b.png";
    auto differ = [&] {
        tool({"import", "-window", "root", a});
        SleepMs(400);
        tool({"import", "-window", "root", b});
        const ToolResult r = tool({"compare", "-metric", "AE", a, b, "null:"});
        return r.status != 0;  // 0: the same picture, 1: different
    };
    EXPECT_TRUE(differ());
    tool({"xdotool", "key", "F5"});
    SleepMs(300);
    EXPECT_FALSE(differ());
    tool({"xdotool", "key", "F5"});
    SleepMs(300);
    EXPECT_TRUE(differ());
    EXPECT_EQ(wait_exit(saver, 10), -1);
}

TEST_F(XServerTest, PlainKeyEndsWithZero) {
    const pid_t saver = start_saver({"/s"});
    ASSERT_FALSE(wait_for_saver_window().empty());
    SleepMs(200);
    tool({"xdotool", "key", "a"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
}

std::vector<std::string> FolderListing(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(XServerTest, DisplayFileOnTheCommandLineLeavesTheStoreAsItWas) {
    // The store as the saver will see it: "Active" names a display of the saved-displays folder;
    // the file opened from elsewhere holds a display that draws at once.
    prepare_store("[D] Pattern");
    setenv("MANDRA_HOME", home_.c_str(), 1);
    std::string active;
    ASSERT_TRUE(ReadSaverString("Active", &active));
    ASSERT_EQ(active, "[D] Pattern");
    const std::string folder = SavedDisplaysFolder();
    const std::string file = dir_ + "/Shell Opened.MDR";
    fs::copy_file(folder + "/[D] Line.MDR", file, fs::copy_options::overwrite_existing);
    const auto listing = FolderListing(folder);

    const pid_t saver = start_saver({"/s", file});
    ASSERT_FALSE(wait_for_saver_window().empty());
    SleepMs(1000);
    EXPECT_TRUE(shows_picture("root", "display-file"));
    EXPECT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, kTestingDisplayName);  // the file plays as the test display meanwhile
    EXPECT_TRUE(DisplayFileExists(kTestingDisplayName));

    tool({"xdotool", "key", "q"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
    EXPECT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, "[D] Pattern");
    EXPECT_EQ(FolderListing(folder), listing);
    EXPECT_TRUE(fs::exists(file));
    unsetenv("MANDRA_HOME");
}

TEST_F(XServerTest, PreviewDrawsInsideAForeignWindow) {
    prepare_store("[D] Line");
    ::Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 40, 40, 320, 240, 0, 0, BlackPixel(x, 0));
    XMapWindow(x, parent);
    XSync(x, False);
    const pid_t preview = start_saver({"/p", std::to_string(parent)});
    SleepMs(1200);
    EXPECT_EQ(wait_exit(preview, 10), -1);
    EXPECT_TRUE(shows_picture(std::to_string(parent), "preview"));
    EXPECT_NE(tool({"xwininfo", "-children", "-id", std::to_string(parent)}).out.find("\"Preview\""),
              std::string::npos);
    // Input does not end a preview; the parent's end does.
    tool({"xdotool", "mousemove", "100", "100", "click", "1", "key", "a"});
    EXPECT_EQ(wait_exit(preview, 300), -1);
    XDestroyWindow(x, parent);
    XSync(x, False);
    EXPECT_EQ(wait_exit(preview, 5000), 0);
    XCloseDisplay(x);
}

TEST_F(XServerTest, LockerWindowByIdAndEnvironment) {
    prepare_store("[D] Line");
    ::Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    const Window lent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 150, 0, 0, BlackPixel(x, 0));
    XMapWindow(x, lent);
    XSync(x, False);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", lent);
    const pid_t hack = start_saver({"-window-id", hex});
    SleepMs(1200);
    EXPECT_TRUE(shows_picture(hex, "window-id"));
    kill(hack, SIGTERM);
    EXPECT_EQ(wait_exit(hack, 5000), 0);
    XDestroyWindow(x, lent);
    XCloseDisplay(x);
}

TEST_F(XServerTest, PreviewOfNoWindowFailsWithoutAWindow) {
    const std::vector<std::string> cases[] = {{"/p", "0"}, {"/p", "12345"}, {"/l", "4026531839"}, {"-window-id", "0x7ffffff"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(wait_exit(start_saver(args), 5000), 255);
    }
    EXPECT_TRUE(saver_windows().empty());
}

TEST_F(XServerTest, SharedBlockOfAnotherVersionStopsTheSaver) {
    // Another party holds a block of version 13 under the test's name.
    const int fd = shm_open(shm_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSpectrumFrameSize), 0);
    void* view = mmap(nullptr, kSpectrumFrameSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    auto* frame = static_cast<SpectrumFrame*>(view);
    frame->block_size.store(kSpectrumFrameSize);
    frame->version.store(13);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);

    const pid_t saver = start_saver({"/s"});
    EXPECT_EQ(wait_exit(saver, 5000), 255);
    EXPECT_TRUE(saver_windows().empty());
    EXPECT_EQ(frame->version.load(), 13u);  // left as it was
    munmap(view, kSpectrumFrameSize);
    close(fd);
}

}  // namespace
}  // namespace mandra

// The saver among the desktop's own programs: the wake rule against a close request from another
// program, "AutoRun" and "Priority" seen from outside the process, input while a frame takes
// seconds to draw, and the real XScreenSaver daemon running it as a hack.
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "desktop_saver_fixture.h"
#include "hack_user.h"
#include "run/render_threads.h"
#include "sound/spectrum_frame.h"

// Last: Xlib defines macros (None, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mandra::desktop_test {
namespace {

constexpr int kLowNice = kLowPriorityNiceSteps;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

// The nice value of every thread of a process, by thread name.
std::multimap<std::string, int> ThreadNiceValues(pid_t pid) {
    std::multimap<std::string, int> result;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
        std::string stat = ReadText(t.path().string() + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        // After the name: state is field 3; nice is field 19.
        for (int i = 3; i <= 19 && rest >> field; ++i) {
        }
        result.emplace(name, std::atoi(field.c_str()));
    }
    return result;
}

// Asks a window to close as a window manager or another program does (WM_DELETE_WINDOW).
void SendCloseRequest(const std::string& display, unsigned long window) {
    ::Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &e);
    XSync(x, False);
    XCloseDisplay(x);
}

// A display whose stamped lines take seconds a frame: every control of a Wander at its top, the
// shapes nested three deep with wide dots innermost.
constexpr const char kSlowDisplay[] =
    "[Header]\r\nMagic=1107313153\r\nClearFirst=0\r\n[Wander]\r\nUsed=1\r\n"
    "X Speed=0 60 60 60 0\r\nY Speed=0 60 60 60 0\r\nStrength=0 10 10 10 0\r\nX Tiling=0 20 20 20 0\r\n"
    "Y Tiling=0 20 20 20 0\r\nTile Type=0 5 5 5 0\r\nSymmetry=0 128 128 128 0\r\nSweep=0 360 360 360 0\r\n"
    "Type=0 15 15 15 0\r\nDiameter=0 320 320 320 0\r\nRotation=0 100 100 100 0\r\nSides=0 10 10 10 0\r\n"
    "Diameter (2)=0 320 320 320 0\r\nRotation  (2)=0 100 100 100 0\r\nSides (2)=0 10 10 10 0\r\n"
    "Diameter (3)=0 320 320 320 0\r\nRotation  (3)=0 100 100 100 0\r\nSides (3)=0 1 1 1 0\r\n"
    "[Palette]\r\nRedEffect=0\r\nGreenEffect=0\r\nBlueEffect=0\r\n";

TEST_F(DesktopTest, ACloseRequestWithoutInputIsIgnored) {
    // The window appears under the pointer, which reports a move of no distance.
    prepare_store("[D] Line");
    const pid_t saver = start_saver({"/s"});
    ASSERT_TRUE(wait_for_saver_window());
    SleepMs(700);
    const std::string id = tool({"xdotool", "search", "--name", "^Screen Saver$"}).out;
    ASSERT_FALSE(id.empty());
    SendCloseRequest(display_, std::strtoul(id.c_str(), nullptr, 10));
    EXPECT_EQ(wait_exit(saver, 1500), -1) << "a close request without input ended the saver";
    tool({"xdotool", "key", "a"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
}

class AutoRunTest : public DesktopTest {
protected:
    // A companion player of the test's own, registered as mandra-listen registers itself; it
    // notes its arguments and leaves.
    void register_player() {
        player_args_ = home_ + "/player-args";
        const std::string player = home_ + "/player.sh";
        WriteText(player, "#!/bin/sh\necho \"$@\" > '" + player_args_ + "'\n", 0755);
        const std::string reg = home_ + "/player.reg";
        WriteText(reg, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Auralith]\r\n@=\"" +
                           player + "\"\r\n");
        ASSERT_EQ(tool({program_, "store", "import", reg}).status, 0);
        set_option("AutoRun", "1");
    }

    bool player_started(int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            if (fs::exists(player_args_) && !ReadText(player_args_).empty()) return true;
            SleepMs(50);
        } while (Clock::now() < end);
        return false;
    }

    // The shared block, held by the test so that the saver sees what the test puts in it.
    SpectrumFrame* hold_block() {
        setenv("MANDRA_SHM", shm_.c_str(), 1);
        const bool opened = OpenSharedFrame(block_);
        unsetenv("MANDRA_SHM");
        return opened ? block_.frame : nullptr;
    }
    void TearDown() override {
        CloseSharedFrame(block_);
        DesktopTest::TearDown();
    }

    std::string player_args_;
    SharedFrameHandle block_;
};

TEST_F(AutoRunTest, WithoutSoundThePlayerStartsAndTheWholeProcessRunsLow) {
    prepare_store("[D] Line");
    register_player();
    SpectrumFrame* block = hold_block();
    ASSERT_NE(block, nullptr);
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    const pid_t saver = start_saver({"/s"});
    ASSERT_TRUE(wait_for_saver_window());
    ASSERT_TRUE(player_started(5000)) << "the companion player was not started";
    EXPECT_EQ(ReadText(player_args_), "/PPLAY\n");
    SleepMs(300);
    const auto nice = ThreadNiceValues(saver);
    ASSERT_GE(nice.size(), 3u);
    for (const auto& [name, value] : nice) {
        SCOPED_TRACE(name);
        EXPECT_GE(value, std::min(19, base + kLowNice));
        if (name == "render") {
            EXPECT_GT(value, std::min(18, base + kLowNice));
        }
    }
    tool({"xdotool", "key", "a"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
    EXPECT_EQ(block->request_player_close.load(), 1);  // the player this run started is asked to close
}

TEST_F(AutoRunTest, WhileSoundArrivesNoPlayerAndNormalPriority) {
    prepare_store("[D] Line");
    register_player();
    SpectrumFrame* block = hold_block();
    ASSERT_NE(block, nullptr);
    block->sound_arriving.store(1);
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    const pid_t saver = start_saver({"/s"});
    ASSERT_TRUE(wait_for_saver_window());
    SleepMs(1000);
    EXPECT_FALSE(player_started(0));
    for (const auto& [name, value] : ThreadNiceValues(saver)) {
        SCOPED_TRACE(name);
        if (name == "render") {
            EXPECT_GT(value, base);  // below normal, as always
            EXPECT_LT(value, base + kLowNice);
        } else {
            EXPECT_EQ(value, base);
        }
    }
    tool({"xdotool", "key", "a"});
    EXPECT_EQ(wait_exit(saver, 5000), 0);
    EXPECT_EQ(block->request_player_close.load(), 0);
}

// A frame that takes seconds: the window keeps answering and showing the moving colours, and a
// key or a mouse move still ends the saver at once rather than after the frame. On a quiet machine
// it ends within 200 ms (the time is recorded as a property of the test); the bound asserted here
// leaves room for a machine busy with the rest of the suite, and still fails a saver that waits
// for the frame or for its 2000 ms stop timeout.
TEST_F(DesktopTest, InputEndsTheSaverWhileAFrameTakesSeconds) {
    WriteText(home_ + "/Slow.MDR", kSlowDisplay);
    ASSERT_EQ(tool({program_, "displays", "import", home_ + "/Slow.MDR"}).status, 0);
    prepare_store("Slow");
    struct Case { const char* what; std::vector<std::string> input; };
    const Case cases[] = {
        {"key", {"xdotool", "key", "a"}},
        {"move", {"xdotool", "mousemove_relative", "--", "40", "30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t saver = start_saver({"/s"});
        ASSERT_TRUE(wait_for_saver_window());
        SleepMs(1500);
        const std::string a = screenshot(std::string("slow-a-") + c.what);
        SleepMs(400);
        const std::string b = screenshot(std::string("slow-b-") + c.what);
        EXPECT_GT(brightness(b), 0.001);
        EXPECT_TRUE(pictures_differ(a, b)) << "the picture stood still";
        tool(c.input);
        const auto sent = Clock::now();
        EXPECT_EQ(wait_exit(saver, 5000), 0);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        ::testing::Test::RecordProperty(std::string("end-ms-") + c.what, static_cast<int>(took));
        EXPECT_LE(took, 1500) << "the saver took " << took << " ms to end";
    }
}

// ---- XScreenSaver ---------------------------------------------------------------------------

// The daemon refuses to run hacks as root: the test runs it as a user of its own (hack_user.h).
using hack_user::FindOrMakeHackUser;
using hack_user::HackUser;
using hack_user::kTestUser;

class XScreenSaverTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(access("/usr/bin/xscreensaver", X_OK), 0) << "xscreensaver is missing (scripts/bootstrap.sh installs it)";
        user_ = FindOrMakeHackUser();
        ASSERT_TRUE(user_.why_not.empty()) << user_.why_not;
        user_home_ = home_ + "/user";
        fs::create_directories(user_home_);
    }

    void TearDown() override {
        if (daemon_ > 0) {
            as_user({"xscreensaver-command", "-exit"}, 3000);
            kill(-daemon_, SIGTERM);
            if (wait_exit(daemon_, 3000) < 0) kill(-daemon_, SIGKILL);
            waitpid(daemon_, nullptr, 0);
        }
        DesktopTest::TearDown();
    }

    std::vector<std::string> user_environment() const {
        return {"HOME=" + user_home_, "USER=" + std::string(kTestUser), "PATH=/usr/bin:/bin", "DISPLAY=" + display_,
                "MANDRA_HOME=" + home_, "MANDRA_SHM=" + shm_};
    }

    // Starts a program as the test user in a process group of its own; its pid.
    pid_t spawn_as_user(const std::vector<std::string>& args, const std::string& log) {
        return hack_user::SpawnAsUser(user_, args, user_environment(), log);
    }

    int as_user(const std::vector<std::string>& args, int timeout_ms) {
        const pid_t pid = spawn_as_user(args, user_home_ + "/command.log");
        const int status = wait_exit(pid, timeout_ms);
        if (status < 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return status;
    }

    // The hacks the test user runs: processes of that user whose program is the saver.
    std::vector<pid_t> running_hacks() {
        std::vector<pid_t> pids;
        std::error_code ec;
        for (const auto& p : fs::directory_iterator("/proc", ec)) {
            const pid_t pid = std::atoi(p.path().filename().c_str());
            if (pid <= 0) continue;
            struct stat st {};
            if (stat(p.path().c_str(), &st) != 0 || st.st_uid != user_.uid) continue;
            const std::string cmdline = ReadText(p.path().string() + "/cmdline");
            if (cmdline.rfind(program_ + '\0', 0) == 0 && ReadText(p.path().string() + "/stat").find(" Z ") == std::string::npos) {
                pids.push_back(pid);
            }
        }
        return pids;
    }

    bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            if (condition()) return true;
            SleepMs(50);
        } while (Clock::now() < end);
        return condition();
    }

    void chown_tree(const std::string& root) {
        if (geteuid() != 0) return;
        std::error_code ec;
        lchown(root.c_str(), user_.uid, user_.gid);
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) lchown(e.path().c_str(), user_.uid, user_.gid);
    }

    HackUser user_;
    std::string user_home_;
    pid_t daemon_ = -1;
};

TEST_F(XScreenSaverTest, TheDaemonRunsTheSaverAsAHack) {
    prepare_store("[D] Line");
    // The daemon's settings: this program as the only hack, as a user lists it.
    WriteText(user_home_ + "/.xscreensaver",
              "timeout: 0:30:00\ncycle: 0:30:00\nlock: False\nfade: False\nunfade: False\nsplash: False\n"
              "mode: one\nselected: 0\ndpmsEnabled: False\nprograms: " + program_ + " -root \\n\n");
    chown_tree(home_);
    daemon_ = spawn_as_user({"xscreensaver", "--no-splash", "--verbose"}, user_home_ + "/daemon.log");
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(wait_until([&] { return as_user({"xscreensaver-command", "-time"}, 2000) == 0; }, 10000))
        << ReadText(user_home_ + "/daemon.log");
    ASSERT_EQ(as_user({"xscreensaver-command", "-activate"}, 3000), 0);
    ASSERT_TRUE(wait_until([&] { return !running_hacks().empty(); }, 10000))
        << "no saver was started\n" << ReadText(user_home_ + "/daemon.log");
    SleepMs(1500);
    EXPECT_FALSE(running_hacks().empty()) << "the saver ended\n" << ReadText(user_home_ + "/daemon.log");
    EXPECT_GT(brightness(screenshot("xscreensaver")), 0.001) << "the screen stayed black";

    ASSERT_EQ(as_user({"xscreensaver-command", "-deactivate"}, 3000), 0);
    EXPECT_TRUE(wait_until([&] { return running_hacks().empty(); }, 5000)) << "the saver did not end";
}

}  // namespace
}  // namespace mandra::desktop_test

// The full-screen saver playing a display whose plug-in faults, on an X server of the test's own.
// Each time the fault is recorded as "Exception", the saver keeps its window until real input
// ends it with status 0, and the user's displays and options are as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "host_xvfb.h"
#include "store/display_files.h"
#include "store/saver_key.h"

namespace mandra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::map<std::string, std::string> FolderBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[e.path().filename().string()] = bytes.str();
    }
    return files;
}

struct FaultCase {
    const char* file;
    int within_ms;  // the fault is recorded within this time of the start
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.file; }

class PlugInSaverTest : public ::testing::TestWithParam<FaultCase> {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/mandra-plugin-saver-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        server_.start();
    }
    static void TearDownTestSuite() {
        server_.stop();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void SetUp() override {
        if (server_.display.empty()) GTEST_SKIP() << "no Xvfb";
        program_ = std::string(std::getenv("MANDRA_TEST_BIN")) + "/mandra";
        const std::string name = fs::path(GetParam().file).stem().string();
        home_ = dir_ + "/home-" + name;
        shm_ = "/mandra-plugin-saver-" + std::to_string(getpid()) + "-" + name;
        fs::create_directories(home_);
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", shm_.c_str(), 1);
        setenv("DISPLAY", server_.display.c_str(), 1);
    }
    void TearDown() override {
        if (saver_ > 0 && kill(saver_, 0) == 0) kill(saver_, SIGKILL);
        if (saver_ > 0) waitpid(saver_, nullptr, 0);
        shm_unlink(shm_.c_str());
        unlink(("/dev/shm/sem." + shm_.substr(1) + ".event").c_str());
    }

    pid_t Spawn(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static int WaitExit(pid_t pid, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            SleepMs(20);
        } while (Clock::now() < end);
        return -1;
    }
    int Run(std::vector<std::string> args) { return WaitExit(Spawn(std::move(args)), 30000); }

    static inline PrivateXServer server_;
    static inline std::string dir_;
    std::string program_, home_, shm_;
    pid_t saver_ = -1;
};

TEST_P(PlugInSaverTest, FaultIsRecordedAndTheSaverEndsCleanly) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds signals until the thread makes a call of its own; a bare spin makes none.
    if (std::string(GetParam().file) == "tp_loop_draw.so") GTEST_SKIP() << "a bare spin is not interruptible under TSan";
#endif
    // A user's store after the first run, with the faulting plug-in and a display that uses it.
    ASSERT_EQ(Run({program_, "render", "--frames", "1", "--size", "16x16", "--out", home_ + "/first.png"}), 0);
    const fs::path plugins = fs::path(home_) / "plugins";
    ASSERT_TRUE(fs::exists(plugins / "bubbles.so"));  // the first run brought the examples
    fs::copy_file(fs::path(MANDRA_TEST_PLUGIN_DIR) / GetParam().file, plugins / GetParam().file);
    std::ofstream(fs::path(SavedDisplaysFolder()) / "Faulty.MDR", std::ios::binary)
        << "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n[Star]\r\nUsed=1\r\n[PlugIn]\r\nUsed=1\r\nPluginPath="
        << GetParam().file << "\r\n[PlugIn1]\r\nUsed=1\r\nPluginPath=bubbles.so\r\n";
    ASSERT_EQ(Run({program_, "displays", "activate", "Faulty"}), 0);
    ASSERT_EQ(Run({program_, "options", "Speed", "2"}), 0);
    const auto displays = FolderBytes(SavedDisplaysFolder());

#if defined(__SANITIZE_ADDRESS__)
    // A faulted run ends without freeing its modules' state (the process ends next): not a leak
    // to report here.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    saver_ = Spawn({program_, "/s"});
    ASSERT_GT(saver_, 0);
    std::string exception;
    const auto end = Clock::now() + std::chrono::milliseconds(GetParam().within_ms);
    while (Clock::now() < end && !(ReadSaverString("Exception", &exception) && !exception.empty())) SleepMs(50);
    EXPECT_EQ(exception, "Faulty.PlugIn");
    // Still there, with its window: no crash, nothing left behind by the fault.
    EXPECT_EQ(WaitExit(saver_, 500), -1);
    if (const char* keep = std::getenv("MANDRA_SCREENSHOT_DIR")) {
        Run({"import", "-window", "root", std::string(keep) + "/plugin-fault-" + fs::path(GetParam().file).stem().string() + ".png"});
    }
    Run({"xdotool", "key", "q"});
    EXPECT_EQ(WaitExit(saver_, 5000), 0);
    saver_ = -1;

    EXPECT_EQ(FolderBytes(SavedDisplaysFolder()), displays);
    std::string active;
    EXPECT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, "Faulty");
    int32_t speed = 0;
    EXPECT_TRUE(ReadSaverInt("Speed", &speed));
    EXPECT_EQ(speed, 2);
    EXPECT_TRUE(fs::exists(plugins / GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Faults, PlugInSaverTest,
                         ::testing::Values(FaultCase{"tp_null_draw.so", 8000}, FaultCase{"tp_divide_draw.so", 8000},
                                           FaultCase{"tp_throw_draw.so", 8000}, FaultCase{"tp_loop_draw.so", 12000},
                                           FaultCase{"tp_busy_draw.so", 12000}),
                         [](const auto& info) { return fs::path(info.param.file).stem().string(); });

}  // namespace
}  // namespace mandra

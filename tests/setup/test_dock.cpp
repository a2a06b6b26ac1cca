// The launcher: its idle decision, and its window as setup and the uninstaller find and close it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dock/idle_watch.h"
#include "tests/host_xvfb.h"
#include "platform/launcher_windows.h"
#include "platform/shell_links.h"

namespace mandra {
namespace {

TEST(IdleWatch, StartsTheSaverOncePerIdleStretchWhenNothingElseWill) {
    struct Step { uint64_t idle_ms; int32_t timeout_s; bool system, saver, start; };
    const Step steps[] = {
        {1000, 60, false, false, false},    // not idle long enough
        {60000, 60, true, false, false},    // a screen-saver system runs: its job
        {60000, 60, false, true, false},    // the saver already runs
        {60000, 60, false, false, true},    // idle: start it
        {65000, 60, false, false, false},   // still the same idle stretch
        {10, 60, false, false, false},      // input came back
        {61000, 60, false, false, true},    // a new idle stretch
        {999999, 0, false, false, false},   // no idle time set
    };
    IdleWatch watch;
    for (const Step& s : steps) {
        EXPECT_EQ(ShouldStartSaver(watch, s.idle_ms, s.timeout_s, s.system, s.saver), s.start) << s.idle_ms;
    }
}

TEST(Launcher, ItsWindowIsFoundAndClosedAsSetupAndTheUninstallerDo) {
    PrivateXServer x;
    x.start("800x600x24");
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    char home[] = "/tmp/mandra-dock-test.XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    setenv("MANDRA_HOME", home, 1);
    setenv("MANDRA_SHM", "/mandra-dock-test", 1);
    setenv("DISPLAY", x.display.c_str(), 1);
    const std::string dock = std::string(std::getenv("MANDRA_TEST_BIN")) + "/mandra-dock";
    const int pid = StartProgram({dock}, false);
    ASSERT_GT(pid, 0);
    int found = 0;
    for (int i = 0; i < 100 && found == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = CountLauncherWindows();
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(CloseLauncherWindows(5000), 1);
    EXPECT_EQ(CountLauncherWindows(), 0);
    int status = -1;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the launcher did not end on the close request";
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    unsetenv("DISPLAY");
    x.stop();
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace mandra

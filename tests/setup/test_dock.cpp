// The launcher's window as setup and the uninstaller find and close it (its idle watch: tests/test_dock.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/host_xvfb.h"
#include "platform/launcher_windows.h"
#include "platform/shell_links.h"

namespace mandra {
namespace {

// Starts mandra-dock on a private X server, waits until its window can be counted, then closes it
// through CloseLauncherWindows and expects both window and process to end. DISPLAY is set before
// the start so that the child and the window functions meet on the same server.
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
    // The window appears some time after the process starts, so this polls up to 100 times at 50
    // ms, about five seconds.
    for (int i = 0; i < 100 && found == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = CountLauncherWindows();
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(CloseLauncherWindows(5000), 1);
    EXPECT_EQ(CountLauncherWindows(), 0);
    int status = -1;
    // waitpid returns 0 while the child still runs. WIFEXITED does not take the initial -1 for an
    // exit, so a child that outlasts the polls fails the check and is killed and reaped.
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

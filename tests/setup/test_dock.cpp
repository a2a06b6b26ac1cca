// The launcher: its idle decision, and its window as setup and the uninstaller find and close it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "dock/idle_watch.h"
#include "dock/inhibit_list.h"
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

TEST(InhibitList, OnlyItsSenderEndsARequestAndALeavingSenderEndsAll) {
    InhibitList list;
    const uint32_t a = list.inhibit(":1.7", "player");
    const uint32_t b = list.inhibit(":1.8", "slides");
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_FALSE(list.uninhibit(":1.8", a));  // not its request
    EXPECT_TRUE(list.any());
    EXPECT_TRUE(list.uninhibit(":1.7", a));
    EXPECT_FALSE(list.uninhibit(":1.7", a));  // already ended
    list.sender_gone(":1.8");
    EXPECT_FALSE(list.any());
}

// Runs a command line of the test's own making; its output.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[1024];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
    return out;
}

// A session bus of the test's own: the daemon's pid and address.
struct PrivateBus {
    pid_t pid = -1;
    std::string address;
    void start() {
        int fds[2];
        if (access("/usr/bin/dbus-daemon", X_OK) != 0 || pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            _exit(127);
        }
        close(fds[1]);
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(Launcher, WithoutAScreenSaverSystemItTakesTheDesktopsInhibitRequests) {
    PrivateXServer x;
    x.start("640x480x24");
    PrivateBus bus;
    bus.start();
    if (x.display.empty() || bus.address.empty() || access("/usr/bin/gdbus", X_OK) != 0) {
        x.stop();
        bus.stop();
        GTEST_SKIP() << "no Xvfb, dbus-daemon or gdbus";
    }
    char home[] = "/tmp/mandra-dock-bus.XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    setenv("MANDRA_HOME", home, 1);
    setenv("MANDRA_SHM", "/mandra-dock-bus-test", 1);
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    const int pid = StartProgram({std::string(std::getenv("MANDRA_TEST_BIN")) + "/mandra-dock"}, false);
    ASSERT_GT(pid, 0);
    const std::string call = "gdbus call --session --dest org.freedesktop.ScreenSaver --object-path "
                             "/org/freedesktop/ScreenSaver --method org.freedesktop.ScreenSaver.";
    std::string answer;
    for (int i = 0; i < 50 && answer.find("uint32") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = Shell(call + "Inhibit video watching");
    }
    EXPECT_NE(answer.find("(uint32 1,)"), std::string::npos) << answer;
    // Another connection cannot end that request.
    EXPECT_NE(Shell(call + "UnInhibit 1").find("no such request"), std::string::npos);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    bus.stop();
    x.stop();
    std::filesystem::remove_all(home);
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

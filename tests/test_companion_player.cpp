/*
 * Checks the helpers that decide whether and how the companion player is started, and the mapping
 * from processor clock to speed. Table-driven cases stream their input into the failure message,
 * which identifies the row that failed. The spawn test starts a real process and works in its own
 * directory under /tmp.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/processor_clock.h"
#include "sound/companion_player.h"
#include "sound/spectrum_frame.h"

using namespace mandra;

// The low 16 bits decide: 0x0001000E holds 14 there and is compatible, 0x00050000 holds zero there
// and counts as not installed.
TEST(CompanionPlayer, StructVersionLow16Bits) {
    struct Case {
        uint32_t ver;
        bool installed, compatible;
    } cases[] = {
        {0, false, false}, {14, true, true}, {13, true, false}, {0x0001000E, true, true}, {0x00050000, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerInstalled(c.ver), c.installed) << c.ver;
        EXPECT_EQ(PlayerCompatible(c.ver), c.compatible) << c.ver;
    }
}

// A path with no directory, or too short a one, falls back to "/Auralith" below the second
// argument.
TEST(CompanionPlayer, DirectoryRule) {
    struct Case {
        const char* exe;
        const char* dir;
    } cases[] = {
        {"/opt/auralith/bin/auralith", "/opt/auralith/bin"},
        {"C:\\Program Files\\Auralith\\Auralith.exe", "C:\\Program Files\\Auralith"},
        {"/ab/player", "/ab"},    // three characters remain
        {"/a/player", "/pf/Auralith"},  // two remain: too short
        {"player", "/pf/Auralith"},
        {"", "/pf/Auralith"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerDirectory(c.exe, "/pf"), c.dir) << c.exe;
}

TEST(CompanionPlayer, FullScreenOnlyAtTheScreensBottom) {
    EXPECT_TRUE(PlayerMayStartFullScreen(1080, 1080));
    EXPECT_FALSE(PlayerMayStartFullScreen(1024, 1080));
    EXPECT_EQ(PlayerArguments("/usr/bin/mandra-listen", true),
              (std::vector<std::string>{"/usr/bin/mandra-listen", "/PPLAY"}));
    EXPECT_EQ(PlayerArguments("/usr/bin/mandra-listen", false), (std::vector<std::string>{"/usr/bin/mandra-listen"}));
    // Without a program path there is no argument list, even when full screen is allowed.
    EXPECT_TRUE(PlayerArguments("", true).empty());
}

// A quoted path keeps its spaces and loses its quotes; whatever follows the program is dropped.
TEST(CompanionPlayer, WinAmpCommandIsCutAfterExe) {
    struct Case {
        const char* command;
        std::vector<std::string> argv;
    } cases[] = {
        {"\"C:\\Program Files\\Winamp\\winamp.exe\" \"%1\"", {"C:\\Program Files\\Winamp\\winamp.exe"}},
        {"C:\\WINAMP\\WINAMP.EXE /ADD \"%1\"", {"C:\\WINAMP\\WINAMP.EXE"}},
        {"/usr/bin/winamp %1; rm -rf ~", {"/usr/bin/winamp"}},
        {"  ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(WinAmpArguments(c.command), c.argv) << c.command;
}

TEST(CompanionPlayer, SpawnPassesWordsWithoutAShell) {
    char dir_template[] = "/tmp/mandra-spawn-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    // A shell would split this at ';' and '&' and create "a" instead.
    const std::string odd = dir + "/a;b&c $(d)";
    ASSERT_TRUE(SpawnDetached({"touch", odd}));
    struct stat st {};
    // The process is detached, so its file may appear after the call returns: wait up to 200 times
    // 5 ms, one second.
    for (int i = 0; i < 200 && stat(odd.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(stat(odd.c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/a").c_str(), &st), 0);
    EXPECT_FALSE(SpawnDetached({dir + "/no-such-program"}));
    EXPECT_FALSE(SpawnDetached({}));
    unlink(odd.c_str());
    rmdir(dir.c_str());
}

TEST(CompanionPlayer, CloseRequestGoesThroughTheBlock) {
    SpectrumFrame frame{};
    RequestPlayerClose(frame);
    EXPECT_EQ(frame.request_player_close.load(), 1);
}

// Upper ends belong to their step: 233 still gives 3, 234 gives 5.
TEST(ProcessorClock, SpeedSteps) {
    struct Case {
        uint32_t mhz;
        int32_t speed;
    } cases[] = {{0, 0}, {200, 0}, {201, 3}, {233, 3}, {234, 5}, {300, 5}, {301, 6}, {4000, 6}};
    for (const Case& c : cases) EXPECT_EQ(SpeedForClockMhz(c.mhz), c.speed) << c.mhz;
}

TEST(ProcessorClock, TodaysMachinesGetSix) {
    // Above 300 MHz SpeedForClockMhz gives 6, which the next line expects.
    EXPECT_GT(ProcessorClockMhz(), 300u);
    EXPECT_EQ(DefaultSpeed(), 6);
    EXPECT_EQ(ProcessorClockMhz(), ProcessorClockMhz());  // measured once
}

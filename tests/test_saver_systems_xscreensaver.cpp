// The registration against the real XScreenSaver daemon on a private Xvfb: found as running,
// the saver put in the user's ~/.xscreensaver and selected, run by the daemon as its hack, and
// taken out again. The daemon refuses to run as root: it runs as a test user of its own.
#include <fcntl.h>
#include <stdio.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "hack_user.h"
#include "host_xvfb.h"
#include "setup/saver_systems/saver_systems.h"

namespace mandra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using hack_user::kTestUser;

// Starts the real daemon as a test user on a private X server and watches /proc to see whether it
// runs the saver. SetUp prepares the user, the home, the display and the environment; each test
// starts the daemon and waits for its answer before going on; TearDown ends the daemon and its
// hacks before the server and the home go. saver_ is shared state: hacks() looks for that very
// path, so a test that registers another copy changes saver_ first. What a root test process
// creates for the daemon is handed to the test user.
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests the condition at least once, and again after the deadline, so a change during the last
// sleep is not missed. The limit does not cut a condition short: one that waits two seconds itself
// can overrun it by that much.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (condition()) return true;
        SleepMs(50);
    } while (Clock::now() < end);
    return condition();
}

class XScreenSaverRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access("/usr/bin/xscreensaver", X_OK), 0) << "xscreensaver is missing (scripts/bootstrap.sh installs it)";
        const char* bin = std::getenv("MANDRA_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        // Resolved to the real absolute path, because hacks() compares it character by character
        // with the command lines of processes.
        saver_ = fs::canonical(std::string(bin) + "/mandra").string();
        user_ = hack_user::FindOrMakeHackUser();
        ASSERT_TRUE(user_.why_not.empty()) << user_.why_not;
        char pattern[] = "/tmp/mandra-xss-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // mkdtemp creates the folder with mode 0700. The daemon may run as another user, who has
        // to enter the home and, after the chown, can write there.
        chmod(home_.c_str(), 0755);
        if (geteuid() == 0) ASSERT_EQ(chown(home_.c_str(), user_.uid, user_.gid), 0);
        server_.start();
        ASSERT_FALSE(server_.display.empty()) << "Xvfb could not be started";
        // These variables serve the test process and what it starts through Shell or fork;
        // spawn_as_user passes a list of its own.
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", ("/mandra-xss-" + std::to_string(getpid())).c_str(), 1);
        setenv("DISPLAY", server_.display.c_str(), 1);
    }

    void TearDown() override {
        if (daemon_ > 0) {
            // The request to exit needs the X server, so it comes while the server is still up.
            // After it the whole process group gets SIGTERM, and SIGKILL if the daemon has not
            // ended in three seconds.
            as_user({"xscreensaver-command", "-exit"}, 3000);
            kill(-daemon_, SIGTERM);
            if (WaitExit(daemon_, 3000) < 0) kill(-daemon_, SIGKILL);
            // Reaps the daemon after a SIGKILL; if WaitExit has already done so, the call returns
            // at once with an error.
            waitpid(daemon_, nullptr, 0);
        }
        for (pid_t pid : hacks()) kill(pid, SIGKILL);
        server_.stop();
        unsetenv("DISPLAY");
        fs::remove_all(home_);
    }

    // Returns the exit status, 128 if a signal ended the process, and -1 if it has not ended in
    // time. After -1 the child is still there, and the caller has to kill and reap it.
    static int WaitExit(pid_t pid, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            SleepMs(20);
        } while (Clock::now() < end);
        return -1;
    }

    // A program run as the test user, in a process group of its own, with the test's home.
    pid_t spawn_as_user(const std::vector<std::string>& args, const std::string& log) {
        // The shared block's name differs from the one SetUp sets, so the hack and the test
        // process do not use the same block.
        const std::vector<std::string> env = {"HOME=" + home_, std::string("USER=") + kTestUser, "PATH=/usr/bin:/bin",
                                              "DISPLAY=" + server_.display, "MANDRA_HOME=" + home_,
                                              "MANDRA_SHM=/mandra-xss-hack-" + std::to_string(getpid())};
        return hack_user::SpawnAsUser(user_, args, env, log);
    }

    // Returns -1 when the time is up. The negative pid kills the whole process group, which
    // spawn_as_user gives each program, and the wait leaves no zombie.
    int as_user(const std::vector<std::string>& args, int timeout_ms) {
        const pid_t pid = spawn_as_user(args, "/dev/null");
        const int status = WaitExit(pid, timeout_ms);
        if (status < 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return status;
    }

    // Other tests run hacks of the same user and program at the same time, on displays of their own.
    bool OnOurDisplay(const std::string& environment) const {
        const std::string d = server_.display;
        // /proc separates the variables with NULs, and the first DISPLAY decides. A screen number
        // may follow after a dot: for the display ":5", both ":5" and ":5.0" match, but ":50" does
        // not.
        for (size_t start = 0; start < environment.size();) {
            const size_t end = environment.find('\0', start);
            const std::string v = environment.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (v.rfind("DISPLAY=", 0) == 0) return v.substr(8) == d || v.rfind("DISPLAY=" + d + ".", 0) == 0;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return false;
    }

    // The test user's processes running the saver as a hack on this test's display.
    std::vector<pid_t> hacks() {
        std::vector<pid_t> pids;
        std::error_code ec;
        for (const auto& p : fs::directory_iterator("/proc", ec)) {
            // Names in /proc that are no numbers give 0 and are skipped. A process can end at any
            // moment during the loop; stat then fails and it is skipped as well.
            const pid_t pid = std::atoi(p.path().filename().c_str());
            struct stat st {};
            if (pid <= 0 || stat(p.path().c_str(), &st) != 0 || st.st_uid != user_.uid) continue;
            // The arguments are separated by NULs, so the comparison needs the full path as the
            // first argument and the root option right after it.
            const std::string cmdline = ReadText(p.path().string() + "/cmdline");
            // The daemon passes -root as --root.
            const bool root = cmdline.rfind(saver_ + '\0' + "-root", 0) == 0 || cmdline.rfind(saver_ + '\0' + "--root", 0) == 0;
            // A zombie has state Z behind its name in stat. It has already ended, and counting it
            // would make the wait for the hack's end fail.
            if (root && OnOurDisplay(ReadText(p.path().string() + "/environ")) &&
                ReadText(p.path().string() + "/stat").find(") Z ") == std::string::npos) {
                pids.push_back(pid);
            }
        }
        return pids;
    }

    PrivateXServer server_;
    std::string home_, saver_;
    hack_user::HackUser user_;
    // gtest calls TearDown after a failed SetUp too; with -1 it then sends the daemon no signals.
    pid_t daemon_ = -1;
};

TEST_F(XScreenSaverRegistration, TheDaemonRunsTheRegisteredSaver) {
    daemon_ = spawn_as_user({"xscreensaver", "--no-splash"}, home_ + "/daemon.log");
    ASSERT_GT(daemon_, 0);
    // A started process is not yet a ready daemon. The command gets its answer from the running
    // daemon, so status 0 shows that registration can find it.
    ASSERT_TRUE(WaitUntil([&] { return as_user({"xscreensaver-command", "-version"}, 2000) == 0; }, 10000))
        << ReadText(home_ + "/daemon.log");

    // A copy of its own, so that other tests' hacks of the build's program are not taken for it.
    const std::string copy = home_ + "/bin/mandra";
    fs::create_directories(home_ + "/bin");
    fs::copy_file(saver_, copy);
    // From here on hacks() looks for the copy, which is also the path that gets registered.
    saver_ = copy;
    if (geteuid() == 0) {
        ASSERT_EQ(chown((home_ + "/bin").c_str(), user_.uid, user_.gid), 0);
    }

    const SaverSystemProbe probe = ProbeSaverSystems();
    EXPECT_TRUE(probe.xscreensaver_answers);
    const SaverRegistration r = RegisterWithSaverSystems(saver_);
    ASSERT_TRUE(r.registered) << (r.lines.empty() ? "" : r.lines[0]);
    const std::string file = home_ + "/.xscreensaver";
    ASSERT_TRUE(fs::exists(file));
    // Registration ran in the test process, so under root the new file belongs to root; the
    // daemon's user has to own its settings.
    if (geteuid() == 0) ASSERT_EQ(chown(file.c_str(), user_.uid, user_.gid), 0);

    ASSERT_EQ(as_user({"xscreensaver-command", "-activate"}, 3000), 0);
    ASSERT_TRUE(WaitUntil([&] { return !hacks().empty(); }, 15000))
        << "the daemon did not run the saver\n" << ReadText(home_ + "/daemon.log") << ReadText(file).substr(0, 400);
    // The process exists before it has drawn anything; the pause gives the picture some content.
    SleepMs(1500);
    const std::string png = home_ + "/xscreensaver.png";
    // The result is not checked, so a missing import program does not fail the test by itself. The
    // picture must exist when MANDRA_SCREENSHOT_DIR is set, as copy_file throws without it.
    std::system(("import -window root " + png + " 2>/dev/null").c_str());
    if (const char* keep = std::getenv("MANDRA_SCREENSHOT_DIR")) {
        fs::copy_file(png, std::string(keep) + "/saver-systems-xscreensaver.png", fs::copy_options::overwrite_existing);
    }
    ASSERT_EQ(as_user({"xscreensaver-command", "-deactivate"}, 3000), 0);
    EXPECT_TRUE(WaitUntil([&] { return hacks().empty(); }, 8000)) << "the saver did not end";

    const std::vector<std::string> undone = UnregisterFromSaverSystems(saver_);
    ASSERT_FALSE(undone.empty());
    EXPECT_FALSE(fs::exists(file)) << "the file setup created goes with the saver";
}

// Runs a command line of the test's own making; its output (and status).
std::string Shell(const std::string& command, int* status) {
    // *status is left as it was if popen fails, so callers start it at -1, which also stands for
    // an end by a signal. The error output is merged in, so a failed check can show it.
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    const int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The installation's step "Setting default screen saver..." and the uninstaller, as programs.
TEST_F(XScreenSaverRegistration, SetupSelectsTheInstalledCopyAndTheUninstallerTakesItBack) {
    daemon_ = spawn_as_user({"xscreensaver", "--no-splash"}, home_ + "/daemon.log");
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(WaitUntil([&] { return as_user({"xscreensaver-command", "-version"}, 2000) == 0; }, 10000));
    const std::string bin = std::getenv("MANDRA_TEST_BIN");
    int status = -1;
    const std::string out = Shell("'" + bin + "/mandra-setup' --unattended", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Setting default screen saver..."), std::string::npos) << out;
    EXPECT_NE(out.find("XScreenSaver: " + home_ + "/.local/bin/mandra -root selected"), std::string::npos) << out;
    // Setup installed a copy of its own and the daemon runs that one, so hacks() has to look for
    // this path before the first wait.
    saver_ = home_ + "/.local/bin/mandra";
    const std::string file = home_ + "/.xscreensaver";
    // The installation was made by the test (root): the home becomes the test user's.
    if (geteuid() == 0) {
        std::error_code ec;
        // lchown changes a symbolic link itself and not its target, which may lie outside the
        // home. The home folder is not among the entries, but SetUp has already given it to the
        // user.
        for (const auto& e : fs::recursive_directory_iterator(home_, ec)) lchown(e.path().c_str(), user_.uid, user_.gid);
    }

    ASSERT_EQ(as_user({"xscreensaver-command", "-activate"}, 3000), 0);
    EXPECT_TRUE(WaitUntil([&] { return !hacks().empty(); }, 15000)) << "the daemon did not run the installed saver";
    ASSERT_EQ(as_user({"xscreensaver-command", "-deactivate"}, 3000), 0);
    EXPECT_TRUE(WaitUntil([&] { return hacks().empty(); }, 8000));

    const std::string removed = Shell("'" + home_ + "/.local/share/mandra/mandra-uninstall' --yes", &status);
    EXPECT_EQ(status, 0) << removed;
    EXPECT_FALSE(fs::exists(file)) << "the uninstaller left the saver's ~/.xscreensaver";
}

// While XScreenSaver runs, the launcher's idle watch leaves the starting to it.
TEST_F(XScreenSaverRegistration, TheLaunchersIdleWatchRestsWhileTheDaemonRuns) {
    daemon_ = spawn_as_user({"xscreensaver", "--no-splash"}, home_ + "/daemon.log");
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(WaitUntil([&] { return as_user({"xscreensaver-command", "-version"}, 2000) == 0; }, 10000));
    const std::string bin = std::getenv("MANDRA_TEST_BIN");
    const std::string fake = home_ + "/fake-saver", started = home_ + "/started";
    // The script adds its arguments to a file at each start, so the mere existence of that file
    // proves that the launcher started a saver.
    std::ofstream(fake) << "#!/bin/sh\necho \"$@\" >> '" << started << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    int status = -1;
    Shell("'" + bin + "/mandra-dock' --set-idle 1", &status);
    ASSERT_EQ(status, 0);
    const pid_t dock = fork();
    if (dock == 0) {
        // Changed in the child alone; the test process keeps its own environment. The xcb platform
        // makes Qt use the private display from DISPLAY.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl((bin + "/mandra-dock").c_str(), "mandra-dock", "--window", "--saver", fake.c_str(), nullptr);
        // Reached just when execl fails. _exit leaves without running the exit handlers copied
        // from the test process.
        _exit(127);
    }
    ASSERT_GT(dock, 0);
    SleepMs(4000);
    EXPECT_FALSE(fs::exists(started)) << "the launcher started the saver while XScreenSaver runs";
    // The launcher is ended and reaped here, because TearDown knows nothing of it and goes on to
    // stop the server and delete the home.
    kill(dock, SIGTERM);
    waitpid(dock, nullptr, 0);
}

}  // namespace
}  // namespace mandra

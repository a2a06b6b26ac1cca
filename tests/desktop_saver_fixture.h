// The saver as a desktop runs it: a private Xvfb, private settings and shared block, the program
// started as its own process, the desktop's tools (xdotool, import) to drive and look at it.
#pragma once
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
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_xvfb.h"

namespace mandra::desktop_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using child_process::ToolResult;

class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/mandra-desktop-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        chmod(dir_.c_str(), 0755);  // a test user of its own must reach its home below
        server_.start();
        display_ = server_.display;
    }

    static void TearDownTestSuite() {
        server_.stop();
        if (!dir_.empty()) fs::remove_all(dir_);
        display_.clear();
    }

    void SetUp() override {
        ASSERT_FALSE(display_.empty()) << "Xvfb could not be started (scripts/bootstrap.sh installs it)";
        const char* bin = std::getenv("MANDRA_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        bin_ = bin;
        program_ = bin_ + "/mandra";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        home_ = dir_ + "/home-" + name;
        fs::create_directories(home_);
        shm_ = "/mandra-desktop-" + std::to_string(getpid()) + "-" + name;
    }

    void TearDown() override {
        for (pid_t pid : started_) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (shm_.empty()) return;
        shm_unlink(shm_.c_str());
        unlink(("/dev/shm/sem." + shm_.substr(1) + ".event").c_str());
        shm_unlink((shm_ + ".player").c_str());
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env = child_process::ChildEnvironment(display_, home_, shm_);
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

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
    static int wait_exit(pid_t pid, int timeout_ms) { return child_process::WaitExit(pid, timeout_ms, 5); }

    bool wait_for_saver_window(int timeout_ms = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            if (!tool({"xdotool", "search", "--name", "^Screen Saver$"}).out.empty()) return true;
            SleepMs(50);
        }
        return false;
    }

    // A picture of the screen (kept in $MANDRA_SCREENSHOT_DIR when set); its file.
    std::string screenshot(const std::string& name) {
        const std::string png = dir_ + "/" + shm_.substr(1) + "-" + name + ".png";
        tool({"import", "-window", "root", png});
        if (const char* keep = std::getenv("MANDRA_SCREENSHOT_DIR")) {
            fs::copy_file(png, std::string(keep) + "/" + name + ".png", fs::copy_options::overwrite_existing);
        }
        return png;
    }

    // Mean brightness 0..1 of a picture; a black screen measures exactly 0.
    double brightness(const std::string& png) {
        const ToolResult r = tool({"convert", png, "-format", "%[fx:mean]", "info:"});
        return r.status == 0 && !r.out.empty() ? std::atof(r.out.c_str()) : -1.0;
    }

    bool pictures_differ(const std::string& a, const std::string& b) {
        return tool({"compare", "-metric", "AE", a, b, "null:"}).status != 0;
    }

    // The store as a user's first run leaves it, with NAME as "Active".
    void prepare_store(const std::string& active) {
        ASSERT_EQ(tool({program_, "displays", "list"}).status, 0);
        ASSERT_EQ(tool({program_, "displays", "activate", active}).status, 0);
    }

    // Runs `mandra options NAME VALUE`.
    void set_option(const std::string& name, const std::string& value) {
        ASSERT_EQ(tool({program_, "options", name, value}).status, 0) << name;
    }

    static inline PrivateXServer server_;
    static inline std::string display_;
    static inline std::string dir_;
    std::string bin_, program_, home_, shm_;
    std::vector<pid_t> started_;
};

}  // namespace mandra::desktop_test

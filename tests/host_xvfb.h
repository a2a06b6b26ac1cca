// A private X server for the host's tests: Xvfb on a display number it picks itself.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Runs Xvfb as a child process and learns its display number through a pipe, blocking until the
// number arrives or the wait fails. start() returns nothing, so callers test display for
// emptiness; stop() must be called explicitly, as there is no destructor.
extern char** environ;

namespace mandra {

struct PrivateXServer {
    pid_t pid = -1;
    std::string display;  // ":N", empty when Xvfb could not be started

    // more: further server arguments (more screens, +xinerama).
    void start(const std::string& screen = "1280x720x24", const std::vector<std::string>& more = {}) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        // The child inherits the pipe's write end under the same number, because pipe() does not
        // set close-on-exec.
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                         screen, "-nolisten", "tcp", "-noreset"};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy closed, a server that exits early gives end of file instead of a
        // ten-second wait.
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // The timeout applies to each byte, not to the whole number.
        while (pid > 0 && poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Reaps the child so that no zombie remains.
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        display.clear();
    }
};

}  // namespace mandra

// Programs a test starts as a desktop would: an environment of the test's own display, settings and
// shared block (nothing of the real user's), an argument vector (never a shell string), a tool's
// output, and waiting for an exit.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mandra::child_process {

struct ToolResult {
    int status = -1;  // exit status, or -1 when the tool did not end normally
    std::string out;
};

// This process's environment without DISPLAY, MANDRA_* and XSCREENSAVER_* (and variables starting
// with one of drop), then the test's display, settings folder and shared block.
inline std::vector<std::string> ChildEnvironment(const std::string& display, const std::string& home,
                                                 const std::string& shm,
                                                 std::initializer_list<const char*> drop = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        bool dropped = v.rfind("DISPLAY=", 0) == 0 || v.rfind("MANDRA_", 0) == 0 || v.rfind("XSCREENSAVER_", 0) == 0;
        for (const char* prefix : drop) dropped = dropped || v.rfind(prefix, 0) == 0;
        if (!dropped) env.push_back(v);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("MANDRA_HOME=" + home);
    env.push_back("MANDRA_SHM=" + shm);
    return env;
}

// Starts args[0] (looked up on PATH) with env; standard output to out_fd or nowhere, standard
// error nowhere. -1 when it could not be started.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int out_fd = -1) {
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a tool to its end and keeps what it printed.
inline ToolResult RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int fds[2];
    ToolResult r;
    if (pipe(fds) != 0) return r;
    const pid_t pid = Spawn(args, env, fds[1]);
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

// The exit status once the process has ended within the time (128 + the signal when one ended it),
// else -1 (still running).
inline int WaitExit(pid_t pid, int timeout_ms, int poll_ms = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

// Starts args[0] (a path) with this process's environment, standard output and error into
// output_file; -1 when it could not be started.
inline pid_t SpawnWithOutputFile(const std::vector<std::string>& args, const std::string& output_file) {
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status; -1 when a signal ended the process, or when it did not end in time (it is then
// killed).
inline int WaitOrKill(pid_t pid, int timeout_ms, int poll_ms = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace mandra::child_process

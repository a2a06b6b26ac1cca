// The user the XScreenSaver tests run the daemon as: the daemon refuses to run hacks as root, so a
// test running as root (as CI does) makes a system user of its own; otherwise the test's own user
// serves. Programs are started as that user in a process group of their own.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace mandra::hack_user {

constexpr const char kTestUser[] = "mandra-hack-test";

struct HackUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string why_not;  // empty when the user can be used
};

inline HackUser FindOrMakeHackUser() {
    HackUser u;
    if (geteuid() != 0) {
        u.uid = geteuid();
        u.gid = getegid();
        return u;
    }
    if (getpwnam(kTestUser) == nullptr) {
        const std::string make = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
                                 kTestUser + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0 && getpwnam(kTestUser) == nullptr) {
            u.why_not = "cannot create the user " + std::string(kTestUser);
            return u;
        }
    }
    const passwd* pw = getpwnam(kTestUser);
    if (pw == nullptr) {
        u.why_not = "no user " + std::string(kTestUser);
        return u;
    }
    u.uid = pw->pw_uid;
    u.gid = pw->pw_gid;
    return u;
}

// Starts args[0] as the user (when running as root) with exactly env, in a process group of its
// own, its output appended to log; the child's pid.
inline pid_t SpawnAsUser(const HackUser& user, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& log) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) _exit(126);
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

}  // namespace mandra::hack_user

/*
 * Turns stored registry texts into argument vectors and starts the programs they name as
 * independent processes. The argument builders return an empty vector when there is nothing to
 * run, and SpawnDetached refuses such a vector, so their results can be passed on unchecked.
 */
#include "sound/companion_player.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

#include "sound/spectrum_frame.h"

extern char** environ;

namespace mandra {

// The high 16 bits are ignored: 0x0001000E counts as 14, while 0x00010000 counts as not installed.
bool PlayerInstalled(uint32_t struct_ver) { return (struct_ver & 0xFFFFu) != 0; }
bool PlayerCompatible(uint32_t struct_ver) { return (struct_ver & 0xFFFFu) == kPlayerStructVersion; }

std::string PlayerDirectory(const std::string& executable, const std::string& program_files) {
    const size_t cut = executable.find_last_of("/\\");
    // "C:\play.exe" is cut at index 2, which would leave only "C:", so the fallback folder is
    // used.
    if (cut != std::string::npos && cut > 2) return executable.substr(0, cut);
    return program_files + "/Auralith";
}

bool PlayerMayStartFullScreen(int32_t window_bottom, int32_t screen_height) {
    return window_bottom == screen_height;
}

std::vector<std::string> PlayerArguments(const std::string& executable, bool full_screen) {
    if (executable.empty()) return {};
    std::vector<std::string> argv{executable};
    if (full_screen) argv.emplace_back("/PPLAY");
    return argv;
}

std::vector<std::string> WinAmpArguments(const std::string& open_command) {
    std::string lower = open_command;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t exe = lower.find(".exe");
    // The lower-case copy has the same length, so the index found in it also fits the original
    // text, whose case is kept.
    std::string program = exe == std::string::npos ? open_command : open_command.substr(0, exe + 4);
    // The command is a registry text, not a shell line: only the program path is taken from it.
    while (!program.empty() && (program.front() == '"' || program.front() == ' ')) program.erase(program.begin());
    while (!program.empty() && (program.back() == '"' || program.back() == ' ')) program.pop_back();
    // Without ".exe" the first blank ends the program: "player %1" becomes "player".
    if (exe == std::string::npos) {
        const size_t blank = program.find(' ');
        if (blank != std::string::npos) program.resize(blank);
    }
    if (program.empty()) return {};
    return {program};
}

bool SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    // A new program inherits blocked and ignored signals. The empty mask and the default actions
    // keep the saver's own signal settings from reaching it.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own session: the saver's end must not take the player with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // A name without a slash is searched for in PATH.
    const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Reap the child whenever it ends, so it never lingers as a zombie of the saver.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void RequestPlayerClose(SpectrumFrame& frame) { frame.request_player_close.store(1); }

}  // namespace mandra

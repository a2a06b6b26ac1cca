#include "host/startup.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace mandra {

const char* const kConfigureNotAvailable =
    "mandra: the configuration dialog is not available yet; run \"mandra /s\" to start the saver";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Unsigned decimal that ends at the first non-digit; a value above 32 bits is no window at all.
uint64_t ReadHandle(const char*& p) {
    uint64_t value = 0;
    bool too_large = false;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > UINT32_MAX) too_large = true;
        if (too_large) value = UINT32_MAX;
        ++p;
    }
    return too_large ? UINT64_MAX : value;
}

// An X window id as xscreensaver passes it: decimal or 0x hexadecimal, nothing after it.
bool ReadWindowId(const char* text, uint64_t* id) {
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v == 0 || v > UINT32_MAX) return false;
    *id = v;
    return true;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The XScreenSaver conventions, looked for before the saver switches.
bool ParseHostedRequest(const std::vector<std::string>& words, const char* xscreensaver_window,
                        StartRequest* out) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "-root") {
            out->hosted = true;
            out->mode = RunMode::Preview;
            if (ReadWindowId(xscreensaver_window, &out->window)) {
                out->window_given = true;
            } else {
                out->root_window = true;
            }
            return true;
        }
        if (words[i] == "-window-id") {
            out->hosted = true;
            out->window_given = true;
            out->mode = i + 1 < words.size() && ReadWindowId(words[i + 1].c_str(), &out->window) ? RunMode::Preview
                                                                                                : RunMode::Invalid;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string JoinedCommandLine(int argc, char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

StartRequest ParseStartRequest(const std::vector<std::string>& words, const std::string& program_path,
                               const char* xscreensaver_window) {
    StartRequest r;
    if (ParseHostedRequest(words, xscreensaver_window, &r)) return r;

    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += ' ';
        line += words[i];
    }
    const RunMode configure = IsSetupProgram(program_path) ? RunMode::Setup : RunMode::Configure;
    const char* p = line.c_str();
    while (IsBlank(*p) || *p == '-' || *p == '/') ++p;
    switch (std::tolower(static_cast<unsigned char>(*p))) {
        case '\0':
            if (ReadWindowId(xscreensaver_window, &r.window)) {
                // Started by a screen locker that names its window in the environment only.
                r.mode = RunMode::Preview;
                r.hosted = true;
                r.window_given = true;
            } else {
                r.mode = configure;
            }
            break;
        case 'c':
            ++p;
            r.mode = configure;
            if (*p == ':') {
                ++p;
                r.window = ReadHandle(p);
                r.window_given = true;
            }
            break;
        case 's':
            r.mode = RunMode::FullScreen;
            break;
        case 'p':
        case 'l':
            ++p;
            while (IsBlank(*p)) ++p;
            r.window = ReadHandle(p);
            r.window_given = true;
            r.mode = r.window == 0 ? RunMode::Invalid : RunMode::Preview;
            break;
        case 'a':
            ++p;
            while (IsBlank(*p)) ++p;
            r.window = ReadHandle(p);
            r.window_given = true;
            r.mode = RunMode::ChangePassword;
            break;
        default:
            r.mode = RunMode::Invalid;
            break;
    }
    return r;
}

bool IsSetupProgram(const std::string& program_path) {
    return Lower(FileName(program_path)).find("setup") != std::string::npos;
}

bool IsPreviewRun(const std::string& command_line) {
    std::string upper = command_line;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("/P") != std::string::npos || upper.find("/L") != std::string::npos;
}

ProgramVersionValue ProgramVersionFromDate(const char* build_date) {
    ProgramVersionValue v;
    if (build_date == nullptr) return v;
    char date[12] = {};
    std::strncpy(date, build_date, 11);
    for (char& c : date) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int month = 0;
    switch (date[0]) {
        case 'D': month = 12; break;
        case 'N': month = 11; break;
        case 'O': month = 10; break;
        case 'S': month = 9; break;
        case 'F': month = 2; break;
        case 'A': month = std::strncmp(date, "AUG", 3) == 0 ? 8 : 4; break;
        case 'M': month = std::strncmp(date, "MAY", 3) == 0 ? 5 : 3; break;
        case 'J':
            month = std::strncmp(date, "JAN", 3) == 0 ? 1 : (std::strncmp(date, "JUN", 3) == 0 ? 6 : 7);
            break;
        default: break;
    }
    const size_t length = std::strlen(date);
    const int day = length > 4 ? std::atoi(date + 4) : 0;
    const int year = length > 7 ? std::atoi(date + 7) : 0;
    v.major = static_cast<uint16_t>(year);
    v.minor = static_cast<uint16_t>(month * 100 + day);
    return v;
}

ProgramVersionValue ProgramVersion() { return ProgramVersionFromDate(__DATE__); }

std::string VersionText(ProgramVersionValue v) {
    char text[32];
    std::snprintf(text, sizeof text, "v%04d.%04d", v.major, v.minor);
    return text;
}

std::string OwnProgramPath(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    return argv0 != nullptr ? argv0 : "";
}

std::vector<std::string> FullScreenTestArguments(const std::string& program_path) { return {program_path, "/S"}; }

std::vector<std::string> PanePreviewArguments(const std::string& program_path, uint64_t pane) {
    return {program_path, "/P" + std::to_string(pane)};
}

pid_t SpawnProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, arguments[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool WaitForChild(pid_t pid, int timeout_ms, int* status) {
    if (pid <= 0) return false;
    for (int waited = 0;; waited += 5) {
        int s = 0;
        const pid_t r = waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            if (status != nullptr) *status = s;
            return true;
        }
        if (r < 0 || waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

pid_t LaunchFullScreenTest(const std::string& program_path) {
    const pid_t pid = SpawnProgram(FullScreenTestArguments(program_path));
    // There is no "idle" signal of a new process here: give it the same second to get going.
    WaitForChild(pid, 1000, nullptr);
    return pid;
}

pid_t LaunchPanePreview(const std::string& program_path, uint64_t pane, const std::function<void()>& restore_active) {
    const pid_t pid = SpawnProgram(PanePreviewArguments(program_path, pane));
    if (restore_active) {
        WaitForChild(pid, 1000, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        restore_active();
    }
    return pid;
}

}  // namespace mandra

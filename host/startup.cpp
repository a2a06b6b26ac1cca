/*
 * Decides from the command line, the program's name and $XSCREENSAVER_WINDOW how the program is to
 * run, and starts further copies of it for the full-screen test and the pane preview.
 * ParseStartRequest first lets ParseHostedRequest look for screen locker words; only when none is
 * found does the first letter of the joined line choose the mode. The launch functions build
 * arguments that this same parser reads back, spawn the child and wait for it briefly. The
 * remaining functions derive a version number from the build date and find the program's own path.
 */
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

// Passed to posix_spawn, so children inherit this process's environment.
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
        // Clamping on each digit keeps the next multiplication within 64 bits however long the
        // number is. No digits at all gives 0.
        if (too_large) value = UINT32_MAX;
        ++p;
    }
    return too_large ? UINT64_MAX : value;
}

// An X window id as xscreensaver passes it: decimal or 0x hexadecimal, nothing after it.
bool ReadWindowId(const char* text, uint64_t* id) {
    // The minus sign is refused here because strtoull would accept it and wrap the value round.
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    // errno catches overflow and the end pointer catches trailing text such as "42x". Zero is
    // refused too, and *id is written only on success.
    if (errno != 0 || end == text || *end != '\0' || v == 0 || v > UINT32_MAX) return false;
    *id = v;
    return true;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
    // have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A screen locker's word with one or two leading dashes, as "-name" ("--root" and "-root" alike);
// "-name=value" is split off into *value.
std::string LockerWord(const std::string& word, std::string* value) {
    value->clear();
    if (word.size() < 2 || word[0] != '-' || word == "--") return {};
    // Dropping one dash makes both spellings alike: "--window-id=0x2a" becomes "-window-id" with
    // the value "0x2a".
    std::string name = word.compare(0, 2, "--") == 0 ? word.substr(1) : word;
    const size_t equals = name.find('=');
    if (equals != std::string::npos) {
        *value = name.substr(equals + 1);
        name.resize(equals);
    }
    return name;
}

// The X toolkit options the XScreenSaver daemon and its settings tool may add to a hack's command
// line; they mean nothing to this program. The flag says whether a value follows.
struct ToolkitOption {
    const char* name;
    bool takes_value;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"-install", false}, {"-noinstall", false}, {"-no-install", false}, {"-fps", false},
    {"-no-fps", false},  {"-pair", false},      {"-sync", false},       {"-visual", true},
    {"-display", true},  {"-geometry", true},
};

// The XScreenSaver conventions, looked for before the saver switches: -root (the daemon writes
// --root), -window-id ID (decimal or 0x hexadecimal; the settings tool writes --window-id 0x...),
// -window (a window of the program's own, as the full-screen saver) and $XSCREENSAVER_WINDOW.
// Returns false when no word is one of them; then the saver switches decide.
bool ParseHostedRequest(const std::vector<std::string>& words, const char* xscreensaver_window,
                        StartRequest* out) {
    bool found = false;
    bool bad = false;
    bool by_id = false;
    // Results gather in a local request, so *out is untouched when no locker word turns up.
    StartRequest r;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string value;
        const std::string name = LockerWord(words[i], &value);
        if (name == "-root") {
            found = true;
            r.hosted = true;
            // An explicit id wins in either order: after -window-id this line skips the rest, and
            // before it the -window-id branch overwrites what -root had set.
            if (by_id) continue;  // the settings preview adds --window-id to the listed -root
            r.mode = RunMode::Preview;
            r.window_given = false;
            r.root_window = false;
            // Without a usable id in the environment, the request asks for the root window
            // instead.
            if (ReadWindowId(xscreensaver_window, &r.window)) {
                r.window_given = true;
            } else {
                r.root_window = true;
            }
        } else if (name == "-window-id") {
            found = true;
            by_id = true;
            r.hosted = true;
            r.window_given = true;
            r.root_window = false;
            // The next word is taken whatever it looks like, so "-window-id -root" reads "-root"
            // as the id and makes the request invalid.
            if (value.empty() && i + 1 < words.size()) value = words[++i];
            if (ReadWindowId(value.c_str(), &r.window)) {
                r.mode = RunMode::Preview;
            } else {
                bad = true;
            }
        } else if (name == "-window") {
            found = true;
            // Does not override an earlier -root or -window-id, and a later one replaces this
            // mode.
            if (!r.hosted) r.mode = RunMode::FullScreen;
        } else {
            bool known = false;
            for (const ToolkitOption& o : kToolkitOptions) {
                if (name != o.name) continue;
                known = true;
                // A value joined with '=' is enough. Otherwise the next word is consumed, so that
                // it is not judged as an option of its own; only -display keeps its value.
                if (o.takes_value && value.empty()) {
                    if (i + 1 < words.size()) {
                        value = words[++i];
                    } else {
                        bad = true;
                    }
                }
                if (name == "-display" && !value.empty()) r.x_display = value;
            }
            // This counts only if a locker word is found somewhere. A plain "/s" sets it too, but
            // then the function returns false and the saver switches decide.
            if (!known) bad = true;
        }
    }
    if (!found) return false;
    if (bad) {
        // One bad word spoils the whole request, even if a valid window was read before it. The
        // hosted mark is set here because -window alone leaves it unset.
        r.mode = RunMode::Invalid;
        r.hosted = true;
    }
    *out = r;
    return true;
}

}  // namespace

std::string JoinedCommandLine(int argc, char* const* argv) {
    // Starts at index 1, leaving out the program's path.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// Locker words come first. Otherwise the words are joined with blanks, leading blanks, dashes and
// slashes are skipped, and the first letter decides in either case. Joining makes "/p 1234" as two
// words and "-P1234" as one give the same window, 1234.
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
            // Reached only when nothing but blanks, dashes and slashes was given, so an explicit
            // switch such as /s wins over the environment.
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
            // The colon must follow the letter directly: "/c:1234" names window 1234, while a
            // plain "/c" leaves window_given unset.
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
            // A missing number reads as 0, and a preview cannot do without a window.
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
    // Only the last path component counts, so a folder called "setup" does not change the mode.
    return Lower(FileName(program_path)).find("setup") != std::string::npos;
}

bool IsPreviewRun(const std::string& command_line) {
    std::string upper = command_line;
    // Upper-casing a copy makes /p and /P alike. The switch is looked for anywhere in the line,
    // and only with a slash.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("/P") != std::string::npos || upper.find("/L") != std::string::npos;
}

// Expects the layout of __DATE__: month name, day from position 4, year from position 7. The year
// becomes major, and month * 100 + day becomes minor, so March 7 gives 307. A null date leaves the
// default value.
ProgramVersionValue ProgramVersionFromDate(const char* build_date) {
    ProgramVersionValue v;
    if (build_date == nullptr) return v;
    char date[12] = {};
    // Copies at most 11 characters into 12 zeroed ones, so the text always ends in a zero.
    std::strncpy(date, build_date, 11);
    for (char& c : date) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int month = 0;
    switch (date[0]) {
        case 'D': month = 12; break;
        case 'N': month = 11; break;
        case 'O': month = 10; break;
        case 'S': month = 9; break;
        case 'F': month = 2; break;
        // A, M and J each begin several months, so three letters are compared. The last name of
        // each group is the fallback: April, March and July.
        case 'A': month = std::strncmp(date, "AUG", 3) == 0 ? 8 : 4; break;
        case 'M': month = std::strncmp(date, "MAY", 3) == 0 ? 5 : 3; break;
        case 'J':
            month = std::strncmp(date, "JAN", 3) == 0 ? 1 : (std::strncmp(date, "JUN", 3) == 0 ? 6 : 7);
            break;
        default: break;
    }
    const size_t length = std::strlen(date);
    // The length tests keep atoi inside the text when the date is shorter than expected.
    const int day = length > 4 ? std::atoi(date + 4) : 0;
    const int year = length > 7 ? std::atoi(date + 7) : 0;
    v.major = static_cast<uint16_t>(year);
    v.minor = static_cast<uint16_t>(month * 100 + day);
    return v;
}

ProgramVersionValue ProgramVersion() { return ProgramVersionFromDate(__DATE__); }

std::string VersionText(ProgramVersionValue v) {
    char text[32];
    // Both parts are padded to four digits, so a minor of 307 prints as 0307.
    std::snprintf(text, sizeof text, "v%04d.%04d", v.major, v.minor);
    return text;
}

std::string OwnProgramPath(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminating zero, so the string is built from the returned length. If the
    // link can't be read, argv0 serves instead.
    if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    return argv0 != nullptr ? argv0 : "";
}

std::vector<std::string> FullScreenTestArguments(const std::string& program_path) { return {program_path, "/S"}; }

std::vector<std::string> PanePreviewArguments(const std::string& program_path, uint64_t pane) {
    // Letter and number form one word: pane 1234 gives "/P1234", which ParseStartRequest reads
    // back as a preview in window 1234.
    return {program_path, "/P" + std::to_string(pane)};
}

pid_t SpawnProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers borrow from arguments, which outlives the spawn call. The vector needs its
    // closing null, as argv must end with one.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The path is used as given, without a search through PATH. On success the child belongs to
    // the caller, who has to wait for it.
    if (posix_spawn(&pid, arguments[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool WaitForChild(pid_t pid, int timeout_ms, int* status) {
    // Also a guard for waitpid, where -1 or 0 would mean other children than the one asked for.
    if (pid <= 0) return false;
    // Counts the sleeps, not the clock, so the real wait can run somewhat longer. A timeout of 0
    // checks exactly once.
    for (int waited = 0;; waited += 5) {
        int s = 0;
        const pid_t r = waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            if (status != nullptr) *status = s;
            return true;
        }
        // False covers both a child still running at the timeout and a waitpid error, so it does
        // not prove that the child is alive.
        if (r < 0 || waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

pid_t LaunchFullScreenTest(const std::string& program_path) {
    const pid_t pid = SpawnProgram(FullScreenTestArguments(program_path));
    // There is no "idle" signal of a new process here: give it the same second to get going.
    WaitForChild(pid, 1000, nullptr);
    // Returned also when the child has ended and been reaped during the wait; -1 means it was not
    // started.
    return pid;
}

pid_t LaunchPanePreview(const std::string& program_path, uint64_t pane, const std::function<void()>& restore_active) {
    const pid_t pid = SpawnProgram(PanePreviewArguments(program_path, pane));
    // Without a callback the function returns straight after spawning. With one it blocks for up
    // to about 1.3 seconds, then calls it even if the spawn failed.
    if (restore_active) {
        WaitForChild(pid, 1000, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        restore_active();
    }
    return pid;
}

}  // namespace mandra

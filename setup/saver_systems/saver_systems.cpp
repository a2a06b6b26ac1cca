/*
 * Enters the saver into the screen-saver systems of the running desktop and takes it out again.
 * Registration probes the running programs, turns the probe into a list of systems, then edits
 * ~/.xscreensaver or writes one desktop entry that the other systems able to run saver programs
 * share. The settings text is parsed into groups of physical lines, changed through a Rewrite and
 * rebuilt, so groups without a change keep their lines. The edit functions work on text alone, and
 * their callers read and write the files. A comment line in the settings carries the user's
 * earlier selection from adding to removal.
 */
#include "setup/saver_systems/saver_systems.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/atomic_file.h"
#include "store/paths.h"

extern char** environ;

namespace mandra {

namespace {

// An ~/.xscreensaver larger than this is not a settings file.
constexpr size_t kLargestSettingsFile = 4u << 20;
// Three seconds for the daemon to answer; RunQuietly then kills the query, so a daemon that hangs
// does not hold up the caller for long.
constexpr int kDaemonAnswerMs = 3000;
constexpr char kSystemAppDefaults[] = "/etc/X11/app-defaults/XScreenSaver";
constexpr char kOtherAppDefaults[] = "/usr/share/X11/app-defaults/XScreenSaver";
// The name shown in the programs list and in the desktop entry. It plays no part in finding our
// entry again: IsOurEntry compares the program's path.
constexpr char kEntryName[] = "Mandra";

// An unset variable and an empty one come out the same, so callers need to test for empty only.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string Trim(const std::string& s) {
    // The casts below matter: std::isspace is undefined for negative values, which a plain char
    // can hold for bytes outside ASCII.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty file is a success with empty text. When the file cannot be opened *text keeps what it
// held, so a caller that ignores the result must start with an empty string.
bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // For "/x" the plain cut would give an empty string, so the root is returned instead.
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Replaces the file so that a crash leaves the old or the new text; an existing file keeps its
// permissions.
bool WriteFileSafely(const std::string& path, const std::string& text, mode_t new_mode = 0644) {
    if (!MakeFolders(Folder(path))) return false;
    struct stat st {};
    // st_mode also holds the file type, which the mask removes. A file with mode 0600 is written
    // back as 0600; new_mode applies only where there was no file.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : new_mode;
    return WriteFileAtomically(path, text, mode, nullptr);
}

// Runs a program (argument vector, no shell) with no input or output; its exit status, or -1
// when it could not start or did not end within timeout_ms (it is killed then).
int RunQuietly(const std::vector<std::string>& args, int timeout_ms) {
    std::vector<char*> argv;
    // posix_spawnp takes pointers to non-const characters, so the arguments are copied and argv
    // points into the copies. The copy must not be changed or go away before the spawn.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A program that is not installed ends here with -1, which ProbeSaverSystems takes as no
    // answer.
    if (rc != 0) return -1;
    // The steady clock does not jump when the system time is set, so the time limit holds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs, which lets the loop watch the deadline.
        // With 10 ms between looks, a limit of 3000 ms means some 300 of them.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A child ended by a signal has no exit status and counts as -1.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        // SIGKILL cannot be caught, so the blocking wait after it comes to an end; it collects the
        // child, which would otherwise remain as a zombie.
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The file names of the programs this user runs (argv[0], and the script of an interpreter).
std::set<std::string> UserPrograms() {
    std::set<std::string> names;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return names;
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(proc)) {
        // Processes are the entries of /proc named by a number; the others are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        // A process may end between readdir and stat, so a failure just moves on to the next one.
        // The owner test keeps other users' programs out.
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
        std::string cmdline;
        // Kernel threads have an empty command line. The test also guarantees that words[0] exists
        // below.
        if (!ReadFile(dir + "/cmdline", &cmdline) || cmdline.empty()) continue;
        std::vector<std::string> words;
        // Arguments in cmdline are separated by zero bytes. Reading stops after two words, as the
        // program and a possible script are all that is needed.
        for (size_t start = 0; start < cmdline.size() && words.size() < 2;) {
            const size_t end = cmdline.find('\0', start);
            words.push_back(cmdline.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        const std::string first = FileName(words[0]);
        names.insert(first);
        // A saver written in Python runs under the interpreter's name. For "python3
        // /usr/bin/cinnamon-screensaver-main.py" both names go in, and DetectSaverSystems looks
        // for the second.
        if (first.rfind("python", 0) == 0 && words.size() > 1) names.insert(FileName(words[1]));
    }
    ::closedir(proc);
    return names;
}

// ---- ~/.xscreensaver ---------------------------------------------------------------------------

// One logical line: a physical line and the ones its trailing backslashes continue into.
struct Group {
    // Groups cover the file without gaps, so first + count is the first line of the next group.
    // Rebuild relies on this to put unchanged lines back.
    size_t first = 0, count = 0;  // physical lines
    std::string name;             // resource name, "" for comments and lines without one
    // Kept untrimmed; the functions that read it trim for themselves.
    std::string value;            // after the colon, continuations joined
};

struct ParsedFile {
    std::vector<std::string> lines;  // without their line ends
    std::vector<Group> groups;
};

bool EndsContinued(const std::string& line) {
    size_t e = line.size();
    // In a file with DOS line ends the carriage return stands after the backslash, so it is looked
    // past.
    if (e > 0 && line[e - 1] == '\r') --e;
    return e > 0 && line[e - 1] == '\\';
}

std::string WithoutContinuation(const std::string& line) {
    std::string s = line;
    // Takes off exactly what EndsContinued looked at, in the same order: first the carriage
    // return, then the backslash before it.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

// Reduces the spellings of a resource to one name: "mode: one", "*mode: one" and
// "xscreensaver.mode: one" all give "mode". Blank lines, comments and lines without a colon give
// an empty name, so FindResource does not find them when asked for a named resource.
std::string ResourceName(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == '!') return {};
    const size_t colon = t.find(':');
    if (colon == std::string::npos) return {};
    std::string name = Trim(t.substr(0, colon));
    if (!name.empty() && name[0] == '*') name.erase(0, 1);
    for (const char* prefix : {"xscreensaver.", "XScreenSaver.", "xscreensaver*", "XScreenSaver*"}) {
        if (name.rfind(prefix, 0) == 0) name.erase(0, std::strlen(prefix));
    }
    return name;
}

ParsedFile ParseSettings(const std::string& text) {
    ParsedFile f;
    std::istringstream in(text);
    // std::getline drops the line ends, and a last line without one still counts; Rebuild puts a
    // newline after each line again.
    for (std::string line; std::getline(in, line);) f.lines.push_back(line);
    for (size_t i = 0; i < f.lines.size();) {
        Group g;
        g.first = i;
        g.name = ResourceName(f.lines[i]);
        std::string joined;
        // Comments never continue; resources run on while a line ends with a backslash.
        do {
            const bool continued = !g.name.empty() && EndsContinued(f.lines[i]);
            // The next line's text follows directly where the backslash was, its leading blanks
            // included, so a list entry on its own line stays apart from the one before.
            joined += continued ? WithoutContinuation(f.lines[i]) : f.lines[i];
            ++i;
            ++g.count;
            if (!continued) break;
        } while (i < f.lines.size());
        if (!g.name.empty()) {
            // A colon is certain to be found, because ResourceName gives no name without one. Only
            // the first splits the line, so a value such as "GL: flurry -root" keeps its own.
            const size_t colon = joined.find(':');
            g.value = joined.substr(colon + 1);
            if (!g.value.empty() && g.value.back() == '\r') g.value.pop_back();
        }
        f.groups.push_back(g);
    }
    return f;
}

// The last group of the resource (later lines override earlier ones), or -1.
int FindResource(const ParsedFile& f, const std::string& name) {
    // A signed counter lets the loop run down past 0 and stop; an unsigned one would wrap round.
    for (int i = static_cast<int>(f.groups.size()) - 1; i >= 0; --i) {
        if (f.groups[static_cast<size_t>(i)].name == name) return i;
    }
    return -1;
}

// The separator is the two characters backslash and n as they stand in the file, not a line break,
// hence the step of 2. Empty pieces are dropped, such as the one after a final separator.
// Positions in the returned list are the indexes that the selected resource is compared with.
std::vector<std::string> SplitPrograms(const std::string& value) {
    std::vector<std::string> entries;
    for (size_t start = 0;;) {
        const size_t end = value.find("\\n", start);
        const std::string entry = Trim(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!entry.empty()) entries.push_back(entry);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return entries;
}

// An entry is [-] [visual:] ["name"] command; the command without the rest.
std::string EntryCommand(const std::string& entry, bool* enabled = nullptr) {
    std::string s = Trim(entry);
    // A leading minus marks a disabled entry. An empty entry counts as enabled.
    if (enabled != nullptr) *enabled = s.empty() || s[0] != '-';
    if (!s.empty() && s[0] == '-') s = Trim(s.substr(1));
    const size_t colon = s.find(':');
    // A colon ends a visual's name only when it comes before the first blank. "GL: foo -root"
    // becomes "foo -root", while "foo -display :0" stays whole because a blank precedes its colon.
    if (colon != std::string::npos && colon > 0 && s[0] != '"' &&
        s.find_first_of(" \t") > colon) {
        s = Trim(s.substr(colon + 1));
    }
    // Skips the display name in quotes. One without a closing quote leaves no command, so
    // IsOurEntry cannot match it with a saver path.
    if (!s.empty() && s[0] == '"') {
        const size_t close = s.find('"', 1);
        s = close == std::string::npos ? std::string() : Trim(s.substr(close + 1));
    }
    return s;
}

// The program of a command: its first word, unquoted.
std::string CommandProgram(const std::string& command) {
    if (command.empty()) return {};
    // A quoted program may contain blanks, which is how XScreenSaverCommand writes such a path:
    // "/opt/my saver/mandra" -root gives /opt/my saver/mandra. Without quotes the first blank ends
    // the program.
    if (command[0] == '"' || command[0] == '\'') {
        const size_t close = command.find(command[0], 1);
        return close == std::string::npos ? command.substr(1) : command.substr(1, close - 1);
    }
    return command.substr(0, command.find_first_of(" \t"));
}

// Ours means exactly this program path, whatever the entry's name, options or disabled mark. A
// saver installed in another folder is therefore not touched.
bool IsOurEntry(const std::string& entry, const std::string& saver_path) {
    return CommandProgram(EntryCommand(entry)) == saver_path;
}

// The programs resource in the daemon's layout.
std::vector<std::string> ProgramsLines(const std::vector<std::string>& entries) {
    std::vector<std::string> lines = {"programs:\t\t\t\t\t\t\t\t      \\"};
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each entry ends with the two-character separator, and each but the last also with a
        // continuation backslash. One after the last entry would pull the next setting of the file
        // into the list.
        lines.push_back("\t\t\t\t" + entries[i] + "\t\t\t\t    \\n" + (i + 1 < entries.size() ? "\\" : ""));
    }
    // With no entries the heading is the last line, so its continuation backslash has to go for
    // the same reason.
    if (entries.empty()) lines.back().pop_back();
    return lines;
}

std::string ResourceLine(const std::string& name, const std::string& value) {
    // Lines the values up at column 16: "mode:" is 5 wide and needs two tabs, "selected:" is 9
    // wide and needs one.
    return name + ":" + (name.size() < 7 ? "\t\t" : "\t") + value;
}

// The user's selection before setup changed it, kept in a comment so that the uninstaller can
// give it back; "-" stands for a resource the file did not have.
constexpr char kKeptPrefix[] = "# mandra-setup kept the selection:";

struct KeptSelection {
    // Index of the comment's group, or -1 when the file has none. RemoveFromXScreenSaver uses it
    // to delete the line.
    int group = -1;
    std::string mode = "-", selected = "-";
};

KeptSelection FindKeptSelection(const ParsedFile& f) {
    KeptSelection k;
    for (size_t g = 0; g < f.groups.size(); ++g) {
        const std::string line = Trim(f.lines[f.groups[g].first]);
        if (!f.groups[g].name.empty() || line.rfind(kKeptPrefix, 0) != 0) continue;
        k.group = static_cast<int>(g);
        // sizeof also counts the terminating zero, hence the minus 1. From "mode=random
        // selected=5" the loop takes "random" and "5"; a word that is missing leaves its dash.
        std::istringstream words(line.substr(sizeof kKeptPrefix - 1));
        for (std::string w; words >> w;) {
            if (w.rfind("mode=", 0) == 0) k.mode = w.substr(5);
            if (w.rfind("selected=", 0) == 0) k.selected = w.substr(9);
        }
    }
    return k;
}

std::string ResourceValueOr(const ParsedFile& f, const std::string& name, const char* absent) {
    const int g = FindResource(f, name);
    std::string v = g < 0 ? std::string() : Trim(f.groups[static_cast<size_t>(g)].value);
    // The kept comment is read back word by word, so a value with a blank in it would not come
    // back whole. It is treated as absent, and so is an empty one.
    if (v.empty() || v.find_first_of(" \t") != std::string::npos) v = absent;
    return v;
}

// The whole text must be a number: "12" and "-1" pass, "12x" and an empty text do not. *value is
// written in either case, so it counts only when the result is true.
bool ReadIndex(const std::string& text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == '\0';
}

// Rebuilds the text with replacement lines for some groups (group index -> lines) and lines
// inserted before a group (or at the end for index groups.size()).
struct Rewrite {
    // An empty list of lines deletes the group.
    std::vector<std::pair<int, std::vector<std::string>>> replace;
    // Lines for the same index come out in the order they were added, which is how the settings
    // end up ahead of the programs list.
    std::vector<std::pair<int, std::vector<std::string>>> insert_before;
};

std::string Rebuild(const ParsedFile& f, const Rewrite& r) {
    std::vector<std::string> out;
    auto emit_inserts = [&](int index) {
        for (const auto& [at, lines] : r.insert_before) {
            if (at != index) continue;
            // A damaged resource running on to the file's end would swallow what follows.
            if (!out.empty() && EndsContinued(out.back())) out.push_back("");
            out.insert(out.end(), lines.begin(), lines.end());
        }
    };
    for (size_t g = 0; g < f.groups.size(); ++g) {
        emit_inserts(static_cast<int>(g));
        bool replaced = false;
        // The indexes refer to the parsed file and the result is a separate list, so a replacement
        // of another length does not shift the groups that follow.
        for (const auto& [at, lines] : r.replace) {
            if (at == static_cast<int>(g)) {
                out.insert(out.end(), lines.begin(), lines.end());
                replaced = true;
            }
        }
        if (replaced) continue;
        for (size_t i = 0; i < f.groups[g].count; ++i) out.push_back(f.lines[f.groups[g].first + i]);
    }
    // The index one past the last group stands for the end of the file; the loop above does not
    // reach it.
    emit_inserts(static_cast<int>(f.groups.size()));
    std::string text;
    for (const std::string& line : out) text += line + '\n';
    return text;
}

// Returns the reason why a text must not be edited, or an empty string when it may be. A text of
// exactly 4194304 bytes is still accepted.
std::string CheckedText(const std::string& text) {
    if (text.size() > kLargestSettingsFile) return "it is larger than a settings file can be";
    if (text.find('\0') != std::string::npos) return "it is not a text file";
    return {};
}

std::string FreshSettings(const std::string& app_defaults, const std::string& saver_path, int* index) {
    // A programs list in the user's file takes the place of the system's, so the default entries
    // are carried over. Without them the user would be left with this one saver.
    std::vector<std::string> entries = XScreenSaverPrograms(app_defaults);
    std::vector<std::string> kept;
    for (const std::string& e : entries) {
        if (!IsOurEntry(e, saver_path)) kept.push_back(e);
    }
    // Added last, after any entry for the same path was left out, so it occurs once. With 200
    // other entries its index is 200.
    kept.push_back("\"" + std::string(kEntryName) + "\"  " + XScreenSaverCommand(saver_path));
    *index = static_cast<int>(kept.size()) - 1;
    // RemoveFromXScreenSaver knows by this heading at the very start that setup made the file, and
    // asks for the whole file to be removed.
    std::string text = std::string(kOwnXScreenSaverHeader) + "\n\n";
    text += ResourceLine("mode", "one") + "\n";
    text += ResourceLine("selected", std::to_string(*index)) + "\n\n";
    for (const std::string& line : ProgramsLines(kept)) text += line + "\n";
    return text;
}

// Desktop entries: an Exec argument quoted as the entry format asks, then escaped as a string.
std::string ExecArgument(const std::string& arg) {
    std::string quoted;
    // An empty argument needs quotes too, otherwise it would vanish from the command line.
    const bool plain = !arg.empty() && arg.find_first_of(" \t\"'\\><~|&;$*?#()`%=") == std::string::npos;
    if (plain) {
        quoted = arg;
    } else {
        quoted = "\"";
        for (char c : arg) {
            // Inside double quotes these four characters need a backslash; the others stand for
            // themselves.
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += "\"";
    }
    std::string escaped;
    // The second layer: a reader undoes the string escapes before it splits the command, so the
    // backslashes of the first pass are doubled. The path /a$b becomes "/a\$b" and then "/a\\$b".
    // A percent sign is doubled because a single one starts a field code.
    for (char c : quoted) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '%') escaped += "%%";
        else escaped += c;
    }
    return escaped;
}

// For values that are plain strings, not command lines: just the string escape applies, and quotes
// would become part of the value.
std::string DesktopString(const std::string& s) {
    std::string escaped;
    for (char c : s) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

}  // namespace

const char* SaverSystemName(SaverSystem system) {
    switch (system) {
        case SaverSystem::XScreenSaver: return "XScreenSaver";
        case SaverSystem::Mate: return "MATE screen saver";
        case SaverSystem::Xfce: return "XFCE screen saver";
        case SaverSystem::Cinnamon: return "Cinnamon screen saver";
        case SaverSystem::Gnome: return "GNOME";
        case SaverSystem::Kde: return "KDE";
    }
    return "";
}

// For the two systems named here registration writes nothing and only reports that mandra-dock's
// idle watch starts the saver.
bool RunsSaverPrograms(SaverSystem system) { return system != SaverSystem::Gnome && system != SaverSystem::Kde; }

SaverSystemProbe ProbeSaverSystems() {
    SaverSystemProbe p;
    // Without an X display the client has no daemon to ask, so it is not started.
    if (!Env("DISPLAY").empty()) p.xscreensaver_answers = RunQuietly({"xscreensaver-command", "-version"}, kDaemonAnswerMs) == 0;
    p.programs = UserPrograms();
    p.current_desktop = Env("XDG_CURRENT_DESKTOP");
    return p;
}

// Works from the probe alone, so a made-up probe can stand for any desktop. Several systems may be
// found at once, and they come in the fixed order of the tests below.
std::vector<SaverSystem> DetectSaverSystems(const SaverSystemProbe& probe) {
    auto runs = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (probe.programs.count(n) != 0) return true;
        }
        return false;
    };
    std::string desktop = probe.current_desktop;
    for (char& c : desktop) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The variable is a list separated by colons, and whole parts are compared in upper case:
    // "ubuntu:GNOME" matches GNOME, "GNOME-Flashback" does not.
    auto desktop_is = [&](const char* name) {
        std::istringstream parts(desktop);
        for (std::string part; std::getline(parts, part, ':');) {
            if (part == name) return true;
        }
        return false;
    };
    std::vector<SaverSystem> found;
    // Either sign is enough, so a daemon that did not answer in time is still found by its
    // process.
    if (probe.xscreensaver_answers || runs({"xscreensaver"})) found.push_back(SaverSystem::XScreenSaver);
    if (runs({"mate-screensaver"})) found.push_back(SaverSystem::Mate);
    if (runs({"xfce4-screensaver"})) found.push_back(SaverSystem::Xfce);
    if (runs({"cinnamon-screensaver", "cinnamon-screensaver-main.py"})) found.push_back(SaverSystem::Cinnamon);
    // GNOME, and KDE below, are also recognised by the desktop's name alone. As neither runs saver
    // programs, such a match leads to a message and not to a file.
    if (runs({"gnome-shell", "gnome-screensaver"}) || desktop_is("GNOME")) found.push_back(SaverSystem::Gnome);
    if (runs({"plasmashell", "ksmserver", "kscreenlocker_greet"}) || desktop_is("KDE")) found.push_back(SaverSystem::Kde);
    return found;
}

// Probes afresh on each call: it walks through /proc and may wait up to three seconds for the
// daemon.
bool SaverProgramSystemRunning() {
    for (SaverSystem s : DetectSaverSystems(ProbeSaverSystems())) {
        if (RunsSaverPrograms(s)) return true;
    }
    return false;
}

SaverSystemPlaces CurrentSaverSystemPlaces() {
    SaverSystemPlaces p;
    const std::string mandra_home = Env("MANDRA_HOME");
    std::string home, data_home;
    // MANDRA_HOME moves both of the user's places under one folder, and HOME and XDG_DATA_HOME are
    // then ignored.
    if (!mandra_home.empty()) {
        home = mandra_home;
        data_home = mandra_home + "/.local/share";
    } else {
        home = Env("HOME").empty() ? std::string("/tmp") : Env("HOME");
        const std::string xdg = Env("XDG_DATA_HOME");
        // The base directory specification has relative paths ignored, hence the test for a
        // leading slash.
        data_home = !xdg.empty() && xdg[0] == '/' ? xdg : home + "/.local/share";
    }
    p.xscreensaver_file = home + "/.xscreensaver";
    // The second place is taken without a check. When that file is missing too, its text reads as
    // empty and gives no default programs.
    p.app_defaults_file = FileExists(kSystemAppDefaults) ? kSystemAppDefaults : kOtherAppDefaults;
    p.screensavers_folder = data_home + "/applications/screensavers";
    return p;
}

std::vector<std::string> XScreenSaverPrograms(const std::string& text) {
    const ParsedFile f = ParseSettings(text);
    const int g = FindResource(f, "programs");
    return g < 0 ? std::vector<std::string>{} : SplitPrograms(f.groups[static_cast<size_t>(g)].value);
}

// Quotes the path only when it holds a blank or a character special to the shell: /opt/mandra
// gives /opt/mandra -root. CommandProgram must be able to read both forms back, or IsOurEntry
// would miss our own entry.
std::string XScreenSaverCommand(const std::string& saver_path) {
    const bool plain = saver_path.find_first_of(" \t\"'\\$`") == std::string::npos;
    return (plain ? saver_path : "\"" + saver_path + "\"") + " -root";
}

XScreenSaverEdit AddToXScreenSaver(const std::string* existing, const std::string& app_defaults,
                                   const std::string& saver_path) {
    XScreenSaverEdit edit;
    // A quote would end the quoted path early and a line break would cut the entry in two. Blanks
    // are accepted, since XScreenSaverCommand quotes them.
    if (saver_path.empty() || saver_path[0] != '/' || saver_path.find_first_of("\"\n\r") != std::string::npos) {
        edit.error = "the saver's path cannot stand in the programs list: " + saver_path;
        return edit;
    }
    // A missing file and a blank one are treated alike: there is nothing to preserve, so a
    // complete file is built.
    if (existing == nullptr || Trim(*existing).empty()) {
        edit.text = FreshSettings(app_defaults, saver_path, &edit.index);
        edit.ok = true;
        return edit;
    }
    edit.error = CheckedText(*existing);
    if (!edit.error.empty()) return edit;

    const ParsedFile f = ParseSettings(*existing);
    const int programs = FindResource(f, "programs");
    // A file without its own list starts from the default one, because the list written below
    // takes the default's place.
    std::vector<std::string> entries =
        programs < 0 ? XScreenSaverPrograms(app_defaults) : SplitPrograms(f.groups[static_cast<size_t>(programs)].value);
    edit.index = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        bool enabled = true;
        // Called for the enabled flag alone; the command it returns is not needed here.
        EntryCommand(entries[i], &enabled);
        if (!IsOurEntry(entries[i], saver_path)) continue;
        // Only the first of our entries is enabled and selected; further ones stay as they are. As
        // an existing entry is used again, repeated installations add no second one.
        if (edit.index < 0) {
            edit.index = static_cast<int>(i);
            // Takes the minus off the front, so that the entry to be selected is not a disabled
            // one.
            if (!enabled) entries[i] = Trim(Trim(entries[i]).substr(1));
        }
    }
    if (edit.index < 0) {
        entries.push_back("\"" + std::string(kEntryName) + "\"  " + XScreenSaverCommand(saver_path));
        edit.index = static_cast<int>(entries.size()) - 1;
    }

    // Settings missing from the file go before its programs list (or at its end), mode first.
    Rewrite r;
    const int programs_at = programs < 0 ? static_cast<int>(f.groups.size()) : programs;
    const bool ours_alone = existing->rfind(kOwnXScreenSaverHeader, 0) == 0;
    // The selection is noted on the first run only: on a second run mode and selected are already
    // setup's, and noting them would lose the user's. A file that setup made itself has no earlier
    // selection.
    if (!ours_alone && FindKeptSelection(f).group < 0) {
        r.insert_before.push_back({programs_at, {std::string(kKeptPrefix) + " mode=" + ResourceValueOr(f, "mode", "-") +
                                                 " selected=" + ResourceValueOr(f, "selected", "-")}});
    }
    // The two belong together: mode one shows a single saver, and selected says which, by its
    // index in the list as it stands after the changes above.
    const std::pair<const char*, std::string> settings[] = {{"mode", "one"}, {"selected", std::to_string(edit.index)}};
    for (const auto& [name, value] : settings) {
        const int g = FindResource(f, name);
        // FindResource gives the last occurrence, the one that takes effect, so that is the line
        // to replace.
        if (g >= 0) {
            r.replace.push_back({g, {ResourceLine(name, value)}});
        } else {
            r.insert_before.push_back({programs_at, {ResourceLine(name, value)}});
        }
    }
    if (programs >= 0) {
        r.replace.push_back({programs, ProgramsLines(entries)});
    } else {
        // Added after the settings, which at the same index puts the list below them.
        r.insert_before.push_back({programs_at, ProgramsLines(entries)});
    }
    edit.text = Rebuild(f, r);
    edit.ok = true;
    return edit;
}

XScreenSaverEdit RemoveFromXScreenSaver(const std::string& text, const std::string& saver_path) {
    XScreenSaverEdit edit;
    edit.error = CheckedText(text);
    if (!edit.error.empty()) return edit;
    // From here on the edit counts as done. A file without our entry is a valid case, answered
    // with its text unchanged.
    edit.ok = true;
    edit.text = text;
    edit.remove_file = text.rfind(kOwnXScreenSaverHeader, 0) == 0;
    const ParsedFile f = ParseSettings(text);
    const int programs = FindResource(f, "programs");
    if (programs < 0) return edit;
    const std::vector<std::string> entries = SplitPrograms(f.groups[static_cast<size_t>(programs)].value);
    std::vector<std::string> kept;
    std::vector<int> removed;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The positions are those of the list before removal, which is the list that selected and
        // the kept selection count in.
        if (IsOurEntry(entries[i], saver_path)) removed.push_back(static_cast<int>(i));
        else kept.push_back(entries[i]);
    }
    if (removed.empty()) return edit;

    Rewrite r;
    r.replace.push_back({programs, ProgramsLines(kept)});
    const int selected_at = FindResource(f, "selected");
    const int mode_at = FindResource(f, "mode");
    // Tells how far an index moves down. With entries 2 and 5 removed, 7 has two of them before it
    // and becomes 5, while 3 has one and becomes 2.
    auto before_count = [&](long index) {
        long before = 0;
        for (int i : removed) before += i < index ? 1 : 0;
        return before;
    };
    auto is_removed = [&](long index) { return std::find(removed.begin(), removed.end(), index) != removed.end(); };
    long selected = -1;
    const bool number = selected_at >= 0 && ReadIndex(Trim(f.groups[static_cast<size_t>(selected_at)].value), &selected);
    const bool ours_selected = number && is_removed(selected);

    const KeptSelection k = FindKeptSelection(f);
    // The note is deleted whether or not it is used: once our entry is gone there is nothing left
    // for it to undo.
    if (k.group >= 0) r.replace.push_back({k.group, {}});
    long old_selected = -1;
    const bool old_number = ReadIndex(k.selected, &old_selected);
    // A user who has since picked another saver keeps that choice, so the old selection returns
    // only while ours is selected. It must also not point at an entry that is being removed.
    if (ours_selected && k.group >= 0 && (k.selected == "-" || (old_number && !is_removed(old_selected)))) {
        // Still the selection setup made: the one from before comes back.
        if (mode_at >= 0) r.replace.push_back({mode_at, k.mode == "-" ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{ResourceLine("mode", k.mode)}});
        // A dash means that the file had no such line, so it is deleted again. Otherwise the old
        // index is moved to the shorter list: 5 becomes 4 when our entry was number 3.
        r.replace.push_back({selected_at, k.selected == "-" ? std::vector<std::string>{}
                                                            : std::vector<std::string>{ResourceLine(
                                                                  "selected", std::to_string(old_selected - before_count(old_selected)))}});
    } else if (ours_selected) {
        // With no usable earlier selection nothing is selected, and mode one would have no saver
        // to show. It becomes random, or blank when no entries remain; a mode other than one is
        // left as the user set it.
        r.replace.push_back({selected_at, {ResourceLine("selected", "-1")}});
        const std::string mode = kept.empty() ? "blank" : "random";
        if (mode_at >= 0 && Trim(f.groups[static_cast<size_t>(mode_at)].value) == "one") {
            r.replace.push_back({mode_at, {ResourceLine("mode", mode)}});
        }
    } else if (number && before_count(selected) > 0) {
        // Another saver is selected, and the index follows it to its new place: with entry 3
        // removed, 8 becomes 7.
        r.replace.push_back({selected_at, {ResourceLine("selected", std::to_string(selected - before_count(selected)))}});
    }
    edit.text = Rebuild(f, r);
    return edit;
}

std::string SaverDesktopEntry(const std::string& saver_path) {
    // A line break in the path would begin a new line of the entry. The empty result counts as a
    // failed write in RegisterWithSaverSystems.
    if (saver_path.empty() || saver_path.find_first_of("\n\r") != std::string::npos) return {};
    std::string e = "[Desktop Entry]\n";
    e += "Type=Application\n";
    e += "Name=" + std::string(kEntryName) + "\n";
    e += "Comment=The Mandrala Screen Saver\n";
    e += "Exec=" + ExecArgument(saver_path) + " -root\n";
    // Holds the bare program path. Desktops ignore the entry when no such program is there, for
    // instance after the saver was deleted by hand.
    e += "TryExec=" + DesktopString(saver_path) + "\n";
    e += "Icon=mandra\n";
    e += "NoDisplay=true\n";
    e += "StartupNotify=false\n";
    e += "Terminal=false\n";
    e += "Categories=Screensaver;\n";
    e += "OnlyShowIn=MATE;XFCE;X-Cinnamon;\n";  // the desktops whose savers list such entries
    return e;
}

SaverRegistration RegisterWithSaverSystems(const SaverSystemProbe& probe, const SaverSystemPlaces& places,
                                           const std::string& saver_path) {
    SaverRegistration result;
    const std::vector<SaverSystem> systems = DetectSaverSystems(probe);
    // Finding no system is not an error: registered is left as it was, and the line says what
    // starts the saver instead.
    if (systems.empty()) {
        result.lines.push_back("no screen-saver system found: mandra-dock's idle watch starts the saver");
        return result;
    }
    // MATE, XFCE and Cinnamon read the same entry file. It is tried once, for the first of them,
    // and these flags let the others report that outcome without writing again.
    bool entry_written = false, entry_failed = false;
    for (SaverSystem system : systems) {
        const std::string name = SaverSystemName(system);
        if (!RunsSaverPrograms(system)) {
            result.lines.push_back(name + " runs no screen-saver programs: mandra-dock's idle watch starts the saver");
            continue;
        }
        if (system == SaverSystem::XScreenSaver) {
            std::string text, defaults;
            const bool exists = ReadFile(places.xscreensaver_file, &text);
            // The result is not needed: a missing file leaves defaults empty, and a programs list
            // built from it holds our entry alone.
            ReadFile(places.app_defaults_file, &defaults);
            const XScreenSaverEdit edit = AddToXScreenSaver(exists ? &text : nullptr, defaults, saver_path);
            // A refused edit has no text to write, so the user's file stays as it is and the
            // reason goes into the report.
            if (!edit.ok) {
                result.lines.push_back(name + ": " + places.xscreensaver_file + " left alone: " + edit.error);
            } else if (!WriteFileSafely(places.xscreensaver_file, edit.text)) {
                result.lines.push_back(name + ": " + places.xscreensaver_file + " could not be written");
            } else {
                result.registered = true;
                result.lines.push_back(name + ": " + XScreenSaverCommand(saver_path) + " selected (entry " +
                                       std::to_string(edit.index) + " of the programs list in " +
                                       places.xscreensaver_file + ")");
            }
            continue;
        }
        const std::string path = places.screensavers_folder + "/" + kSaverEntryFile;
        if (!entry_written && !entry_failed) {
            const std::string entry = SaverDesktopEntry(saver_path);
            entry_written = !entry.empty() && WriteFileSafely(path, entry);
            entry_failed = !entry_written;
        }
        if (entry_written) {
            // One system that took the saver is enough for registered, even when another one
            // failed.
            result.registered = true;
            result.lines.push_back(name + ": " + path);
        } else {
            result.lines.push_back(name + ": " + path + " could not be written");
        }
    }
    return result;
}

SaverRegistration RegisterWithSaverSystems(const std::string& saver_path) {
    return RegisterWithSaverSystems(ProbeSaverSystems(), CurrentSaverSystemPlaces(), saver_path);
}

// Goes by the files and not by the systems running now, because the saver may have been registered
// under another desktop.
std::vector<std::string> UnregisterFromSaverSystems(const SaverSystemPlaces& places, const std::string& saver_path) {
    std::vector<std::string> lines;
    std::string text;
    if (ReadFile(places.xscreensaver_file, &text)) {
        const XScreenSaverEdit edit = RemoveFromXScreenSaver(text, saver_path);
        if (!edit.ok) {
            lines.push_back("XScreenSaver: " + places.xscreensaver_file + " left alone: " + edit.error);
        } else if (edit.remove_file) {
            if (::unlink(places.xscreensaver_file.c_str()) == 0) lines.push_back("XScreenSaver: removed " + places.xscreensaver_file);
        } else if (edit.text != text && WriteFileSafely(places.xscreensaver_file, edit.text)) {
            // Reached only when the text changed and was written, so a file without our entry is
            // neither rewritten nor reported.
            lines.push_back("XScreenSaver: " + XScreenSaverCommand(saver_path) + " removed from " + places.xscreensaver_file);
        }
    }
    const std::string entry = places.screensavers_folder + "/" + kSaverEntryFile;
    // When there is no such entry unlink fails and no line is added, so a second removal stays
    // silent.
    if (::unlink(entry.c_str()) == 0) lines.push_back("screen-saver entry removed: " + entry);
    ::rmdir(places.screensavers_folder.c_str());  // only when nothing else is in it
    return lines;
}

std::vector<std::string> UnregisterFromSaverSystems(const std::string& saver_path) {
    return UnregisterFromSaverSystems(CurrentSaverSystemPlaces(), saver_path);
}

}  // namespace mandra

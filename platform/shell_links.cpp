/*
 * Builds .desktop texts, replaces, moves and deletes files, looks up and starts programs, and
 * edits the list of default handlers. Writing an entry, copying and moving share one pattern: try,
 * let ResetForDelete loosen the permissions of the target and its folder, then try again. Target
 * folders must exist beforehand, as none is created here. Failures come back as false, -1, an
 * empty string or a lower count, without a message. No state is kept between calls.
 */
#include "platform/shell_links.h"

#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace mandra {

namespace {

constexpr mode_t kPlainFileMode = 0644;
constexpr mode_t kProgramFileMode = 0755;
constexpr char kDefaultApplications[] = "[Default Applications]";

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x", so the result can be passed to stat as it
// is.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

// A value of a .desktop key: newlines and backslashes escaped.
std::string EscapeValue(const std::string& v) {
    // Works character by character, so the backslashes it adds are not escaped again. A raw
    // newline would end the value and start a new line of the entry.
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

bool CopyOnce(const std::string& from, const std::string& to) {
    struct stat st {};
    // Folders, pipes and devices are refused before opening; stat follows a symbolic link, so its
    // target is what gets copied.
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return false;
    // The mask drops the file-type bits from st_mode and keeps the permission bits, so the copy
    // has the source's mode.
    if (!WriteFileAtomically(to, bytes.str(), st.st_mode & 07777, nullptr)) return false;
    ::chmod(to.c_str(), st.st_mode & 07777);
    return true;
}

// A file with an execute bit for anyone becomes 0755, others 0644: 0500 turns into 0755 and 0400
// into 0644. A missing file is left alone.
void ResetAttributes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    ::chmod(path.c_str(), (st.st_mode & 0111) != 0 ? kProgramFileMode : kPlainFileMode);
}

// The folder is made writable too: deleting a file needs the folder's write permission.
void ResetForDelete(const std::string& path) {
    const std::string folder = FolderOf(path);
    struct stat st {};
    // Adds the owner's bits to those already set, so 0555 becomes 0755. The folder comes before
    // the file because reaching the file needs search permission on its folder.
    if (::stat(folder.c_str(), &st) == 0) ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
    ResetAttributes(path);
}

// A missing file gives no lines, the same as an empty one; SetDefaultHandler relies on this to
// start a new list.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool WriteWhole(const std::string& path, const std::string& text) {
    return WriteFileAtomically(path, text, 0644, nullptr);
}

}  // namespace

std::string QuoteExecWord(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word) {
        if (std::isspace(static_cast<unsigned char>(c)) || std::string("\"'\\><~|&;$*?#()`").find(c) != std::string::npos) {
            plain = false;
        }
    }
    if (plain) return word;
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    // The .desktop string level escapes backslashes once more.
    std::string escaped;
    for (char c : out) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

std::string FileUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // unsigned char keeps the shift below from going negative for bytes above 127, which would
    // index outside kHex.
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string("/-._~").find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string DesktopEntryText(const DesktopEntry& e) {
    std::ostringstream out;
    out << "[Desktop Entry]\n";
    out << "Type=" << (e.link ? "Link" : "Application") << "\n";
    out << "Name=" << EscapeValue(e.name) << "\n";
    if (!e.comment.empty()) out << "Comment=" << EscapeValue(e.comment) << "\n";
    if (e.link) {
        // url holds a plain path, which is turned into a URL here.
        out << "URL=" << FileUrl(e.url) << "\n";
    } else {
        out << "Exec=";
        for (size_t i = 0; i < e.exec.size(); ++i) {
            if (i > 0) out << ' ';
            // Field codes (%f) stand as they are.
            out << (e.exec[i].size() == 2 && e.exec[i][0] == '%' ? e.exec[i] : QuoteExecWord(e.exec[i]));
        }
        out << "\n";
        out << "Terminal=false\n";
    }
    if (!e.icon.empty()) out << "Icon=" << EscapeValue(e.icon) << "\n";
    // MIME types, categories and extra are written without escaping, so the caller supplies their
    // separators. extra comes last, so a group header in it cannot take over the keys above.
    if (!e.mime_types.empty()) out << "MimeType=" << e.mime_types << "\n";
    if (!e.categories.empty()) out << "Categories=" << e.categories << "\n";
    if (e.no_display) out << "NoDisplay=true\n";
    out << e.extra;
    return out.str();
}

// The second attempt helps when permissions were the obstacle; the outcome of that attempt is the
// result.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
    if (!FolderExists(FolderOf(path))) return false;
    if (WriteWhole(path, DesktopEntryText(entry))) return true;
    ResetForDelete(path);
    return WriteWhole(path, DesktopEntryText(entry));
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    if (!FolderExists(FolderOf(to))) return false;
    if (CopyOnce(from, to)) return true;
    ResetForDelete(to);
    return CopyOnce(from, to);
}

// rename replaces an existing target in one step but cannot cross file systems. The source is
// deleted only after the copy succeeded, so a false result can also mean that both files exist.
bool MoveFileReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    ResetForDelete(to);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Across file systems: a copy and a delete.
    return CopyFileReplacing(from, to) && ::unlink(from.c_str()) == 0;
}

// A single attempt without changing permissions. A missing file gives false, and a symbolic link
// is removed itself, not its target.
bool DeleteOneFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

// Matches without regard to case, with '?' for one byte and '*' for any run, even an empty one. On
// a mismatch the latest '*' takes one more byte and matching resumes behind it. For "*ab" and
// "aab", the first try fails at the second 'a'; the star then takes the first 'a' and the rest
// fits.
bool NameMatchesMask(const std::string& mask, const std::string& name) {
    size_t m = 0, n = 0, star = std::string::npos, mark = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            // star remembers the place in the mask and mark the place in the name; the star begins
            // by taking nothing.
            star = m++;
            mark = n;
        } else if (star != std::string::npos) {
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Trailing stars have been skipped, so "a*" also matches "a"; other leftover mask characters
    // mean no match.
    return m == mask.size();
}

int DeleteFilesMatching(const std::string& folder, const std::string& mask) {
    if (folder.empty()) return 0;
    // The paths are gathered before the first deletion, because changing a folder while readdir
    // walks it leaves open which entries it still returns.
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || !NameMatchesMask(mask, name)) continue;
            struct stat st {};
            const std::string path = folder + "/" + name;
            // lstat looks at the link itself, so a symbolic link to a folder counts as a file and
            // is unlinked, while real folders are skipped.
            if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) files.push_back(path);
        }
        ::closedir(dir);
    }
    int deleted = 0;
    for (const std::string& path : files) {
        if (::unlink(path.c_str()) == 0) {
            ++deleted;
            continue;
        }
        // Permissions are loosened only for a file that could not be deleted, and a second failure
        // does not stop the rest.
        ResetForDelete(path);
        if (::unlink(path.c_str()) == 0) ++deleted;
    }
    return deleted;
}

bool RemoveEmptyFolder(const std::string& folder) { return !folder.empty() && ::rmdir(folder.c_str()) == 0; }

// Accepts whatever is not a folder, devices included. Links are followed, so a dangling link does
// not exist here.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name with a slash is taken as a path and not searched for. An unset PATH falls back to the
// three usual folders, whereas an empty one finds nothing.
std::string FindInPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + program;
        // access with X_OK also succeeds for a folder that may be searched, so FileExists rules
        // folders out.
        if (::access(candidate.c_str(), X_OK) == 0 && FileExists(candidate)) return candidate;
    }
    return {};
}

// Returns the process id without wait, the exit code with it, and -1 when the program is not
// found, cannot be started or is ended by a signal. Without wait, collecting the child's exit
// status is left to the caller.
int StartProgram(const std::vector<std::string>& argv, bool wait, bool quiet,
                 const std::vector<std::string>& environment) {
    if (argv.empty()) return -1;
    const std::string program = FindInPath(argv[0]);
    if (program.empty()) return -1;
    // posix_spawn wants writable char pointers, so they point into this copy, which must stay
    // unchanged until the call.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Given variables replace inherited ones of the same name: with "LANG=C" given, the inherited
    // LANG is left out and PATH is kept.
    std::vector<std::string> env_words = environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string word = *e;
        const std::string name = word.substr(0, word.find('='));
        bool replaced = false;
        for (const std::string& w : environment) replaced = replaced || w.substr(0, w.find('=')) == name;
        if (!replaced) env_words.push_back(word);
    }
    // The pointers are taken once env_words is complete; a later push_back could move the strings
    // and leave them dangling.
    std::vector<char*> env;
    for (std::string& w : env_words) env.push_back(w.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    if (!wait) return pid;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR just waits again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunToolIfPresent(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    return !argv.empty() && !FindInPath(argv[0]).empty() && StartProgram(argv, true, true, environment) == 0;
}

// The first matching line in the default section decides, and of several handlers the first is
// returned: "a.desktop;b.desktop;" gives "a.desktop".
std::string DefaultHandler(const std::string& mimeapps_path, const std::string& mime_type) {
    bool in_defaults = false;
    for (const std::string& raw : ReadLines(mimeapps_path)) {
        const std::string line = Trim(raw);
        if (!line.empty() && line.front() == '[') {
            in_defaults = line == kDefaultApplications;
            continue;
        }
        if (!in_defaults) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || Trim(line.substr(0, eq)) != mime_type) continue;
        std::string value = Trim(line.substr(eq + 1));
        const size_t semi = value.find(';');
        return semi == std::string::npos ? value : value.substr(0, semi);
    }
    return {};
}

// Copies the list line by line and puts the new line in place of the old one, else at the end of
// the default section, else in a new section at the end of the file. An empty handler removes the
// type's line instead.
bool SetDefaultHandler(const std::string& mimeapps_path, const std::string& mime_type, const std::string& handler) {
    std::vector<std::string> lines = ReadLines(mimeapps_path);
    std::vector<std::string> out;
    bool in_defaults = false, section_seen = false, written = false;
    const std::string ours = mime_type + "=" + handler + ";";
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw);
        if (!line.empty() && line.front() == '[') {
            // The next header closes the default section, so this is the last chance to add the
            // line inside it.
            if (in_defaults && !written && !handler.empty()) {
                out.push_back(ours);
                written = true;
            }
            in_defaults = line == kDefaultApplications;
            section_seen = section_seen || in_defaults;
            out.push_back(raw);
            continue;
        }
        const size_t eq = line.find('=');
        if (in_defaults && eq != std::string::npos && Trim(line.substr(0, eq)) == mime_type) {
            if (!handler.empty() && !written) {
                out.push_back(ours);
                written = true;
            }
            // The old line is not copied, nor are further ones for the same type, which leaves one
            // at most.
            continue;
        }
        out.push_back(raw);
    }
    // If the section was seen but nothing was written, it is the last one in the file, so
    // appending still lands inside it.
    if (!handler.empty() && !written) {
        if (!section_seen) out.push_back(kDefaultApplications);
        out.push_back(ours);
    }
    // Removing from a missing or empty list has nothing to do and counts as success.
    if (lines.empty() && handler.empty()) return true;
    std::string text;
    // Blank lines and headers count as nothing; a comment line or an entry in another section
    // keeps the file.
    bool only_headers = true;
    for (const std::string& l : out) {
        text += l + "\n";
        const std::string t = Trim(l);
        if (!t.empty() && t.front() != '[') only_headers = false;
    }
    // A list that names nothing any more is removed rather than left behind empty.
    if (handler.empty() && only_headers) return ::unlink(mimeapps_path.c_str()) == 0 || errno == ENOENT;
    if (!FolderExists(FolderOf(mimeapps_path))) return false;
    return WriteWhole(mimeapps_path, text);
}

}  // namespace mandra

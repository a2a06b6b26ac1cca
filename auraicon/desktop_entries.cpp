/*
 * Writes and removes the per-user files that tell a freedesktop.org desktop about the owned media
 * types. ApplyDesktopOwnership drives it: it builds each text from the ownership, replaces or
 * removes the file, refreshes the MIME database and then edits the default applications. The
 * thumbnailer entry, the application entry and the MIME package are written whole each time,
 * whereas mimeapps.list also holds other programs' choices and is edited line by line. A failed
 * step does not keep the later ones from running.
 */
#include "auraicon/desktop_entries.h"

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "auraicon/media_types.h"
#include "store/paths.h"

extern char** environ;

namespace mandra {

namespace {

constexpr char kDefaultsSection[] = "[Default Applications]";

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? std::string(v) : fallback;
}

// Gives "/a" for "/a/b.xml", and "/" for "/b.xml", where the plain cut would leave an empty path.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// An empty file gives true and an empty text; false means that the file could not be opened.
bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// Writes through a temporary file and a rename, so that a reader sees the old or the new file.
bool WriteTextAtomically(const std::string& path, const std::string& text, std::string* error) {
    if (!MakeFolders(ParentOf(path))) {
        *error = "cannot create the folder of " + path;
        return false;
    }
    return WriteFileAtomically(path, text, 0644, error);
}

bool RemoveFile(const std::string& path, std::string* error) {
    // A file that is already gone counts as removed, so taking entries back can be repeated
    // without an error.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *error = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item + ";";
    return out;
}

// Refreshes the MIME database of the data folder when the desktop's tool is there; silent otherwise.
void UpdateMimeDatabase(const std::string& mime_folder) {
    const char* tool = "/usr/bin/update-mime-database";
    if (access(tool, X_OK) != 0) return;
    // posix_spawn wants a null-terminated array of writable strings. The pointers lead into args,
    // which must stay unchanged until the spawn is done.
    std::vector<std::string> args = {tool, mime_folder};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting reaps the child, so that no zombie stays behind; a signal that interrupts the
        // wait only starts it again. The exit status is not used.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

std::string ThumbnailerText(const std::string& program, const std::vector<std::string>& mime_types) {
    const std::string word = ExecWord(program);
    // The desktop fills in %s with the wanted size, %i with the input file and %o with the output
    // file, so these must stay unescaped.
    return "[Thumbnailer Entry]\nTryExec=" + word + "\nExec=" + word + " -s %s %i %o\nMimeType=" + Joined(mime_types) +
           "\n";
}

std::string PlayerEntryText(const std::string& program, const std::vector<std::string>& mime_types) {
    return "[Desktop Entry]\nType=Application\nName=Mandra Listen\nComment=Plays music for the Mandrala Screen Saver\n"
           "Exec=" + ExecWord(program) + " %F\nTerminal=false\nNoDisplay=true\nCategories=AudioVideo;Audio;Player;\n"
           "MimeType=" + Joined(mime_types) + "\n";
}

std::string MimePackageText(const std::vector<std::string>& mime_types, const std::vector<std::string>& extensions) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    // The two lists run in parallel: entry i of one belongs to entry i of the other, and the
    // surplus of a longer list is left out. An extension ".abc" gives the pattern "*.abc".
    for (size_t i = 0; i < mime_types.size() && i < extensions.size(); ++i) {
        text += "  <mime-type type=\"" + mime_types[i] + "\">\n    <glob pattern=\"*" + extensions[i] +
                "\"/>\n  </mime-type>\n";
    }
    return text + "</mime-info>\n";
}

}  // namespace

DesktopFolders CurrentDesktopFolders() {
    // This setting wins over the XDG variables, which are not looked at when it is present.
    const std::string mandra_home = EnvOr("MANDRA_HOME", "");
    // Below $MANDRA_HOME as the installation lays it out (docs/desktop-integration.md).
    if (!mandra_home.empty()) return {mandra_home + "/.local/share", mandra_home + "/.config"};
    const std::string home = EnvOr("HOME", "/tmp");
    return {EnvOr("XDG_DATA_HOME", home + "/.local/share"), EnvOr("XDG_CONFIG_HOME", home + "/.config")};
}

std::string ThumbnailerEntryPath(const DesktopFolders& f) { return f.data_home + "/thumbnailers/" + kThumbnailerFileName; }
std::string PlayerEntryPath(const DesktopFolders& f) { return f.data_home + "/applications/" + kPlayerDesktopId; }
std::string MimePackagePath(const DesktopFolders& f) { return f.data_home + "/mime/packages/" + kMimePackageFileName; }
std::string MimeAppsListPath(const DesktopFolders& f) { return f.config_home + "/mimeapps.list"; }

std::string ExecWord(const std::string& word) {
    // Callers take the empty result as a program that is not known, and remove its entry.
    if (word.empty() || word.find_first_of("\r\n") != std::string::npos) return {};
    const bool plain = word.find_first_of(" \t\"'\\><~|&;$*?#()`%=") == std::string::npos;
    std::string out;
    if (plain) return word;
    out += '"';
    // Two passes undo this: the file format takes away one level of backslashes, the Exec quoting
    // the next. A dollar sign becomes \\$, which the first pass turns into \$ and the second into
    // $. A backslash needs four, which shrink to two and then to one. A percent sign is doubled
    // because a single one starts a field code.
    for (const char c : word) {
        if (c == '"' || c == '`' || c == '$') out += "\\\\";  // a backslash, itself escaped in the file
        if (c == '\\') out += "\\\\\\";
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

std::string WithDefaultApplication(const std::string& text, const std::string& mime_type,
                                   const std::string& desktop_id, const std::string& ours) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A section equal to lines.size() means that none was found; a section_end equal to it means
    // that the section runs to the end of the text.
    size_t section = lines.size(), section_end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == kDefaultsSection) {
            section = i;
            section_end = lines.size();
        } else if (section != lines.size() && section_end == lines.size() && !lines[i].empty() && lines[i][0] == '[') {
            section_end = i;
        }
    }
    const std::string key = mime_type + "=";
    bool placed = false;
    if (section != lines.size()) {
        for (size_t i = section + 1; i < section_end; ++i) {
            // The key ends in "=", so that audio/x does not match a line for audio/x-wav.
            if (lines[i].compare(0, key.size(), key) != 0) continue;
            // Ours goes first or is taken out; the other applications stay in their order.
            std::string kept = desktop_id.empty() ? std::string() : desktop_id + ";";
            // With p.desktop as both desktop_id and ours, "a.desktop;p.desktop;" becomes
            // "p.desktop;a.desktop;". With an empty desktop_id it becomes "a.desktop;", and if
            // p.desktop stood alone nothing is left.
            std::istringstream ids(lines[i].substr(key.size()));
            for (std::string id; std::getline(ids, id, ';');) {
                if (!id.empty() && id != ours && id != desktop_id) kept += id + ";";
            }
            // The \x01 marks a line to be left out of the output. Erasing it here would shift
            // section_end and the indices of the running loop.
            lines[i] = kept.empty() ? std::string("\x01") : key + kept;
            placed = placed || !desktop_id.empty();
        }
    }
    if (!desktop_id.empty() && !placed) {
        if (section == lines.size()) {
            // A new section goes to the end of the text, set off by a blank line unless one is
            // already there or the text is empty.
            if (!lines.empty() && !lines.back().empty()) lines.push_back("");
            lines.push_back(kDefaultsSection);
            section_end = lines.size();
        }
        // Stepping back over blank lines keeps the new entry with the others and leaves the gap
        // before the next heading. The heading itself is never passed.
        size_t at = section_end;
        while (at > 0 && lines[at - 1].empty() && at - 1 > section) --at;  // before the blank lines
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), key + desktop_id + ";");
    }
    std::string out;
    for (const std::string& line : lines) {
        if (line != "\x01") out += line + "\n";
    }
    return out;
}

bool ApplyDesktopOwnership(const DesktopFolders& folders, const DesktopOwnership& o, std::string* error) {
    const bool owns = !o.mime_types.empty();
    bool ok = true;
    std::string reason;
    // Keeps the reason of the first failure only. The step is an argument, so it has already run
    // and filled in reason when this body starts.
    auto note = [&](bool step) {
        if (!step && ok) *error = reason;
        ok = ok && step;
    };
    // A program that ExecWord cannot write counts as missing: its entry is removed rather than
    // written with an empty Exec.
    const bool thumbnails = owns && !ExecWord(o.thumbnail_program).empty();
    note(thumbnails ? WriteTextAtomically(ThumbnailerEntryPath(folders), ThumbnailerText(o.thumbnail_program, o.mime_types), &reason)
                    : RemoveFile(ThumbnailerEntryPath(folders), &reason));
    const bool player = owns && !ExecWord(o.player_program).empty();
    note(player ? WriteTextAtomically(PlayerEntryPath(folders), PlayerEntryText(o.player_program, o.mime_types), &reason)
                : RemoveFile(PlayerEntryPath(folders), &reason));
    // Asked before the removal below, because the MIME database must also be refreshed when a
    // package has just been taken away.
    const bool had_package = access(MimePackagePath(folders).c_str(), F_OK) == 0;
    note(owns ? WriteTextAtomically(MimePackagePath(folders), MimePackageText(o.mime_types, o.extensions), &reason)
              : RemoveFile(MimePackagePath(folders), &reason));
    if (owns || had_package) UpdateMimeDatabase(folders.data_home + "/mime");

    // The defaults: ours for every owned type, taken back from every other one of the four.
    std::string text;
    const bool had_list = ReadText(MimeAppsListPath(folders), &text);
    std::string changed = text;
    // Each pass works on the result of the one before, so a single write covers all types. A type
    // goes to the player only when it is owned and the player's entry is wanted; otherwise the
    // player's id is taken out of that line.
    for (const MediaType& type : kMediaTypes) {
        bool owned = false;
        for (const std::string& t : o.mime_types) owned = owned || t == type.mime_type;
        changed = WithDefaultApplication(changed, type.mime_type, owned && player ? kPlayerDesktopId : "",
                                         kPlayerDesktopId);
    }
    // Unchanged text is not written again, and with neither a list nor a player no file is
    // created.
    if (changed != text && (had_list || player)) note(WriteTextAtomically(MimeAppsListPath(folders), changed, &reason));
    return ok;
}

}  // namespace mandra

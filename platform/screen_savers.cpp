/*
 * Registers a saver by editing the text of XScreenSaver's settings file and writing a .desktop
 * entry, and undoes both. An edit splits the text around its programs resource, turns that
 * resource into a list of entries, changes the list, lays it out afresh and joins the parts again;
 * these steps work on strings and touch no file. ScreenSaverPlacesFor supplies the paths that both
 * the registering and the unregistering function work from. An entry is recognised by the command
 * XScreenSaverCommand builds, so both functions need the same saver path.
 */
#include "platform/screen_savers.h"

#include "platform/atomic_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/shell_links.h"

namespace mandra {

namespace {

constexpr char kProgramsResource[] = "programs:";

// A missing file reads as an empty text, so registering can start from nothing.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteText(const std::string& path, const std::string& text) {
    return WriteFileAtomically(path, text, 0644, nullptr);
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The file split around its programs resource: the lines before, the resource's lines, the rest.
struct Split {
    std::vector<std::string> before, resource, after;
};

// phase is 0 before the resource, 1 inside it and 2 after it. A trailing backslash continues the
// resource, and the first line without one still belongs to it but ends it. A later line starting
// with "programs:" lands in after, since the test is made in phase 0.
Split SplitText(const std::string& text) {
    Split s;
    std::istringstream in(text);
    int phase = 0;
    for (std::string line; std::getline(in, line);) {
        if (phase == 0 && line.rfind(kProgramsResource, 0) == 0) phase = 1;
        if (phase == 1) {
            s.resource.push_back(line);
            if (line.empty() || line.back() != '\\') phase = 2;
            continue;
        }
        (phase == 0 ? s.before : s.after).push_back(line);
    }
    return s;
}

// Drops each continuation backslash, glues the lines together and cuts the result at the two
// characters backslash and n, which are not a real newline. The line "a -root \n\" loses its last
// backslash and yields the entry "a -root"; the empty piece behind the separator is left out.
std::vector<std::string> Entries(const std::vector<std::string>& resource) {
    std::string value;
    for (std::string line : resource) {
        if (!line.empty() && line.back() == '\\') line.pop_back();
        value += line;
    }
    // sizeof counts the terminating zero, hence the minus one.
    if (value.rfind(kProgramsResource, 0) == 0) value = value.substr(sizeof kProgramsResource - 1);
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

// The counterpart of Entries. Each entry line ends in a continuation backslash, so the empty last
// line is what ends the resource; without it the next setting in the file would be read as part of
// the programs list.
std::vector<std::string> ResourceLines(const std::vector<std::string>& entries) {
    std::vector<std::string> lines = {std::string(kProgramsResource) + "\t\\"};
    for (const std::string& e : entries) lines.push_back("\t\t" + e + "\t\\n\\");
    lines.push_back("");
    return lines;
}

// Sets "name:\tvalue" in lines, adding it when missing.
void SetResource(std::vector<std::string>& lines, const std::string& name, const std::string& value) {
    // The colon is part of the comparison, so "mode" does not match a longer name that begins with
    // it. The first match is replaced and later ones stay.
    for (std::string& line : lines) {
        if (line.rfind(name + ":", 0) == 0) {
            line = name + ":\t\t" + value;
            return;
        }
    }
    lines.push_back(name + ":\t\t" + value);
}

// A missing resource and one without a value both give "".
std::string ResourceValue(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
        if (line.rfind(name + ":", 0) == 0) return Trim(line.substr(name.size() + 1));
    }
    return {};
}

// Looks for the command anywhere in the entry, so a title in front of it or options behind it do
// not hide the saver.
bool IsOurs(const std::string& entry, const std::string& saver_path) {
    return entry.find(XScreenSaverCommand(saver_path)) != std::string::npos;
}

std::string Join(const Split& s) {
    std::string out;
    for (const auto* part : {&s.before, &s.resource, &s.after}) {
        for (const std::string& line : *part) out += line + "\n";
    }
    return out;
}

}  // namespace

ScreenSaverPlaces ScreenSaverPlacesFor(const std::string& user_home, const std::string& /*config_home*/,
                                       const std::string& data_home) {
    ScreenSaverPlaces p;
    p.xscreensaver_file = user_home + "/.xscreensaver";
    p.saver_entries_folder = data_home + "/applications/screensavers";
    // The settings file alone is enough, even when the program is not found in PATH.
    p.xscreensaver_present = !FindInPath("xscreensaver").empty() || FileExists(p.xscreensaver_file);
    for (const char* program : {"mate-screensaver", "xfce4-screensaver", "cinnamon-screensaver"}) {
        if (!FindInPath(program).empty()) p.desktop_saver_present = true;
    }
    return p;
}

// The result is both written into the list and searched for in it. If its form changes, entries
// written in the earlier form are no longer recognised.
std::string XScreenSaverCommand(const std::string& saver_path) {
    const bool plain = saver_path.find_first_of(" \t\"'\\$`") == std::string::npos;
    return (plain ? saver_path : "\"" + saver_path + "\"") + " -root";
}

std::vector<std::string> XScreenSaverPrograms(const std::string& text) { return Entries(SplitText(text).resource); }

std::string AddToXScreenSaver(const std::string& text, const std::string& saver_path) {
    Split s = SplitText(text);
    std::vector<std::string> entries = Entries(s.resource);
    // index starts one past the last entry. If the saver is not found, it is appended at just that
    // position, so index is right in both cases: with two other entries it is 2. An entry already
    // there keeps its wording.
    size_t index = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (IsOurs(entries[i], saver_path)) index = i;
    }
    if (index == entries.size()) entries.push_back("\"Mandra\"  " + XScreenSaverCommand(saver_path));
    s.resource = ResourceLines(entries);
    // Both settings go into the lines ahead of the programs resource, and "selected" counts from
    // zero in the list just laid out.
    SetResource(s.before, "mode", "one");
    SetResource(s.before, "selected", std::to_string(index));
    return Join(s);
}

std::string RemoveFromXScreenSaver(const std::string& text, const std::string& saver_path) {
    Split s = SplitText(text);
    // With nothing to remove the text comes back unaltered, not laid out afresh;
    // UnregisterFromScreenSavers compares the two texts to decide whether to write.
    if (s.resource.empty()) return text;
    std::vector<std::string> entries = Entries(s.resource), kept;
    long removed_at = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (IsOurs(entries[i], saver_path)) removed_at = static_cast<long>(i);
        else kept.push_back(entries[i]);
    }
    if (removed_at < 0) return text;
    s.resource = ResourceLines(kept);
    const std::string selected = ResourceValue(s.before, "selected");
    // A missing selection becomes -1, which is below every index, so neither branch below applies.
    const long was = selected.empty() ? -1 : std::strtol(selected.c_str(), nullptr, 10);
    if (was == removed_at) {
        SetResource(s.before, "mode", "random");
        SetResource(s.before, "selected", "-1");
    } else if (was > removed_at) {
        // Entries behind the removed one move up by one: with entry 1 removed, selection 3 becomes
        // 2, while selection 0 stays.
        SetResource(s.before, "selected", std::to_string(was - 1));
    }
    return Join(s);
}

std::vector<std::string> RegisterWithScreenSavers(const ScreenSaverPlaces& places, const std::string& saver_path) {
    std::vector<std::string> notes;
    if (places.xscreensaver_present) {
        const std::string text = ReadText(places.xscreensaver_file);
        if (WriteText(places.xscreensaver_file, AddToXScreenSaver(text, saver_path))) {
            notes.push_back("XScreenSaver: added to " + places.xscreensaver_file + " and selected");
        } else {
            notes.push_back("XScreenSaver: " + places.xscreensaver_file + " could not be written");
        }
    }
    // mkdir makes just the last folder level and its result is not looked at: the folder may exist
    // already, and WriteDesktopEntry fails if there is none.
    if (places.desktop_saver_present) {
        ::mkdir(places.saver_entries_folder.c_str(), 0755);
        DesktopEntry entry;
        entry.name = "Mandra";
        entry.comment = "The Mandrala Screen Saver";
        entry.exec = {saver_path, "-root"};
        entry.icon = "mandra";
        entry.categories = "Screensaver;";
        entry.no_display = true;
        // extra is copied into the entry as it stands, so it brings its own line end.
        entry.extra = "X-XScreenSaver-Exec=" + XScreenSaverCommand(saver_path) + "\n";
        if (WriteDesktopEntry(places.saver_entries_folder + "/" + kSaverEntryFile, entry)) {
            notes.push_back("desktop screen saver: " + places.saver_entries_folder + "/" + kSaverEntryFile);
        }
    }
    if (notes.empty()) notes.push_back("no screen-saver system found: the launcher's idle watch starts the saver");
    return notes;
}

void UnregisterFromScreenSavers(const ScreenSaverPlaces& places, const std::string& saver_path) {
    // Goes by the file, not by the presence flags, so the entry is also removed once the
    // screen-saver program is gone.
    if (FileExists(places.xscreensaver_file)) {
        const std::string text = ReadText(places.xscreensaver_file);
        const std::string changed = RemoveFromXScreenSaver(text, saver_path);
        // A programs list left empty holds nothing of the user's: the file goes, and XScreenSaver
        // falls back to its own list.
        if (changed != text && XScreenSaverPrograms(changed).empty() && XScreenSaverPrograms(text).size() == 1) {
            DeleteOneFile(places.xscreensaver_file);
        } else if (changed != text) {
            WriteText(places.xscreensaver_file, changed);
        }
    }
    // The file goes first because rmdir takes only an empty folder; entries of other savers keep
    // the folder in place.
    DeleteOneFile(places.saver_entries_folder + "/" + kSaverEntryFile);
    RemoveEmptyFolder(places.saver_entries_folder);
}

}  // namespace mandra

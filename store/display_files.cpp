/*
 * Saves, loads, imports and lists displays as text profile files. Saving builds a profile from the
 * display in memory, then writes it and, for the saved-displays folder, makes its name the store's
 * "Active" value. Loading reverses this between BeginDisplayLoad and EndDisplayLoad, and each way
 * out of LoadDisplayFile has to pass the latter. Files in the record form take a detour: their
 * records go into a subtree of the store, are loaded from there and deleted, and the display is
 * saved again as text. "Active" is shared by these paths, so a load that saves along the way puts
 * it back.
 */
#include "store/display_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "core/play_list.h"
#include "platform/atomic_file.h"
#include "store/load_common.h"
#include "store/paths.h"
#include "store/profile.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Neither slash nor backslash is in this set, so a sanitized name stays a single path component.
constexpr char kAllowedPunctuation[] = "$%'-_@ ~`!(){.}^#&+,;=[]";
constexpr int kMaxModulesPerType = 256;  // a file cannot make the loader allocate without bound
constexpr size_t kMaxRecordFileBytes = 4u << 20;
// Reaching this number counts as a fault, so an import takes at most 99999 records.
constexpr size_t kMaxRecords = 100000;
constexpr int kCustomKeys = 24;
// The 24 keys carry 23 * 30 + 18 = 708 bytes, which is 236 colours of three bytes. The key sizes
// here, in the writer and in the loader have to change together with kAnimatedIndexCount.
constexpr size_t kCustomBytes = kAnimatedIndexCount * 3;

const char* const kEffectKeys[kPaletteChannels] = {"RedEffect", "GreenEffect", "BlueEffect"};

// stat follows symbolic links, so a link to a regular file counts too; a missing path gives false.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string StripOneTrailingSlash(std::string folder) {
    // The size test keeps the root folder "/" from becoming empty.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool ReadFileBytes(const std::string& path, size_t limit, std::string* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Type and size are checked on the open descriptor, so they describe the very file that is
    // read below even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return false;
    }
    out->clear();
    char buf[65536];
    // The limit is tested again while reading because the file can grow after the size check. The
    // loop stops at most one buffer past the limit, and the last line then refuses the result.
    while (out->size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out->size() <= limit;
}

// Copies a file over dest atomically (a temporary file renamed over it).
bool CopyFileOver(const std::string& source, const std::string& dest) {
    std::string bytes;
    // errno is cleared so that a refusal by ReadFileBytes itself, with no failed system call, can
    // be told from a system error in the message.
    errno = 0;
    if (!ReadFileBytes(source, kProfileMaxFileBytes, &bytes)) {
        std::fprintf(stderr, "mandra: cannot read %s: %s\n", source.c_str(),
                     errno != 0 ? std::strerror(errno) : "larger than a display file may be");
        return false;
    }
    std::string error;
    // The mode is given here and not taken from the source, so a read-only original does not pass
    // its mode on.
    if (!WriteFileAtomically(dest, bytes, 0644, &error)) {
        std::fprintf(stderr, "mandra: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Only controls for which this is true are written, and ReadControlLine starts from the defaults,
// so a missing line means "all defaults". Changing a default therefore changes how stored displays
// load.
bool ControlDiffers(const Control& c) {
    return c.source != c.default_source || c.value != c.default_value || c.range_lo != c.default_range_lo ||
           c.range_hi != c.default_range_hi || c.sense != c.default_sense;
}

// The order of the numbers has to match the fields array in ReadControlLine. Five 32-bit numbers
// of at most 11 characters plus four spaces take 59 characters, so the buffer is large enough.
std::string FiveIntegers(const Control& c) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%d %d %d %d %d", c.source, c.value, c.range_lo, c.range_hi, c.sense);
    return buf;
}

// Defaults first, then up to five integers of the line: source, value, range low, range high, sense.
void ReadControlLine(const Profile& p, const std::string& section, const std::string& key, Control& c) {
    c.source = c.default_source;
    c.value = c.default_value;
    c.range_lo = c.default_range_lo;
    c.range_hi = c.default_range_hi;
    c.sense = c.default_sense;
    const std::string* line = p.Get(section, key);
    if (line == nullptr) return;
    int32_t v[5];
    // Text beyond 79 characters is ignored; lines written by FiveIntegers are always shorter than
    // that.
    const int n = ParseIntegers(line->size() > 79 ? line->substr(0, 79) : *line, v, 5);
    int32_t* fields[5] = {&c.source, &c.value, &c.range_lo, &c.range_hi, &c.sense};
    // Only the numbers found are stored: "3 50" sets source to 3 and value to 50 and leaves both
    // range ends and the sense at their defaults.
    for (int i = 0; i < n; ++i) *fields[i] = v[i];
}

void ReadPlayListSection(Display& d, const Profile& p, const std::string& section) {
    int32_t n = p.GetInt(section, "SeqItems", 0);
    if (n <= 0) return;  // refused: the play list stays as it is
    // The count comes from the file, so it is capped before the list is sized by it.
    if (n > kMaxPlayListEntries) n = kMaxPlayListEntries;
    const int32_t ordered = p.GetInt(section, "OrderedPlay", 0);
    PlayList& list = ResetPlayList(d, n);
    list.ordered_play = ordered;
    for (int32_t i = 0; i < n; ++i) {
        PlayListEntry& e = list.entries[static_cast<size_t>(i)];
        const std::string number = std::to_string(i);
        SetPlayListName(e, p.GetString(section, number, "", kPlayListNameBytes - 1).c_str());
        // These defaults stand when the "A" line is missing or short: "30" gives 30 seconds and
        // leaves clear at 1.
        e.seconds = 16;
        e.clear = 1;
        if (const std::string* times = p.Get(section, number + "A")) {
            int32_t v[2];
            const int got = ParseIntegers(*times, v, 2);
            if (got > 0) e.seconds = v[0];
            if (got > 1) e.clear = v[1];
        }
    }
}

void WriteModuleSection(const Display& d, const Module& m, Profile& p) {
    ProfileSection& s = p.Section(m.name);
    // The loader stops at the first section without a non-zero "Used", so this key has to be there
    // even when a module has nothing else to store.
    s.Add("Used", "1");
    // The sequencer stores its play list in place of paths and controls. With an empty list the
    // section holds only "Used", and the loader's missing SeqItems then leaves the list alone.
    if (std::strcmp(m.name, "Sequencer") == 0) {
        const PlayList* list = d.play_list;
        if (list == nullptr || list->entries.empty()) return;
        s.Add("SeqItems", std::to_string(list->entries.size()));
        s.Add("OrderedPlay", std::to_string(list->ordered_play));
        for (size_t i = 0; i < list->entries.size(); ++i) {
            const PlayListEntry& e = list->entries[i];
            s.Add(std::to_string(i), std::string(e.name, strnlen(e.name, sizeof e.name)));
            // Both numbers are written in unsigned form, so -1 appears as 4294967295.
            s.Add(std::to_string(i) + "A", std::to_string(static_cast<uint32_t>(e.seconds)) + " " +
                                               std::to_string(static_cast<uint32_t>(e.clear)));
        }
        return;
    }
    // The bounded length keeps the read inside the field even when no terminator is found in it.
    const std::string path(m.path, strnlen(m.path, kPathBytes - 1));
    const std::string plugin(m.plugin_path, strnlen(m.plugin_path, kPathBytes - 1));
    if (!path.empty()) s.Add("Path", path);
    if (!plugin.empty()) s.Add("PluginPath", plugin);
    for (const Control& c : m.controls) {
        if (!c.defined || !ControlDiffers(c)) continue;
        s.Add(std::string(c.name, strnlen(c.name, sizeof c.name)), FiveIntegers(c));
    }
}

void WritePaletteSection(const DisplayIo& io, Profile& p) {
    const PaletteSettings& pal = io.display->palette;
    ProfileSection& s = p.Section("Palette");
    for (int ch = 0; ch < kPaletteChannels; ++ch) {
        s.Add(kEffectKeys[ch], std::to_string(static_cast<uint32_t>(pal.effect[ch])));
    }
    for (int k = 0; k < kPaletteControls; ++k) {
        for (int ch = 0; ch < kPaletteChannels; ++ch) {
            const Control& c = pal.controls[ch][k];
            if (!ControlDiffers(c)) continue;
            s.Add(std::string(kPaletteControlDefs[k].stored_name) + kChannelNames[ch], FiveIntegers(c));
        }
    }
    // The colour table is stored only when at least one channel uses the custom effect; otherwise
    // the Custom keys are left out altogether.
    if (pal.effect[0] != kEffectCustom && pal.effect[1] != kEffectCustom && pal.effect[2] != kEffectCustom) return;
    // Colours supplied by the caller take precedence over the display's own custom table.
    const Rgb* colours = io.shown_colours ? io.shown_colours : pal.custom;
    uint8_t bytes[kCustomBytes];
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        bytes[3 * i] = colours[i].r;
        bytes[3 * i + 1] = colours[i].g;
        bytes[3 * i + 2] = colours[i].b;
    }
    for (int k = 0; k < kCustomKeys; ++k) {
        // Key k starts at byte 30 * k and holds ten colours; the last one, key 23, starts at byte
        // 690 and holds the remaining six.
        const size_t size = k < kCustomKeys - 1 ? 30 : 18;
        s.Add("Custom" + std::to_string(k), EncodeStruct(bytes + 30 * k, size));
    }
}

Profile BuildDisplayProfile(const DisplayIo& io) {
    const Display& d = *io.display;
    Profile p;
    p.Section("Header").Add("Magic", std::to_string(kTextMagic));
    for (int t = 0; t < kModuleTypeCount; ++t) {
        // The loader asks for the bare type name, then the name followed by 1, 2 and so on. The
        // names within a list have to follow that numbering without gaps to be read back.
        for (const Module* m = d.lists.head[t]; m != nullptr; m = m->next) WriteModuleSection(d, *m, p);
    }
    WritePaletteSection(io, p);
    p.Section("Header").Add("ClearFirst", std::to_string(d.clear_first));
    return p;
}

// Drops the folder and the last extension only: "/a/b.c.MDR" gives "b.c", and a name without a dot
// is kept whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Compares the texts, ignoring case and one trailing slash. Links and ".." are not resolved, so
// two spellings of one folder can count as different.
bool SameFolder(const std::string& a, const std::string& b) {
    return strcasecmp(StripOneTrailingSlash(a).c_str(), StripOneTrailingSlash(b).c_str()) == 0;
}

// Restores "Active" as it was before a conversion wrote it.
void RestoreActive(bool had, const std::string& active) {
    if (had) {
        WriteSaverString("Active", active);
    } else {
        WriteSaverValue("Active", kRegString, nullptr, 0);
    }
}

// The record form into the legacy subtree of a display; one store update for all records.
int32_t WriteRecords(const std::string& display_name, const std::string& bytes) {
    struct Record {
        std::string path, name;
        uint32_t type;
        std::string data;
    };
    std::vector<Record> records;
    bool faulty = false;
    // Reading starts behind the four-byte magic. The caller has to make sure those bytes exist, or
    // the unsigned subtractions below would wrap around.
    size_t pos = 4;
    auto read_u32 = [&](uint32_t* v) {
        // pos never passes the end, so comparing the remaining bytes cannot overflow, whereas
        // adding an untrusted length to pos could.
        if (bytes.size() - pos < 4) return false;
        std::memcpy(v, bytes.data() + pos, 4);
        pos += 4;
        return true;
    };
    auto read_field = [&](size_t limit, std::string* out) {
        uint32_t length = 0;
        if (!read_u32(&length)) return false;
        // A length over its limit marks the whole file as faulty. A record that is merely cut
        // short ends the loop without a fault, and the complete records before it are still
        // imported.
        if (length > limit) {
            faulty = true;
            return false;
        }
        if (bytes.size() - pos < length) return false;
        out->assign(bytes.data() + pos, length);
        pos += length;
        return true;
    };
    while (records.size() < kMaxRecords) {
        Record r;
        // A record is a path, a value name, a type and its data, in this order; path, name and
        // data each follow their own four-byte length.
        if (!read_field(kRecordMaxKeyPath, &r.path) || !read_field(kRecordMaxValueName, &r.name) ||
            !read_u32(&r.type) || !read_field(kRecordMaxData, &r.data)) {
            break;
        }
        // Path and name end at their first zero byte, while the data keeps its full stored length.
        r.path.resize(strnlen(r.path.c_str(), r.path.size()));
        r.name.resize(strnlen(r.name.c_str(), r.name.size()));
        records.push_back(std::move(r));
    }
    if (records.size() >= kMaxRecords) faulty = true;

    const std::string base = LegacyDisplayKeyPath(display_name);
    // A faulty file still goes through the update below: the display's old subtree is removed and
    // nothing of the file remains.
    int32_t result = faulty ? 0 : 1;
    const int32_t w = UserStore().Update([&](RegistryTree& t) {
        // The old subtree goes first, so values that the file does not contain cannot survive from
        // an earlier import.
        t.DeleteTree(kHiveCurrentUser, base);
        for (const Record& r : records) {
            // An empty path means the display's own key; any other path is taken relative to it.
            const std::string key = r.path.empty() ? base : base + "\\" + r.path;
            if (t.CreateKey(kHiveCurrentUser, key) != kRegOk ||
                t.SetValue(kHiveCurrentUser, key, r.name, r.type, r.data.data(), r.data.size()) != kRegOk) {
                result = 0;
            }
        }
        // A failed import leaves nothing of the file behind in the store.
        if (result == 0) t.DeleteTree(kHiveCurrentUser, base);
        return true;
    });
    // Success needs both every record to be accepted and the store update itself to succeed.
    return w == kRegOk ? result : 0;
}

int32_t ConvertRecordFile(DisplayIo& io, const std::string& path, const char* temporary, bool at_start) {
    // The records pass through the store only because LoadRegistryDisplay reads from there. Once
    // the display is in memory the temporary subtree is deleted, and the caller decides whether to
    // save it as a file.
    if (!ImportRecordDisplayFile(temporary, path)) return 0;
    if (at_start && io.read_startup_settings) io.read_startup_settings();
    LoadRegistryDisplay(io, temporary);
    DeleteRegistryDisplay(temporary);
    return 1;
}

}  // namespace

bool DisplayNameCharAllowed(unsigned char c) {
    // Zero has to be refused here, because strchr would find the string's terminator and report it
    // as allowed.
    if (c >= 128 || c == 0) return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr(kAllowedPunctuation, c) != nullptr;
}

void SanitizeDisplayName(std::string& name) {
    for (char& c : name) {
        // Replacement works byte by byte, so a letter that takes two bytes in UTF-8 becomes two
        // underscores.
        if (!DisplayNameCharAllowed(static_cast<unsigned char>(c))) c = '_';
    }
}

std::string SavedDisplaysFolder() {
    std::string folder;
    // A missing setting and an empty one both mean the default folder.
    if (!ReadSaverString("MandraSav", &folder, 4096) || folder.empty()) return DefaultDisplaysFolder();
    if (folder[0] != '/') folder = DataFolder() + "/" + folder;  // never relative to where we run
    return StripOneTrailingSlash(folder);
}

std::string DisplayFileIn(const std::string& folder, const std::string& name) {
    std::string safe = name;
    SanitizeDisplayName(safe);
    const std::string file = safe + kDisplayExtension;
    const std::string canonical = StripOneTrailingSlash(folder) + "/" + file;
    // The exact spelling wins; only without it is the folder searched ignoring case, so "Stars"
    // can find "STARS.mdr". If several other spellings exist, directory order decides.
    if (IsRegularFile(canonical)) return canonical;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return canonical;
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        if (strcasecmp(e->d_name, file.c_str()) == 0) {
            found = StripOneTrailingSlash(folder) + "/" + e->d_name;
            break;
        }
    }
    ::closedir(dir);
    // With no match the canonical path is returned although nothing exists there, so callers can
    // use the result as the place to write.
    return found.empty() ? canonical : found;
}

std::string DisplayFilePath(const std::string& name) { return DisplayFileIn(SavedDisplaysFolder(), name); }

bool DisplayFileExists(const std::string& name) { return IsRegularFile(DisplayFilePath(name)); }

std::string DisplayFileText(const DisplayIo& io) { return BuildDisplayProfile(io).ToText(); }

namespace {

int32_t WriteDisplayProfile(const Profile& profile, std::string& name, const std::string& folder_in) {
    // The name is changed in place, so the caller sees the name the file really has.
    SanitizeDisplayName(name);
    const std::string folder = StripOneTrailingSlash(folder_in);
    if (folder.empty()) return 0;
    if (!MakeFolders(folder)) {
        std::fprintf(stderr, "mandra: cannot create the folder %s: %s\n", folder.c_str(), std::strerror(errno));
        return 0;
    }
    const std::string canonical = folder + "/" + name + kDisplayExtension;
    // This may be a file whose name differs only in case; its permissions are the ones to respect,
    // and it is replaced below.
    const std::string existing = DisplayFileIn(folder, name);
    // A file without write permission bits counts as read-only and keeps its contents.
    struct stat st {};
    if (::stat(existing.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        std::fprintf(stderr, "mandra: %s is read-only and keeps its contents\n", existing.c_str());
        return 0;
    }
    std::string error;
    if (!WriteProfileFile(canonical, profile, &error)) {
        std::fprintf(stderr, "mandra: %s\n", error.c_str());
        return 0;
    }
    // The other spelling is removed only after the new file is written, so a failed write keeps
    // the old display. Leaving both would make lookups by name ambiguous.
    if (existing != canonical) ::unlink(existing.c_str());
    // The quick preview's display is written for the preview processes only; it never becomes active.
    if (SameFolder(folder, SavedDisplaysFolder()) && strcasecmp(name.c_str(), kPreviewDisplayName) != 0) {
        WriteSaverString("Active", name);
    }
    return 1;
}

// The sections of modules whose type this build has no operations for (so no controls to read
// or write) are taken from the stored file as they stand: the k-th module of such a type gets
// the keys of the k-th section the loader walked for it.
void KeepSectionsOfUnknownTypes(const DisplayIo& io, const Profile& stored, Profile& out) {
    for (int32_t type = 0; type < kModuleTypeCount; ++type) {
        const ModuleOps* ops = io.ctx->module_ops[type];
        // Plug-ins and the sequencer are left out because WriteModuleSection already stores their
        // paths or play list. Types with real operations have had their controls written from
        // memory.
        if (type == kTypePlugIn || type == kTypeSequencer || (ops != nullptr && ops != &kNullModuleOps)) continue;
        std::vector<const ProfileSection*> sections;
        std::string name = kModuleTypeNames[type];
        // This has to walk the sections exactly as LoadDisplayFile does, with the same numbering,
        // stop condition and cap, or the k-th section would belong to another module.
        for (int n = 0; n < kMaxModulesPerType && stored.GetInt(name, "Used", 0) != 0;) {
            sections.push_back(stored.FindSection(name));
            name = std::string(kModuleTypeNames[type]) + std::to_string(++n);
        }
        size_t k = 0;
        for (const Module* m = io.display->lists.head[type]; m != nullptr && k < sections.size(); m = m->next, ++k) {
            ProfileSection& s = out.Section(m->name);
            // Keys and index are emptied together so that they stay in step while Add fills the
            // section again.
            s.keys.clear();
            s.index.clear();
            for (const ProfileKey& key : sections[k]->keys) s.Add(key.name, key.value);
        }
    }
}

}  // namespace

int32_t SaveDisplayFile(DisplayIo& io, std::string& name, const std::string& folder) {
    return WriteDisplayProfile(BuildDisplayProfile(io), name, folder);
}

int32_t SaveDisplay(DisplayIo& io, std::string& name) { return SaveDisplayFile(io, name, SavedDisplaysFolder()); }

int32_t ExportDisplayFile(DisplayIo& io, const std::string& name, const std::string& folder, std::string* written) {
    const std::string path = DisplayFilePath(name);
    if (!IsRegularFile(path)) return 0;
    Profile stored;
    ReadProfileFile(path, &stored);
    // Exporting replaces the display in memory with the named one; a caller that still needs the
    // current display has to save it first.
    LoadDisplayFile(io, name.c_str());
    Profile out = BuildDisplayProfile(io);
    KeepSectionsOfUnknownTypes(io, stored, out);
    // The copy takes the sanitizing, so the caller's name stays as it was and *written gets the
    // real file name.
    std::string file_name = name;
    if (!WriteDisplayProfile(out, file_name, folder)) return 0;
    if (written) *written = StripOneTrailingSlash(folder) + "/" + file_name + kDisplayExtension;
    return 1;
}

int32_t ExportDisplayTo(DisplayIo& io, const std::string& chosen_path) {
    const size_t slash = chosen_path.rfind('/');
    // "a.MDR" gives the folder ".", "/a.MDR" gives "/" and "/x/a.MDR" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : chosen_path.substr(0, slash));
    // The chosen extension is dropped and the display extension is added on writing, whatever the
    // user typed.
    std::string name = BaseName(chosen_path);
    return SaveDisplayFile(io, name, folder);
}

int32_t LoadDisplayFile(DisplayIo& io, const char* name) {
    BeginDisplayLoad(io, name);
    const std::string path = DisplayFilePath(name);
    if (!IsRegularFile(path)) {
        EndDisplayLoad(io);
        return 0;
    }
    Display& d = *io.display;
    // The modules are freed only once the file is known to exist; the return above does not reach
    // this step.
    FreeAllModules(d.lists);
    Profile p;
    const bool readable = ReadProfileFile(path, &p);
    // BuildDisplayProfile always writes a Magic key, so a missing or zero one means this is not a
    // text display and the record form is tried.
    if (!readable || p.GetInt("Header", "Magic", 0) == 0) {
        std::string active;
        // SaveDisplay below makes the loaded name active. Loading must not change the choice, so
        // the old value is kept here and restored afterwards.
        const bool had_active = ReadSaverString("Active", &active, kDisplayNameBytes);
        if (ConvertRecordFile(io, path, kTestingDisplayName, false)) {
            if (io.palette_pause) io.palette_pause->store(1);
            // Saving under the display's own name replaces the record file with text, so the next
            // load takes the normal path.
            std::string file_name = name;
            SaveDisplay(io, file_name);
        }
        RestoreActive(had_active, active);
        EndDisplayLoad(io);
        return 1;
    }

    bool found = false;
    for (int32_t type = 0; type < kModuleTypeCount; ++type) {
        std::string section = kModuleTypeNames[type];
        // Sections are tried as the bare type name, then with 1, 2 and so on. The first gap ends
        // the walk, so sections numbered beyond it are not read.
        for (int n = 0; n < kMaxModulesPerType && p.GetInt(section, "Used", 0) != 0;) {
            Module* m = AppendModule(*io.ctx, io.env, d.lists, type);
            found = true;
            if (type == kTypeSequencer) {
                ReadPlayListSection(d, p, "Sequencer");
                // Once a play list is found, the modules of the other types gathered up to this
                // point are dropped.
                for (int32_t other = 0; other < kModuleTypeCount; ++other) {
                    if (other != kTypeSequencer) FreeType(d.lists, other);
                }
            } else if (m != nullptr) {
                const std::string text = p.GetString(section, "Path", "", kPathBytes - 1);
                SetModuleText(m->path, text.data(), text.size());
                if (type == kTypePlugIn) {
                    const std::string plugin = p.GetString(section, "PluginPath", "", kPathBytes - 1);
                    SetModuleText(m->plugin_path, plugin.data(), plugin.size());
                    // One plug-in that cannot be bound fails the whole load, and the modules read
                    // before it stay in the lists. Binding comes before the control loop because
                    // that loop reads only controls defined by then.
                    if (!BindPlugin(io, *m)) {
                        EndDisplayLoad(io);
                        return 0;
                    }
                }
                for (Control& c : m->controls) {
                    if (c.defined) ReadControlLine(p, section, std::string(c.name, strnlen(c.name, sizeof c.name)), c);
                }
                // The numbers come straight from the file, so they are clamped only after all
                // controls have been read.
                ClampControls(*m);
            }
            ++n;
            section = std::string(kModuleTypeNames[type]) + std::to_string(n);
        }
        d.lists.active[type] = d.lists.head[type] != nullptr ? 1 : 0;
    }

    PaletteSettings& pal = d.palette;
    ResetLoadedPalette(io);
    // AllEffect sets all three channels, and the channel keys read further down override it:
    // AllEffect=3 with GreenEffect=5 gives 3, 5, 3. The order of these two steps matters.
    const int32_t all = p.GetInt("Palette", "AllEffect", pal.effect[0]);
    pal.effect[2] = pal.effect[1] = pal.effect[0] = all;

    uint8_t custom[kCustomBytes];
    bool custom_ok = true;
    // The table is all or nothing: the first key that fails ends the loop, and the custom colours
    // stay as ResetLoadedPalette left them.
    for (int k = 0; k < kCustomKeys && custom_ok; ++k) {
        const size_t size = k < kCustomKeys - 1 ? 30 : 18;
        custom_ok = p.GetStruct("Palette", "Custom" + std::to_string(k), custom + 30 * k, size);
    }
    if (custom_ok) {
        for (int i = 0; i < kAnimatedIndexCount; ++i) pal.custom[i] = Rgb{custom[3 * i], custom[3 * i + 1], custom[3 * i + 2]};
    }

    for (int k = 0; k < kPaletteControls; ++k) {
        for (int ch = 0; ch < kPaletteChannels; ++ch) {
            ReadControlLine(p, "Palette", std::string(kPaletteControlDefs[k].stored_name) + kChannelNames[ch],
                            pal.controls[ch][k]);
        }
    }
    for (int ch = 0; ch < kPaletteChannels; ++ch) pal.effect[ch] = p.GetInt("Palette", kEffectKeys[ch], pal.effect[ch]);
    d.clear_first = p.GetInt("Header", "ClearFirst", 1);

    ApplyDisplaySoundFallback(io);
    EndDisplayLoad(io);
    // A file with no used module section gives 0, although its palette and header settings have
    // been applied by now.
    return found ? 1 : 0;
}

int32_t DeleteDisplayFile(const char* name) {
    const std::string path = DisplayFilePath(name);
    if (::unlink(path.c_str()) == 0) return 1;
    ::chmod(path.c_str(), 0644);
    return ::unlink(path.c_str()) == 0 ? 1 : 0;
}

std::vector<std::string> ListDisplayNames() {
    std::vector<std::string> names;
    const std::string folder = SavedDisplaysFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string file = e->d_name;
        if (!MaskMatches("*.MDR", file) || !IsRegularFile(folder + "/" + file)) continue;
        // The four characters cut off are the ".MDR" that the mask has just matched, in whatever
        // case.
        names.push_back(file.substr(0, file.size() - 4));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case are ordered by their exact bytes, so the result does not
        // depend on directory order.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

int32_t CountDisplayFiles() { return static_cast<int32_t>(ListDisplayNames().size()); }

int32_t CreateSingleModuleDisplay(DisplayIo& io, int32_t type, const char* name) {
    FreeAllModules(io.display->lists);
    AppendModule(*io.ctx, io.env, io.display->lists, type);
    ResetLoadedPalette(io);
    // Deleting first lets the save go through even when a read-only file of that name exists,
    // which WriteDisplayProfile would otherwise keep.
    DeleteDisplayFile(name);
    std::string file_name = name;
    const int32_t saved = SaveDisplay(io, file_name);
    // The display in memory is now the one stored under that name.
    Display& d = *io.display;
    std::memset(d.name, 0, sizeof d.name);
    // file_name is the sanitized name from the save. Copying one byte less than the cleared field
    // holds keeps it terminated.
    std::strncpy(d.name, file_name.c_str(), sizeof d.name - 1);
    return saved;
}

int32_t DisplaySectionUsed(const char* name, const char* section) {
    Profile p;
    // An unreadable file and a section without "Used" both give 0.
    if (!ReadProfileFile(DisplayFilePath(name), &p)) return 0;
    return p.GetInt(section, "Used", 0);
}

bool IsRecordDisplayFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char magic[4];
    const ssize_t n = ::read(fd, magic, 4);
    ::close(fd);
    uint32_t value = 0;
    std::memcpy(&value, magic, 4);
    // A file shorter than four bytes is never the record form.
    return n == 4 && value == kRecordMagic;
}

int32_t ImportRecordDisplayFile(const char* display_name, const std::string& path) {
    std::string bytes;
    // The four-byte minimum is what WriteRecords relies on when it starts reading behind the
    // magic.
    if (!ReadFileBytes(path, kMaxRecordFileBytes, &bytes) || bytes.size() < 4) return 0;
    uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    if (magic != kRecordMagic) return 0;
    return WriteRecords(display_name, bytes);
}

std::string OverwriteQuestionText(const std::string& name) {
    return "This will overwrite your existing settings for \"" + name + "\"\n\nDo you wish to proceed?";
}

int32_t ImportDisplayFile(DisplayIo& io, const std::string& path, const OverwriteQuestion& ask,
                          std::string* imported_name) {
    std::string name = BaseName(path);
    SanitizeDisplayName(name);
    // The name is reported even when the import is then declined or fails.
    if (imported_name) *imported_name = name;
    // Without a question to ask, an existing display is never overwritten.
    if (DisplayFileExists(name) && (!ask || !ask(name))) return 0;
    if (IsRecordDisplayFile(path)) {
        if (!ImportRecordDisplayFile(name.c_str(), path)) return 0;
        // Here the records sit in the store under the display's own name, not the testing name,
        // until they have been loaded and deleted.
        LoadRegistryDisplay(io, name.c_str());
        DeleteRegistryDisplay(name.c_str());
        return SaveDisplay(io, name);
    }
    const std::string folder = SavedDisplaysFolder();
    MakeFolders(folder);
    const std::string dest = DisplayFileIn(folder, name);
    // A text display is copied byte for byte, so sections this build knows nothing about survive
    // the import.
    const bool copied = CopyFileOver(path, dest);
    LoadDisplayFile(io, name.c_str());
    return copied ? 1 : 0;
}

int32_t OpenDisplayFile(DisplayIo& io, const std::string& command_line, std::string* kept_active) {
    std::vector<std::string> words;
    size_t i = 0;
    // Four words are enough because OpenDisplayFileWords looks no further than the fourth; runs of
    // spaces count as one separator.
    while (words.size() < 4) {
        while (i < command_line.size() && command_line[i] == ' ') ++i;
        if (i >= command_line.size()) break;
        const size_t end = command_line.find(' ', i);
        words.push_back(command_line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? command_line.size() : end;
    }
    return OpenDisplayFileWords(io, words, kept_active);
}

int32_t OpenDisplayFileWords(DisplayIo& io, const std::vector<std::string>& words, std::string* kept_active) {
    std::string file;
    // The fourth word is preferred when it names an existing file, otherwise the third is used.
    // With fewer than three words nothing is opened.
    if (words.size() >= 4 && IsRegularFile(words[3])) {
        file = words[3];
    } else if (words.size() >= 3) {
        file = words[2];
    }
    if (file.empty() || !IsRegularFile(file)) return 0;
    std::string active;
    ReadSaverString("Active", &active, kDisplayNameBytes);
    // The old choice is handed out before the testing display becomes active, so the caller can
    // put it back later.
    if (kept_active) *kept_active = active;
    std::string testing = kTestingDisplayName;
    if (IsRecordDisplayFile(file)) {
        if (!ConvertRecordFile(io, file, kTestingDisplayName, true)) return 0;
        SaveDisplay(io, testing);
    } else {
        const std::string folder = SavedDisplaysFolder();
        MakeFolders(folder);
        if (!CopyFileOver(file, DisplayFileIn(folder, testing))) return 0;
    }
    // This comes last, so the failures that return above leave the user's choice untouched.
    WriteSaverString("Active", kTestingDisplayName);
    return 1;
}

bool MaskMatches(const std::string& mask, const std::string& name) {
    // Only ASCII letters are folded, which keeps the result independent of the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    size_t m = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++;
            resume = n;
        } else if (star != std::string::npos) {
            m = star + 1;
            // After a mismatch the last star takes one more character and matching resumes behind
            // it. For "*.MDR" and "a.b.mdr" the star first takes "a", fails at "b" against "M",
            // then grows to "a.b" and the rest matches.
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // The whole mask has to be used up; stars left at its end match nothing and have just been
    // skipped.
    return m == mask.size();
}

}  // namespace mandra

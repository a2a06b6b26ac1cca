/*
 * Copies shipped display files into the user's saved-displays folder and picks the display for a
 * first run. PresetsFolder finds the source relative to the running program and gives "" when
 * there is none, which CopyPresetDisplays takes as nothing to copy. InstallFirstRunPresets builds
 * on that copy and then records the active display in the saver key.
 */
#include "store/presets.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/atomic_file.h"
#include "store/display_files.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// From a program in "/usr/bin" this leads to "/usr/share/mandra/presets".
constexpr char kPresetsBesideProgram[] = "/../share/mandra/presets";
// A shipped display file is small; anything larger is not one of ours.
constexpr std::streamsize kMaxPresetBytes = 1 << 20;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder() {
    char buffer[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The display files of folder whose names a save would keep as they are, sorted.
std::vector<std::string> PresetFileNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string file = e->d_name;
        // The length test drops a file called just ".MDR", which would leave an empty name.
        if (file.size() <= 4 || !MaskMatches("*.MDR", file)) continue;
        std::string base = file.substr(0, file.size() - 4);
        std::string sanitized = base;
        SanitizeDisplayName(sanitized);
        // A name that sanitising would alter is skipped, so each copied display keeps a name that
        // a save also produces.
        if (sanitized == base) names.push_back(base);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Whole-file copy through a temporary file renamed over the target, so a reader never sees half.
bool CopyWhole(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked once the whole file is in memory; exactly 1048576 bytes still passes.
    if (in.bad() || static_cast<std::streamsize>(bytes.size()) > kMaxPresetBytes) return false;
    std::string error;
    if (!WriteFileAtomically(to, bytes, 0644, &error)) {
        std::fprintf(stderr, "mandra: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string PresetsFolderBeside(const std::string& program_folder) {
    if (program_folder.empty()) return {};
    const std::string folder = program_folder + kPresetsBesideProgram;
    return IsFolder(folder) ? folder : std::string();
}

std::string PresetsFolder() { return PresetsFolderBeside(ProgramFolder()); }

int32_t CopyPresetDisplays(const std::string& folder) {
    if (folder.empty()) return 0;
    const std::string saved = SavedDisplaysFolder();
    if (!MakeFolders(saved)) return 0;
    int32_t copied = 0;
    for (const std::string& name : PresetFileNames(folder)) {
        const std::string from = folder + "/" + name + kDisplayExtension;
        // A folder can also carry a name ending in ".MDR".
        if (IsFolder(from)) continue;
        // DisplayFileIn returns an existing file that differs only in case, so that one is
        // replaced rather than doubled. A failed copy is not counted and the loop goes on.
        if (CopyWhole(from, DisplayFileIn(saved, name))) copied += 1;
    }
    return copied;
}

bool InstallFirstRunPresets(const std::string& folder) {
    // "Active" is written only after at least one copy succeeded and once the first-run display is
    // present, so it does not name an absent file.
    if (CopyPresetDisplays(folder) == 0 || !DisplayFileExists(kFirstRunDisplayName)) return false;
    return WriteSaverString("Active", kFirstRunDisplayName) != 0;
}

}  // namespace mandra

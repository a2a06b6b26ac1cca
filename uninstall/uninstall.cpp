#include "uninstall/uninstall.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/launcher_windows.h"
#include "platform/shell_links.h"
#include "sound/companion_player.h"
#include "store/desktop_folders.h"
#include "store/saver_key.h"
#include "setup/saver_systems/saver_systems.h"

namespace mandra {

const char* const kLegacySaverFiles[16] = {
    "mdbezier", "mdcyclic", "mdpattern", "mdplasma", "mdpolygon", "mdsphere", "mdstain", "mdstar",
    "mdvortex", "mdray",    "mdwhip",    "mdflow",   "mdline",    "mdsquiggle", "mdwave", "mdwander",
};

namespace {

constexpr char kVersionKeyPath[] = "Software\\Mandra";
constexpr char kNoSaver[] = "(None)";
// Files of the home folder, after its display files.
constexpr const char* kHomeFiles[] = {"File_ID.DIZ", kDockProgramName, kUninstallProgramName, kLicenseFile,
                                      "OrderFrm.TXT", kReadMeFile, "FAQ.TXT", kSetupProgramName, "random",
                                      kSaverProgramName};
// The generated part of the MIME database, next to its packages folder.
constexpr char kMimeCacheHeader[] = "[MIME Cache]";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SaverString(const char* name) {
    std::string value;
    ReadSaverString(name, &value, 4096);
    return value;
}

// A folder value of the store is only worked on when it names an absolute folder.
bool Usable(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

void DeleteIn(const std::string& folder, const char* name) {
    if (Usable(folder)) DeleteOneFile(folder + "/" + name);
}

// Removes a tree that only generated files live in.
void RemoveTree(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(dir);
        }
        for (const std::string& n : names) RemoveTree(path + "/" + n);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

bool FolderIsEmpty(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") empty = false;
    }
    ::closedir(dir);
    return empty;
}

// Removes folder and then its parents while they are empty, up to (not including) stop.
void PruneUpTo(std::string folder, const std::string& stop) {
    while (folder.size() > stop.size() && folder.rfind(stop, 0) == 0 && RemoveEmptyFolder(folder)) {
        folder = folder.substr(0, folder.rfind('/'));
    }
}

void TellShellApplicationsChanged(const InstallFolders& f) {
    RunToolIfPresent({"update-desktop-database", "-q", f.applications}, DesktopToolEnvironment(f));
    RunToolIfPresent({"xdg-desktop-menu", "forceupdate"}, DesktopToolEnvironment(f));
    // A cache that lists no type any more is dropped with the rest of what was ours.
    const std::string cache = f.applications + "/mimeinfo.cache";
    std::ifstream in(cache);
    std::string line, rest;
    bool only_header = static_cast<bool>(std::getline(in, line)) && line == kMimeCacheHeader;
    while (only_header && std::getline(in, rest)) {
        if (!rest.empty()) only_header = false;
    }
    if (only_header) DeleteOneFile(cache);
}

// 3.
void RemovePrograms(const InstallFolders& f) {
    for (const std::string& folder : {f.system, f.windows}) {
        DeleteIn(folder, kDockProgramName);
        for (const char* legacy : kLegacySaverFiles) DeleteIn(folder, legacy);
        DeleteIn(folder, kSaverProgramName);
    }
}

// 4.3
void RemoveLauncherFiles(const InstallFolders& f, const std::string& home) {
    DeleteIn(f.startup, kDockProgramName);
    DeleteIn(home, kDockProgramName);
    DeleteIn(f.startup, kDockStartupLink);
}

// 5. and 6.
void RemoveDesktopLinks(const InstallFolders& f) {
    DeleteIn(f.desktop, kDesktopLegacyProgram);
    DeleteIn(f.desktop, kDesktopConfigureLink);
    DeleteFilesMatching(f.desktop + "/" + kDesktopLegacyFolder, "*.MDR");
    DeleteIn(f.desktop, kDesktopSavedLink);
}

// 7.
// A launcher the user keeps keeps its program: on the original platform its running file could not
// be deleted, here it could, so it is skipped by name.
void RemoveFolders(const std::string& plugins, const std::string& saved, const std::string& home, bool keep_launcher) {
    if (Usable(plugins)) {
        DeleteFilesMatching(plugins, "*.so");
        RemoveEmptyFolder(plugins);
    }
    if (Usable(saved)) {
        DeleteFilesMatching(saved, "*.MDR");
        RemoveEmptyFolder(saved);
    }
    if (Usable(home)) {
        DeleteFilesMatching(home, "*.MDR");
        for (const char* name : kHomeFiles) {
            if (!(keep_launcher && std::string(name) == kDockProgramName)) DeleteIn(home, name);
        }
        RemoveEmptyFolder(home);
    }
}

// 8.
void RemoveMenu(const InstallFolders& f) {
    DeleteFilesMatching(f.menu_entries, "*.desktop");
    RemoveEmptyFolder(f.menu_entries);
    DeleteIn(f.directories, kMenuDirectoryFile);
    DeleteIn(f.merged_menus, kMergedMenuFile);
    PruneUpTo(f.directories, f.data_home);
    PruneUpTo(f.merged_menus, f.config_home);
    TellShellApplicationsChanged(f);
}

// 9. The store's association and uninstall entry, then the desktop's.
void RemoveAssociation(const InstallFolders& f) {
    DeleteKeyTree(kHiveClassesRoot, kClassesExtensionKey);
    DeleteKeyTree(kHiveClassesRoot, kClassesTypeKey);
    DeleteKeyTree(kHiveLocalMachine, kUninstallKeyPath);

    if (DefaultHandler(f.mime_apps, kDisplayMimeType) == kDisplayHandlerFile) {
        SetDefaultHandler(f.mime_apps, kDisplayMimeType, "");
    }
    DeleteIn(f.applications, kDisplayHandlerFile);
    DeleteIn(f.mime_packages, kMimePackageFile);
    if (FolderIsEmpty(f.mime_packages)) {
        // Everything else below mime/ is generated from packages/, which now holds nothing.
        RemoveTree(f.mime);
    } else {
        RunToolIfPresent({"update-mime-database", f.mime}, DesktopToolEnvironment(f));
    }
    DeleteOneFile(f.icons + "/apps/" + kProgramIcon + ".svg");
    DeleteOneFile(f.icons + "/mimetypes/" + kDisplayMimeIcon + ".svg");
    PruneUpTo(f.icons + "/apps", f.data_home);
    PruneUpTo(f.icons + "/mimetypes", f.data_home);
    TellShellApplicationsChanged(f);
    PruneUpTo(f.applications, f.data_home);
}

// The companion player copied by setup: its registration, then the copy.
void RemovePlayer(const InstallFolders& f) {
    char registered[4096] = {};
    ReadRegString(kHiveLocalMachine, kPlayerMachineKey, "", registered, sizeof registered - 1);
    const std::string ours = f.system + "/" + kListenProgramName;
    if (registered == ours && FileExists(ours)) StartProgram({ours, "--unregister"}, true, true, DesktopToolEnvironment(f));
    DeleteOneFile(ours);
    const std::string lib = f.user_home + "/.local/lib";
    DeleteOneFile(lib + "/" + kShellExtensionLibrary);
    RemoveEmptyFolder(lib);
}

// 12. No saver is selected any more.
void DeselectSaver(const InstallFolders& f) {
    const std::string saver = f.system + "/" + kSaverProgramName;
    UnregisterFromSaverSystems(saver);
    char selected[4096] = {};
    ReadRegString(kHiveCurrentUser, kDesktopKeyPath, kScreenSaverValue, selected, sizeof selected - 1);
    if (saver == selected) WriteRegString(kHiveCurrentUser, kDesktopKeyPath, kScreenSaverValue, kNoSaver);
}

}  // namespace

bool IsRunningCopy(const std::string& program_path) {
    return Lower(FileName(program_path)).find(kUninstallCopyName) != std::string::npos;
}

std::string MakeRunningCopy(const std::string& program_path) {
    const InstallFolders f = CurrentInstallFolders();
    ::mkdir(f.windows.c_str(), 0700);
    const std::string copy = f.windows + "/" + kUninstallCopyName;
    return CopyFileReplacing(program_path, copy) ? copy : std::string();
}

bool RunRemoval(const UninstallDialogue& dialogue) {
    // 1.
    if (!dialogue.confirm_removal || !dialogue.confirm_removal()) return false;
    const InstallFolders f = CurrentInstallFolders();
    const std::string plugins = SaverString("PlugInDir");
    const std::string saved = SaverString("MandraSav");
    const std::string home = SaverString("MandraDir");

    RemovePrograms(f);
    // 4.
    const bool remove_launcher = dialogue.remove_launcher && dialogue.remove_launcher();
    if (remove_launcher) {
        CloseLauncherWindows();
        RemoveLauncherFiles(f, home);
    }
    RemoveDesktopLinks(f);
    RemoveFolders(plugins, saved, home, !remove_launcher);
    RemoveMenu(f);
    // The player setup installed leaves the desktop's types first, so that step 9 finds the MIME
    // database holding nothing more of ours.
    RemovePlayer(f);
    RemoveAssociation(f);
    // 10.
    DeleteKeyTree(kHiveCurrentUser, kSaverKeyPath);
    DeleteKeyTree(kHiveCurrentUser, kVersionKeyPath);
    // 11. There is no WinAmp bridge here; the player setup installed for sound went above.
    DeselectSaver(f);
    // 13.
    if (dialogue.removed) dialogue.removed();
    return true;
}

void RemoveRunningCopy(const std::string& program_path) {
    const InstallFolders f = CurrentInstallFolders();
    RemoveTree(f.help);
    if (IsRunningCopy(program_path) && program_path == f.windows + "/" + kUninstallCopyName) {
        DeleteOneFile(program_path);
    }
    RemoveEmptyFolder(f.windows);
}

}  // namespace mandra

/*
 * Installs the saver from a folder of source files into the user's folders, the registry-like
 * store and the desktop's own files. RunInstallation builds one Installation, whose Run calls the
 * steps in order; they hand results on through its members, so saved_folder, saver_path and
 * uninstaller_path must be set before later steps read them. A saver that cannot be copied is the
 * one failure that ends the run early, with result.ok still false; the other steps carry on and at
 * most add a note. The functions after the unnamed namespace prepare the wizard's state and also
 * do the file-type and uninstall registration that the steps call.
 */
#include "setup/install.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/context.h"
#include "core/play_list.h"
#include "core/processor_clock.h"
#include "modules/registry.h"
#include "platform/launcher_windows.h"
#include "platform/shell_links.h"
#include "sound/companion_player.h"
#include "store/desktop_folders.h"
#include "store/display_files.h"
#include "store/paths.h"
#include "store/presets.h"
#include "store/saver_key.h"
#include "setup/saver_systems/saver_systems.h"

namespace mandra {

namespace {

// The doubled backslashes are C++ escapes: the value's name is \\.\Display1. MoveOldVideoRecord
// stores the old record under it.
constexpr char kSingleDeviceModeValue[] = "\\\\.\\Display1";
constexpr char kLegacyDisplayModeValue[] = "DisplayMode";
// Upper limit in bytes for an old video record: MoveOldVideoRecord sizes its buffer with it and
// leaves a larger value where it is.
constexpr uint32_t kMaxDisplayModeBytes = 156;
constexpr uint32_t kStructVersion = 14;
constexpr int32_t kHomingRate = 10;
constexpr char kPublisher[] = "Corvane, Inc.";

// Cuts at the last slash, so "/opt/mandra/bin" gives "/opt/mandra". A path without a slash gives
// an empty string, and so does one whose only slash is at the front, such as "/bin".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The progress hook may be left empty, and calling an empty std::function throws, hence the test
// before the call.
void Report(const InstallHooks& hooks, int32_t percent, const std::string& text) {
    if (hooks.progress) hooks.progress(percent, text);
}

// Returns bare names, so callers put the folder in front again. A folder that cannot be opened
// gives an empty list, just like one without matches.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& mask) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (NameMatchesMask(mask, name) && FileExists(folder + "/" + name)) names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir gives names in no set order; sorting makes the order of the copies and of the
    // progress texts repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// A folder tree copied file by file (help pages).
void CopyTree(const std::string& from, const std::string& to) {
    // The target folder comes first because the copies need it. A branch whose folder cannot be
    // made is left out, while the caller's loop goes on with its siblings.
    if (!MakeFolders(to)) return;
    DIR* dir = ::opendir(from.c_str());
    if (dir == nullptr) return;
    // The names are collected and the directory is closed before any recursion, so this function
    // holds one directory open at a time however deep the tree is.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Following "." would copy the folder into itself without end, and ".." would climb out of
        // the tree.
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string source = from + "/" + name;
        if (FolderExists(source)) CopyTree(source, to + "/" + name);
        else CopyFileReplacing(source, to + "/" + name);
    }
}

void WriteHklmString(const char* name, const std::string& text) {
    WriteRegString(kHiveLocalMachine, kUninstallKeyPath, name, text);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed even when fwrite fell short.
    return std::fclose(f) == 0 && ok;
}

// Tells the menus and the MIME database that the applications folder changed.
void TellShellApplicationsChanged(const InstallFolders& f) {
    // Called once the entries are on disk, by RegisterDisplayFileType and by CreateMenu, because
    // the tools work from what the folder holds at that moment.
    RunToolIfPresent({"update-desktop-database", "-q", f.applications}, DesktopToolEnvironment(f));
    RunToolIfPresent({"xdg-desktop-menu", "forceupdate"}, DesktopToolEnvironment(f));
}

// ---- the steps --------------------------------------------------------------------------------

struct Installation {
    Installation(const WizardState& s, const SetupSources& src, const std::string& v, const InstallHooks& h)
        : state(s), sources(src), version_text(v), hooks(h) {}
    // References, not copies: the four arguments must outlive this object. RunInstallation keeps
    // it within a single call, where they do.
    const WizardState& state;
    const SetupSources& sources;
    const std::string& version_text;
    const InstallHooks& hooks;
    // Looked up once when the object is built, so the steps that use this member agree on the
    // folders.
    InstallFolders folders = CurrentInstallFolders();
    // Set by LayOutFolders: the Settings folder, or the home folder when that one could not be
    // made.
    std::string saved_folder;
    // Set by CopySaver. The file type, the uninstall entry, the menu, the desktop link and the
    // default saver all take the program's path from here.
    std::string saver_path;
    std::string uninstaller_path;
    // Its ok flag turns true at the very end of Run, so a run that stops early reports failure
    // without setting anything.
    InstallResult result;

    void note(const std::string& text) { result.notes.push_back(text); }

    // 1.
    void LayOutFolders() {
        const std::string& home = state.home_folder;
        MakeFolders(home);
        // DefaultWizardState reads this value back, so the next start of the wizard offers the
        // same home folder.
        WriteSaverString("MandraDir", home);
        std::string plugins = home + "/" + kPluginFolderName;
        std::string settings = home + "/" + kSettingsFolderName;
        // A subfolder that cannot be made is replaced by the home folder itself. The paths are
        // stored only after this choice, so they name the folders really in use.
        if (!MakeFolders(plugins)) plugins = home;
        if (!MakeFolders(settings)) settings = home;
        WriteSaverString("PlugInDir", plugins);
        WriteSaverString("MandraSav", settings);
        const int32_t homing = kHomingRate;
        WriteSaverValue("HomingRate", kRegNumber, &homing, sizeof homing);
        saved_folder = settings;
    }

    // 2.
    void MoveOldDisplayFiles() {
        // When Settings fell back to the home folder, source and target are the same, and each
        // file would be moved onto itself.
        if (saved_folder == state.home_folder) return;
        for (const std::string& name : FilesIn(state.home_folder, "*.MDR")) {
            MoveFileReplacing(state.home_folder + "/" + name, saved_folder + "/" + name);
        }
    }

    // 3.
    void LoadPresetDisplays() {
        if (!state.load_presets) return;
        const std::vector<std::string> names = FilesIn(sources.presets(), "*.MDR");
        for (size_t i = 0; i < names.size(); ++i) {
            // The presets fill the first 80 percent of the bar: four files report 0, 20, 40 and
            // 60, and the call after the loop reports 80. Multiplying before dividing matters,
            // since i / names.size() alone is 0 throughout the loop.
            Report(hooks, static_cast<int32_t>(80 * i / names.size()), names[i]);
            if (CopyFileReplacing(sources.presets() + "/" + names[i], saved_folder + "/" + names[i])) {
                // Removed only after a successful copy, so that a failed one costs the user
                // nothing. The registry display must be gone before UpdateSavedDisplays migrates
                // what is left there. Dropping four characters takes off the extension:
                // "Swirl.MDR" becomes "Swirl".
                DeleteRegistryDisplay(names[i].substr(0, names[i].size() - 4).c_str());
            }
        }
        Report(hooks, 80, "");
    }

    // 4.
    bool CopySaver() {
        MakeFolders(folders.system);
        saver_path = folders.system + "/" + kSaverProgramName;
        std::string source = sources.program(kSaverProgramName);
        // The setup program can stand in for a separate saver program: its main() passes saver
        // start requests on to RunSaver, so a copy under the saver's name serves.
        if (!FileExists(source)) source = sources.program(kSetupProgramName);
        bool copied = CopyFileReplacing(source, saver_path);
        // A saver that is still running can block the copy. The user gets a chance to close it,
        // the pause gives it time to exit, and one more attempt follows even when no hook is set.
        if (!copied) {
            if (hooks.ask_close_old_versions) hooks.ask_close_old_versions();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            copied = CopyFileReplacing(source, saver_path);
        }
        // Leaves before the file type is registered, so a failed copy does not tie display files
        // to a saver that was not installed.
        if (!copied) return false;
        RegisterDisplayFileType(saver_path, sources);
        const uint32_t version = kStructVersion;
        WriteRegValue(kHiveCurrentUser, kSaverUserKey, "StructVer", kRegNumber, &version, sizeof version);
        return true;
    }

    // 5.
    void UpdateSavedDisplays() {
        // The context and the display are scratch objects for this step: the displays are loaded
        // one after another into the same one, and its modules and play list are released at the
        // end.
        EngineContext ctx;
        InstallBuiltinModules(ctx);
        Display display;
        ResetPaletteControls(display.palette);
        DisplayIo io;
        io.ctx = &ctx;
        io.display = &display;
        io.in_dialog = true;
        std::string active;
        // The active display's name is read before the loads and written back after them, so the
        // user's choice outlasts this step. had_active remembers a missing value, so that none is
        // created.
        const bool had_active = ReadSaverString("Active", &active);
        // The callback captures nothing, so the hooks travel through its user pointer; const is
        // cast away for the trip and put back inside the lambda.
        MigrateRegistryDisplays(
            io,
            [](void* user, int32_t position, const char* text) {
                Report(*static_cast<const InstallHooks*>(user), position, text);
            },
            const_cast<InstallHooks*>(&hooks));
        for (const std::string& name : ListDisplayNames()) {
            if (!IsRecordDisplayFile(DisplayFilePath(name))) continue;
            Report(hooks, 85, "Updating: " + name);
            LoadDisplayFile(io, name.c_str());
        }
        FreeAllModules(display.lists);
        ReleasePlayList(display);
        if (had_active) WriteSaverString("Active", active);
    }

    // 6.
    void CopyUninstallInfo() {
        Report(hooks, 86, "Updating uninstall info...");
        CopyTree(sources.help(), folders.help);
        uninstaller_path = state.home_folder + "/" + kUninstallProgramName;
        // The uninstall entry is written only after the uninstaller was copied, so it does not
        // announce one that this step failed to install. CopySaver must have run, because
        // saver_path supplies the entry's icon.
        if (CopyFileReplacing(sources.program(kUninstallProgramName), uninstaller_path)) {
            WriteUninstallEntry(uninstaller_path, saver_path, version_text);
        }
    }

    // 7.
    void CopyDocuments() {
        Report(hooks, 87, "Copying files to home directory...");
        // Each document stands on its own: one that cannot be copied neither stops the others nor
        // ends the installation.
        for (const char* name : {kReadMeFile, "OrderFrm.TXT", "File_ID.DIZ", kLicenseFile}) {
            CopyFileReplacing(sources.documents() + "/" + name, state.home_folder + "/" + name);
        }
    }

    // 8.
    void ClearExceptionData() {
        Report(hooks, 89, "Clearing exception data...");
        WriteSaverString("Exception", "None");
        const int32_t speed = hooks.measure_speed ? hooks.measure_speed() : DefaultSpeed();
        WriteSaverValue("Speed", kRegNumber, &speed, sizeof speed);
    }

    // 9.
    void CreateMenu() {
        MakeFolders(folders.menu_entries);
        MakeFolders(folders.directories);
        MakeFolders(folders.merged_menus);
        // The directory file gives the submenu its label and icon. The merged menu below refers to
        // it by file name, so both must use kMenuDirectoryFile.
        WriteTextFile(folders.directories + "/" + kMenuDirectoryFile,
                      std::string("[Desktop Entry]\nType=Directory\nName=") + kMenuName + "\nIcon=" + kProgramIcon + "\n");
        std::string menu =
            "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
            "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>";
        menu += std::string(kMenuName) + "</Name>\n    <Directory>" + kMenuDirectoryFile + "</Directory>\n    <Include>\n";
        // A menu definition includes entries by their desktop-file id, not by path. The id
        // therefore comes from MenuEntryId, while the entry itself is written further down under
        // e.file.
        for (const MenuEntryName& e : kMenuEntries) menu += "      <Filename>" + MenuEntryId(e.file) + "</Filename>\n";
        menu += "    </Include>\n  </Menu>\n</Menu>\n";
        WriteTextFile(folders.merged_menus + "/" + kMergedMenuFile, menu);

        // Runs parallel to kMenuEntries by index. Entries 1 to 3 are links to the help index, the
        // saved displays and the read-me file; 0 and 4 start programs and do not use their slot. A
        // change in the order of kMenuEntries must be matched here and in the tests on i.
        const std::string targets[] = {"", folders.help + "/" + kHelpIndexFile, saved_folder,
                                       state.home_folder + "/" + kReadMeFile, uninstaller_path};
        for (size_t i = 0; i < std::size(kMenuEntries); ++i) {
            DesktopEntry entry;
            entry.name = kMenuEntries[i].name;
            entry.comment = kMenuEntries[i].name;
            entry.icon = kProgramIcon;
            if (i == 0) {
                entry.exec = {saver_path};
            } else if (i == 4) {
                entry.exec = {uninstaller_path};
            } else {
                entry.link = true;
                entry.url = targets[i];
            }
            WriteDesktopEntry(folders.menu_entries + "/" + kMenuEntries[i].file, entry);
        }
        TellShellApplicationsChanged(folders);
    }

    // 10.
    void InstallLauncher() {
        if (!state.install_launcher) return;
        Report(hooks, 91, "Installing SS Dock...");
        // Closed before the files change, so that the old launcher does not run on beside the one
        // started at the end of this step.
        CloseLauncherWindows();
        const std::string old_copy = folders.startup + "/" + kDockProgramName;
        // The startup folder gets a desktop entry, so a copy of the program found there is
        // removed. The FileExists test tells a file that resisted deletion from one that was never
        // there; the first gets another try after its mode is changed.
        if (!DeleteOneFile(old_copy) && FileExists(old_copy)) {
            ::chmod(old_copy.c_str(), 0644);
            DeleteOneFile(old_copy);
        }
        const std::string dock = state.home_folder + "/" + kDockProgramName;
        // Without the copied program neither the startup entry nor the start hook has anything to
        // run.
        if (!CopyFileReplacing(sources.program(kDockProgramName), dock)) return;
        MakeFolders(folders.startup);
        DesktopEntry entry;
        entry.name = kDockDescription;
        entry.comment = kDockDescription;
        entry.exec = {dock};
        entry.icon = kProgramIcon;
        WriteDesktopEntry(folders.startup + "/" + kDockStartupLink, entry);
        if (hooks.start_launcher) hooks.start_launcher(dock);
    }

    // 11.
    void AddConfigurationLink() {
        if (!state.configuration_link) return;
        Report(hooks, 93, "Adding config to desktop...");
        MakeFolders(folders.desktop);
        DesktopEntry entry;
        entry.name = kDesktopConfigureName;
        entry.comment = kDesktopConfigureName;
        entry.exec = {saver_path};
        entry.icon = kProgramIcon;
        WriteDesktopEntry(folders.desktop + "/" + kDesktopConfigureLink, entry);
    }

    // 12.
    void InstallPlayer() {
        // The choice alone is not enough: install_player is on by default, even when the sources
        // hold no player.
        if (!state.install_player || !HasPlayerInstaller(sources)) return;
        Report(hooks, 95, "Installing Auralith...");
        // DefaultWizardState fills this folder in, but a state with an empty one still leads to a
        // full path.
        const std::string folder = state.player_folder.empty() ? folders.system : state.player_folder;
        MakeFolders(folder);
        const std::string player = folder + "/" + kListenProgramName;
        if (!CopyFileReplacing(sources.program(kListenProgramName), player)) {
            note("the companion player could not be copied to " + player);
            return;
        }
        // Its shell extension, where the player looks for it: lib/ beside its bin/.
        const std::string lib = FolderOf(folder) + "/lib";
        MakeFolders(lib);
        CopyFileReplacing(sources.library(kShellExtensionLibrary), lib + "/" + kShellExtensionLibrary);
        // Either default-player box makes it the desktop's player of its media types.
        std::vector<std::string> words = {player, "--register"};
        if (state.player_for_cd || state.player_for_media) words.push_back("--default-player");
        // The installed copy registers itself, not the one in the sources, so it runs from the
        // place where it will stay. A result other than 0 adds a note and the installation goes
        // on.
        if (StartProgram(words, true, true, DesktopToolEnvironment(folders)) != 0) {
            note("mandra-listen did not register itself as the player");
        }
    }

    // 13.
    void InstallBridge() { note("the WinAmp bridge does not exist on this platform: its step is skipped"); }

    // 14.
    void MakeDefaultSaver() {
        if (!state.make_default_saver) return;
        Report(hooks, 97, "Setting default screen saver...");
        WriteRegString(kHiveCurrentUser, kDesktopKeyPath, kScreenSaverValue, saver_path);
        WriteRegString(kHiveCurrentUser, kDesktopKeyPath, kScreenSaverActiveValue, "1");
        // The screen-saver system the desktop runs gets the saver too (or the note that none runs).
        for (const std::string& line : RegisterWithSaverSystems(saver_path).lines) note(line);
    }

    // 15.
    void AddSavedDisplaysLink() {
        if (!state.saved_displays_link) return;
        Report(hooks, 98, "Adding link to saved settings...");
        MakeFolders(folders.desktop);
        DesktopEntry entry;
        entry.link = true;
        entry.name = kDesktopSavedName;
        entry.comment = kDesktopSavedName;
        // Points at the folder LayOutFolders settled on, which is the home folder after a
        // fallback.
        entry.url = saved_folder;
        entry.icon = "folder";
        WriteDesktopEntry(folders.desktop + "/" + kDesktopSavedLink, entry);
    }

    // 16.
    void MoveOldVideoRecord() {
        uint8_t record[kMaxDisplayModeBytes] = {};
        RegValue value;
        // Both a missing value and one too large for the buffer end the step here. std::copy
        // checks no bounds itself, so this test must come first; exactly 156 bytes still fit.
        if (UserStore().QueryValue(kHiveCurrentUser, kSaverKeyPath, kLegacyDisplayModeValue, &value) != kRegOk ||
            value.data.size() > kMaxDisplayModeBytes) {
            return;
        }
        std::copy(value.data.begin(), value.data.end(), record);
        // Type and length are kept as found: a record of 40 bytes is stored with 40 bytes, not
        // with the whole buffer.
        WriteSaverValue(kSingleDeviceModeValue, value.type, record, static_cast<uint32_t>(value.data.size()));
        WriteSaverValue(kLegacyDisplayModeValue, kRegBytes, nullptr, 0);
    }

    // 17.
    void ChooseDefaultVideoMode() {
        if (!state.default_256_colours) return;
        Report(hooks, 99, "Setting default video mode...");
        // A missing hook and a hook that finds no mode end in the same note, and the installation
        // still counts as complete.
        if (!hooks.auto_configure || !hooks.auto_configure()) {
            note("no 256-colour video mode at the current size: the chosen modes stay as they were");
        }
    }

    // Data fixes much of this order. LayOutFolders names the folder the next two steps fill,
    // presets are copied before UpdateSavedDisplays goes through the displays, and CreateMenu
    // needs the paths from CopySaver and CopyUninstallInfo.
    void Run() {
        // The steps store values under the saver key, so it has to exist first. main() has seen to
        // that already, but a caller that goes straight to RunInstallation may not have.
        if (!SaverKeyExists()) CreateSaverKey();
        LayOutFolders();
        MoveOldDisplayFiles();
        LoadPresetDisplays();
        // Nothing is rolled back here: the folders, moved displays and presets of the first three
        // steps stay.
        if (!CopySaver()) return;
        UpdateSavedDisplays();
        CopyUninstallInfo();
        CopyDocuments();
        ClearExceptionData();
        CreateMenu();
        InstallLauncher();
        AddConfigurationLink();
        InstallPlayer();
        InstallBridge();
        MakeDefaultSaver();
        AddSavedDisplaysLink();
        MoveOldVideoRecord();
        ChooseDefaultVideoMode();
        Report(hooks, 100, kInstallCompleteText);
        // Says that the saver is in place and the steps were gone through; what an optional step
        // could not do is found in the notes.
        result.ok = true;
    }
};

std::string IconSource(const SetupSources& sources, const char* name) {
    return sources.icons() + "/" + name + ".svg";
}

}  // namespace

std::string SetupSources::library(const char* name) const { return FolderOf(program_folder) + "/lib/" + name; }

SetupSources SourcesBeside(const std::string& program_folder) {
    SetupSources s;
    s.program_folder = program_folder;
    // With "/opt/mandra/bin" the shared data is looked for in "/opt/mandra/share/mandra". The
    // folder must come without a slash at its end, since FolderOf would then remove just that
    // slash.
    s.share_folder = FolderOf(program_folder) + "/share/mandra";
    return s;
}

bool HasPlayerInstaller(const SetupSources& sources) { return FileExists(sources.program(kListenProgramName)); }

WizardState DefaultWizardState(bool saver_key_existed) {
    WizardState s;
    s.saver_key_existed = saver_key_existed;
    // An empty stored path counts the same as a missing one.
    if (!ReadSaverString("MandraDir", &s.home_folder) || s.home_folder.empty()) s.home_folder = DefaultInstallFolder();
    // The buffer starts zeroed and its last byte is held back from the read, so the text is
    // terminated even when it fills the room, and a read that finds nothing leaves an empty
    // string.
    char player[4096] = {};
    ReadRegString(kHiveLocalMachine, kPlayerMachineKey, "", player, sizeof player - 1);
    const std::string registered = player;
    const size_t slash = registered.rfind('/');
    // The value is the player's full path and only its folder is wanted: "/usr/bin/listen" has its
    // last slash at 8 and gives "/usr/bin". A last slash within the first three characters, as in
    // "/x", leads to the System folder instead.
    s.player_folder = slash != std::string::npos && slash > 2 ? registered.substr(0, slash)
                                                             : CurrentInstallFolders().system;
    return s;
}

// The two default-player choices are cleared with the player, as InstallPlayer consults them only
// while installing it.
void ApplyMissingPlayer(WizardState& state) {
    state.install_player = false;
    state.player_for_cd = false;
    state.player_for_media = false;
    state.install_bridge = false;
}

bool PrepareFolder(const std::string& folder) {
    // The empty string is ruled out first because front() on it is undefined. A relative path is
    // refused, as its meaning would change with the working directory.
    if (folder.empty() || folder.front() != '/') return false;
    MakeFolders(folder);
    // Asking for the folder afterwards covers both good cases, one that was there and one just
    // made, and turns down a plain file of that name.
    return FolderExists(folder);
}

void RegisterDisplayFileType(const std::string& saver_path, const SetupSources& sources) {
    // The store's association.
    WriteRegString(kHiveClassesRoot, kClassesExtensionKey, "", kClassesTypeKey);
    WriteRegString(kHiveClassesRoot, kClassesExtensionKey, "Content Type", kClassesContentType);
    // The two associations hand over the file differently: %1 in this command, the field code %f
    // in the desktop entry below.
    WriteRegString(kHiveClassesRoot, std::string(kClassesTypeKey) + "\\shell\\open\\command", "",
                   saver_path + " /S %1");
    WriteRegString(kHiveClassesRoot, std::string(kClassesTypeKey) + "\\DefaultIcon", "", saver_path + ",1");

    // The desktop's: the MIME type with its icon, and the saver as its default handler.
    const InstallFolders f = CurrentInstallFolders();
    MakeFolders(f.mime_packages);
    // The package file must be in place before update-mime-database runs, because the tool builds
    // its database from that folder.
    CopyFileReplacing(sources.share_folder + "/mime/" + kMimePackageFile, f.mime_packages + "/" + kMimePackageFile);
    RunToolIfPresent({"update-mime-database", f.mime}, DesktopToolEnvironment(f));
    MakeFolders(f.icons + "/apps");
    MakeFolders(f.icons + "/mimetypes");
    CopyFileReplacing(IconSource(sources, kProgramIcon), f.icons + "/apps/" + kProgramIcon + ".svg");
    CopyFileReplacing(IconSource(sources, kDisplayMimeIcon), f.icons + "/mimetypes/" + kDisplayMimeIcon + ".svg");

    MakeFolders(f.applications);
    DesktopEntry handler;
    handler.name = "The Mandrala Screen Saver";
    handler.comment = "Plays a Mandra display";
    handler.exec = {saver_path, "/s", "%f"};
    handler.icon = kProgramIcon;
    // Items of a desktop entry's MimeType list end with a semicolon, even when there is just one.
    handler.mime_types = std::string(kDisplayMimeType) + ";";
    // Keeps this entry out of the menus, where CreateMenu puts a separate one; it is there for
    // opening display files.
    handler.no_display = true;
    WriteDesktopEntry(f.applications + "/" + kDisplayHandlerFile, handler);
    MakeFolders(f.config_home);
    // The default is recorded by the entry's file name, so the entry is written first.
    SetDefaultHandler(f.mime_apps, kDisplayMimeType, kDisplayHandlerFile);
    TellShellApplicationsChanged(f);
}

void WriteUninstallEntry(const std::string& uninstaller_path, const std::string& saver_path,
                         const std::string& version_text) {
    WriteHklmString("DisplayName", "The Mandrala Screen Saver");
    WriteHklmString("UninstallString", uninstaller_path);
    WriteHklmString("DisplayIcon", saver_path + ",1");
    WriteHklmString("DisplayVersion", "Mandra " + version_text);
    WriteHklmString("Publisher", kPublisher);
    WriteHklmString("Contact", "Corvane Support");
    WriteHklmString("HelpTelephone", "E-Mail support only");
    for (const char* name : {"HelpLink", "UrlInfoAbout", "Readme", "UrlUpdateInfo"}) WriteHklmString(name, "");
}

// Works on the calling thread from start to end, including the hooks and the one-second pause
// before a repeated copy. The result is copied out before the object with its references goes
// away.
InstallResult RunInstallation(const WizardState& state, const SetupSources& sources, const std::string& version_text,
                              const InstallHooks& hooks) {
    Installation installation{state, sources, version_text, hooks};
    installation.Run();
    return installation.result;
}

}  // namespace mandra

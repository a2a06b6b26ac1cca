// The folders and file names of the installation on a desktop (docs/desktop-integration.md): one
// place that setup, the uninstaller, help and the launcher all take them from.
#pragma once
#include <string>
#include <vector>

namespace mandra {

struct InstallFolders {
    std::string user_home;     // $MANDRA_HOME, else $HOME
    std::string data_home;     // $XDG_DATA_HOME: the Program Files stand-in
    std::string config_home;   // $XDG_CONFIG_HOME
    std::string system;        // ~/.local/bin: the saver's copy
    std::string windows;       // the data folder: help pages, the uninstaller's running copy
    std::string help;          // windows/help
    std::string applications;  // data_home/applications
    std::string menu_entries;  // applications/mandra: the submenu's entries
    std::string directories;   // data_home/desktop-directories
    std::string merged_menus;  // config_home/menus/applications-merged
    std::string desktop;       // $XDG_DESKTOP_DIR
    std::string startup;       // config_home/autostart
    std::string mime;          // data_home/mime (the generated database)
    std::string mime_packages; // mime/packages
    std::string icons;         // data_home/icons/hicolor/scalable
    std::string mime_apps;     // config_home/mimeapps.list
};

// The folders for the current environment; with $MANDRA_HOME set every one lies below it.
InstallFolders CurrentInstallFolders();
// The environment desktop tools run in, so that they work on these folders: HOME and the XDG
// folders set to them when $MANDRA_HOME is set, nothing otherwise.
std::vector<std::string> DesktopToolEnvironment(const InstallFolders& folders);
// Program Files followed by "/mandra": the home folder when the store names none.
std::string DefaultInstallFolder();

// Program files.
constexpr char kSaverProgramName[] = "mandra";
constexpr char kSetupProgramName[] = "mandra-setup";
constexpr char kUninstallProgramName[] = "mandra-uninstall";
constexpr char kUninstallCopyName[] = "mandra-ssui";
constexpr char kDockProgramName[] = "mandra-dock";
constexpr char kListenProgramName[] = "mandra-listen";
constexpr char kShellExtensionLibrary[] = "libauraicon.so";  // the player's, in lib/ beside bin/

// Documents of the home folder.
constexpr char kReadMeFile[] = "ReadMe.TXT";
constexpr char kLicenseFile[] = "License.TXT";

// The help file: its index page in the help folder.
constexpr char kHelpIndexFile[] = "CorvaneHelp.htm";

// The submenu and its entries.
constexpr char kMenuName[] = "The Mandrala Screen Saver";
constexpr char kMenuDirectoryFile[] = "mandra.directory";
constexpr char kMergedMenuFile[] = "mandra.menu";
struct MenuEntryName {
    const char* name;  // the link's name and description
    const char* file;  // in menu_entries
};
constexpr MenuEntryName kMenuEntries[] = {
    {"Mandrala Screen Saver", "saver.desktop"}, {"Help", "help.desktop"},
    {"Saved Displays", "saved-displays.desktop"}, {"Release Notes", "release-notes.desktop"},
    {"UnInstall", "uninstall.desktop"},
};
// The desktop-file id of an entry of menu_entries ("mandra-" + file).
std::string MenuEntryId(const char* file);

// Desktop links.
constexpr char kDesktopConfigureLink[] = "Mandra SS - Configure.desktop";
constexpr char kDesktopConfigureName[] = "Mandra SS - Configure";
constexpr char kDesktopSavedLink[] = "Mandra SS - Saved Displays.desktop";
constexpr char kDesktopSavedName[] = "Mandra SS - Saved Displays";
constexpr char kDesktopLegacyProgram[] = "mdsc";
constexpr char kDesktopLegacyFolder[] = "MDSC - Saved Settings";

// The launcher's Startup entry and the class its window carries.
constexpr char kDockStartupLink[] = "mandra-dock.desktop";
constexpr char kDockDescription[] = "SS Dock v3.0";

// Display files on the desktop.
constexpr char kDisplayMimeType[] = "application/x-mandra-display";
constexpr char kDisplayMimeIcon[] = "application-x-mandra-display";
constexpr char kMimePackageFile[] = "mandra.xml";
constexpr char kDisplayHandlerFile[] = "mandra.desktop";
constexpr char kProgramIcon[] = "mandra";

// The store's association and uninstall entry.
constexpr char kClassesExtensionKey[] = ".MDR";
constexpr char kClassesTypeKey[] = "Mandra";
constexpr char kClassesContentType[] = "application/mandra";
constexpr char kUninstallKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mandra";
constexpr char kDesktopKeyPath[] = "Control Panel\\Desktop";
constexpr char kScreenSaverValue[] = "SCRNSAVE.EXE";
constexpr char kScreenSaverActiveValue[] = "ScreenSaveActive";

}  // namespace mandra

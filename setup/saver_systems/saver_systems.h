// The screen-saver systems a desktop runs, and the saver's registration with them: XScreenSaver
// (an entry in the programs list of ~/.xscreensaver, selected) and the MATE, XFCE and Cinnamon
// savers (a .desktop entry in the user's screensavers folder). GNOME and KDE run no saver
// programs; there the launcher's idle watch starts the saver.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace mandra {

enum class SaverSystem { XScreenSaver, Mate, Xfce, Cinnamon, Gnome, Kde };

const char* SaverSystemName(SaverSystem system);
// Whether the system runs saver programs of others (the ones we can register with).
bool RunsSaverPrograms(SaverSystem system);

// What is seen of the running desktop.
struct SaverSystemProbe {
    bool xscreensaver_answers = false;  // `xscreensaver-command -version` answered
    std::set<std::string> programs;     // file names of the user's running programs
    std::string current_desktop;        // $XDG_CURRENT_DESKTOP
};
// Looks at the desktop: the daemon's answer on $DISPLAY, the user's processes, the environment.
SaverSystemProbe ProbeSaverSystems();
// The systems the probe shows running, in SaverSystem order.
std::vector<SaverSystem> DetectSaverSystems(const SaverSystemProbe& probe);
// Whether any system that runs saver programs is running now (the launcher's idle watch rests then).
bool SaverProgramSystemRunning();

// Where the registrations go. HOME-relative places lie below $MANDRA_HOME when it is set.
struct SaverSystemPlaces {
    std::string xscreensaver_file;    // ~/.xscreensaver
    std::string app_defaults_file;    // the daemon's defaults for new users (read only)
    std::string screensavers_folder;  // $XDG_DATA_HOME/applications/screensavers
};
SaverSystemPlaces CurrentSaverSystemPlaces();

constexpr char kSaverEntryFile[] = "mandra.desktop";
// First line of an ~/.xscreensaver we create; the uninstaller removes a file still starting so.
constexpr char kOwnXScreenSaverHeader[] = "# XScreenSaver Preferences File (written by mandra-setup)";

// The outcome of an edit of ~/.xscreensaver.
struct XScreenSaverEdit {
    bool ok = false;
    std::string text;    // the new file text (when ok)
    std::string error;   // why the file was left alone (when not ok)
    int index = -1;      // the saver's entry in the programs list (after adding)
    bool remove_file = false;  // after removing: the file holds nothing of the user's any more
};

// The programs list of an ~/.xscreensaver (or app-defaults) text, one entry each, as written.
std::vector<std::string> XScreenSaverPrograms(const std::string& text);
// The command of the saver's entry: its absolute path, quoted when needed, then -root.
std::string XScreenSaverCommand(const std::string& saver_path);
// The saver added to the programs list (never twice) and selected (mode: one, selected: index).
// existing: the file's text, or nullptr when there is no file (a new one starts from the
// daemon's defaults in app_defaults, which may be empty). Every other line is kept.
XScreenSaverEdit AddToXScreenSaver(const std::string* existing, const std::string& app_defaults,
                                   const std::string& saver_path);
// Every entry of the saver removed; a selection of it falls back to "random" (to "blank" when
// no program is left); a selection after it moves with its entry.
XScreenSaverEdit RemoveFromXScreenSaver(const std::string& text, const std::string& saver_path);

// The .desktop entry the MATE, XFCE and Cinnamon savers list. Empty when the path cannot stand
// in an entry (a line break in it).
std::string SaverDesktopEntry(const std::string& saver_path);

struct SaverRegistration {
    bool registered = false;         // with at least one system
    std::vector<std::string> lines;  // what was done, one line per system, or why nothing
};
// Registers saver_path (absolute) with every running system that takes saver programs.
SaverRegistration RegisterWithSaverSystems(const SaverSystemProbe& probe, const SaverSystemPlaces& places,
                                           const std::string& saver_path);
SaverRegistration RegisterWithSaverSystems(const std::string& saver_path);
// Removes the saver's registrations wherever they are (running or not); one line per removal.
std::vector<std::string> UnregisterFromSaverSystems(const SaverSystemPlaces& places, const std::string& saver_path);
std::vector<std::string> UnregisterFromSaverSystems(const std::string& saver_path);

}  // namespace mandra

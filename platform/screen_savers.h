// Selecting a saver in the screen-saver system the desktop runs: XScreenSaver (its programs list
// in ~/.xscreensaver) and the MATE, XFCE and Cinnamon savers (a .desktop file in their folder).
#pragma once
#include <string>
#include <vector>

namespace mandra {

struct ScreenSaverPlaces {
    std::string xscreensaver_file;        // ~/.xscreensaver
    std::string saver_entries_folder;     // $XDG_DATA_HOME/applications/screensavers
    bool xscreensaver_present = false;    // installed, or its file exists
    bool desktop_saver_present = false;   // mate-, xfce4- or cinnamon-screensaver installed
};
ScreenSaverPlaces ScreenSaverPlacesFor(const std::string& user_home, const std::string& config_home,
                                       const std::string& data_home);

constexpr char kSaverEntryFile[] = "mandra.desktop";

// The command XScreenSaver runs for the saver at saver_path.
std::string XScreenSaverCommand(const std::string& saver_path);
// The programs list of an ~/.xscreensaver text, one entry per element, as written.
std::vector<std::string> XScreenSaverPrograms(const std::string& text);
// The text with the saver added to the programs list (once) and selected ("mode: one").
std::string AddToXScreenSaver(const std::string& text, const std::string& saver_path);
// The text without the saver's entry; when it was selected, the mode becomes "random".
std::string RemoveFromXScreenSaver(const std::string& text, const std::string& saver_path);

// Registers with every system found; one line per system saying what was done, or one saying
// that none was found.
std::vector<std::string> RegisterWithScreenSavers(const ScreenSaverPlaces& places, const std::string& saver_path);
// Undoes the registrations (whatever is present).
void UnregisterFromScreenSavers(const ScreenSaverPlaces& places, const std::string& saver_path);

}  // namespace mandra

// Where a user's state lives: $MANDRA_HOME when set, else the XDG folders.
#pragma once
#include <string>

namespace mandra {

// The folder of the store file: $MANDRA_HOME, else $XDG_CONFIG_HOME/mandra, else ~/.config/mandra.
std::string ConfigFolder();
// The folder of displays, plug-ins and captures: $MANDRA_HOME, else $XDG_DATA_HOME/mandra, else
// ~/.local/share/mandra.
std::string DataFolder();
// The store file in ConfigFolder().
std::string StoreFilePath();
// Defaults used when the saver key names no folder.
std::string DefaultDisplaysFolder();  // DataFolder()/displays
std::string DefaultPluginFolder();    // DataFolder()/plugins
std::string DefaultCaptureFolder();   // DataFolder()/captures
// Creates a folder and its parents (mode 0700 for new ones). True when it exists afterwards.
bool MakeFolders(const std::string& folder);
// "~" or "~/..." expanded with $HOME; other paths unchanged.
std::string ExpandHome(const std::string& path);

}  // namespace mandra

namespace mandra {
// The user's pictures folder: $MANDRA_HOME/Pictures, else $XDG_PICTURES_DIR (from the
// environment or user-dirs.dirs), else ~/Pictures.
std::string PicturesFolder();
}  // namespace mandra

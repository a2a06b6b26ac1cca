// The desktop's side of owning the media types: the thumbnailer entry through which file managers
// take the icons, the player's application entry, the MIME package and the default applications.
// With $MANDRA_HOME set everything lies below it ($MANDRA_HOME/share and $MANDRA_HOME/config in
// place of the XDG data and config folders), so that tests never touch a real desktop.
#pragma once
#include <string>
#include <vector>

namespace mandra {

struct DesktopFolders {
    std::string data_home;    // $XDG_DATA_HOME: applications/, thumbnailers/, mime/
    std::string config_home;  // $XDG_CONFIG_HOME: mimeapps.list
};
DesktopFolders CurrentDesktopFolders();

constexpr char kPlayerDesktopId[] = "mandra-listen.desktop";
constexpr char kThumbnailerFileName[] = "mandra-auraicon.thumbnailer";
constexpr char kMimePackageFileName[] = "mandra-listen.xml";

std::string ThumbnailerEntryPath(const DesktopFolders& folders);
std::string PlayerEntryPath(const DesktopFolders& folders);
std::string MimePackagePath(const DesktopFolders& folders);
std::string MimeAppsListPath(const DesktopFolders& folders);

// One word of an Exec line, quoted and escaped so that the desktop's parser gives it back
// unchanged; empty when the word cannot be written (a line break in it).
std::string ExecWord(const std::string& word);

// What the desktop should know: the MIME types the player owns now (empty: none), the thumbnail
// program and the player program (either may be empty when unknown). Entries for no owned type
// are removed. False with a reason when a file cannot be written.
struct DesktopOwnership {
    std::vector<std::string> mime_types;
    std::vector<std::string> extensions;  // the owned types' extensions, for the MIME package
    std::string thumbnail_program;
    std::string player_program;
};
bool ApplyDesktopOwnership(const DesktopFolders& folders, const DesktopOwnership& ownership, std::string* error);

// mimeapps.list text with `mime_type` defaulting to `desktop_id` ("" removes desktop_id as the
// default of that type). Every other line is kept as it stands.
std::string WithDefaultApplication(const std::string& text, const std::string& mime_type,
                                   const std::string& desktop_id, const std::string& ours);

}  // namespace mandra

// SetWallpaper: a picture becomes the desktop's wallpaper through the desktop's own setting where
// one is found (GNOME, Cinnamon and MATE through gsettings, KDE Plasma, XFCE through xfconf),
// otherwise as the background of the X root window. The store keeps "Control Panel\Desktop"
// "TileWallpaper" and "Wallpaper" as the saver left them.
#pragma once
#include <string>
#include <vector>

namespace mandra {

constexpr const char* kDesktopKeyPath = "Control Panel\\Desktop";

enum class WallpaperDesktop { Gnome, Cinnamon, Mate, Plasma, Xfce, RootWindow };

// From $XDG_CURRENT_DESKTOP (a colon-separated list; the first known name wins).
WallpaperDesktop DetectDesktop(const char* current_desktop);
// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
std::string FileUri(const std::string& path);
// A text as a quoted JavaScript string literal (for the Plasma shell's script).
std::string ScriptString(const std::string& text);
// The argument vectors that set the wallpaper on a gsettings or Plasma desktop, in order; the
// first one must succeed (Plasma: the first that succeeds wins). Empty for XFCE and the root.
std::vector<std::vector<std::string>> WallpaperCommands(WallpaperDesktop desktop, const std::string& path, bool tiled);

// Runs an argument vector found on $PATH (never through a shell), standard output into *out when
// given; true when it ran and exited with 0.
bool RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// The X root window's background (and the root pixmap properties that desktop programs read)
// from a bitmap file; tiled: the picture repeats, otherwise it is centred on black. Expects the
// process's tolerant X error handler (a stale pixmap of an earlier setter must not end it).
bool SetRootWindowBackground(const std::string& bitmap_path, bool tiled, std::string* error);

// SetWallpaper(path, keep, tiled). False when no desktop setting and no root window took it.
bool SetWallpaper(const std::string& path, bool keep, bool tiled);

}  // namespace mandra

// The companion player and the WinAmp bridge, seen from the saver: which one is installed, how
// each is started and how the player is asked to close. Both are programs outside the system;
// they are started with an argument vector, never through a shell, and every failure is silent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mandra {

struct SpectrumFrame;

constexpr uint32_t kPlayerStructVersion = 14;

// Where the player and the bridge leave their traces in the store.
constexpr const char* kPlayerMachineKey = "Software\\Auralith";   // HKLM, default value: executable
constexpr const char* kPlayerUserKey = "Software\\Auralith";      // HKCU, "StructVer"
constexpr const char* kSaverUserKey = "Software\\Mandra";         // HKCU, "StructVer", "Current Version", "Build"
constexpr const char* kBridgeUserKey = "Software\\Corvane\\Plugins\\WinAMP";
constexpr const char* kWinAmpOpenKey = "SOFTWARE\\Classes\\Winamp.File\\shell\\open\\command";  // HKLM

// The low 16 bits of the player's "StructVer": non-zero = installed, 14 = speaks our block.
bool PlayerInstalled(uint32_t struct_ver);
bool PlayerCompatible(uint32_t struct_ver);

// The executable's folder (cut at its last separator) when more than two characters remain,
// otherwise program_files + "/Auralith". Both '/' and '\' count as separators.
std::string PlayerDirectory(const std::string& executable, const std::string& program_files);

// The player is started for full-screen play only on the screen whose bottom edge the saver
// window reaches (the window's bottom equals the screen's vertical resolution).
bool PlayerMayStartFullScreen(int32_t window_bottom, int32_t screen_height);

// The argument vector that starts the player; empty when there is no executable to run.
std::vector<std::string> PlayerArguments(const std::string& executable, bool full_screen);

// WinAmp's open command cut right after its first ".exe" (any case), as one program path:
// a surrounding quote is removed, and the rest of the command (its "%1" and options) is never
// passed on. Empty when nothing usable remains.
std::vector<std::string> WinAmpArguments(const std::string& open_command);

// Starts argv[0] with argv, detached: no shell, no wait. False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv);

// Asks a player started by this run to close when the run ends.
void RequestPlayerClose(SpectrumFrame& frame);

}  // namespace mandra

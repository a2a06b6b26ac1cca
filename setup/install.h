// The installation: the wizard's state and the eighteen steps of "&Install", run by the wizard's
// page 4 and by `mandra-setup --unattended`.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mandra {

// The wizard's choices, kept across page changes.
struct WizardState {
    std::string home_folder;
    std::string player_folder;
    bool make_default_saver = true;     // "Set as your default screen saver"
    bool install_launcher = true;       // "Add saver launcher to your task bar"
    bool load_presets = true;           // "Load Preset Displays"
    bool configuration_link = true;     // "Add configuration utility to Desktop"
    bool saved_displays_link = false;   // "Add Saved Settings to Desktop"
    bool default_256_colours = true;    // "Default to 256 color display mode"
    bool install_player = true;         // "Install Auralith"
    bool player_for_cd = true;          // "Set as default CD Player"
    bool player_for_media = true;       // "Set as default media player (MP3, WAV)"
    bool install_bridge = true;         // "Install plugin for WinAMP"
    bool saver_key_existed = false;     // the saver key was there when the program started
};

// Where the installation takes its files from: the folder the setup program runs from, and its
// shared data beside it (<folder>/../share/mandra: presets, help, documents, icons).
struct SetupSources {
    std::string program_folder;
    std::string share_folder;
    std::string presets() const { return share_folder + "/presets"; }
    std::string help() const { return share_folder + "/help"; }
    std::string documents() const { return share_folder + "/doc"; }
    std::string icons() const { return share_folder + "/icons"; }
    std::string program(const char* name) const { return program_folder + "/" + name; }
    std::string library(const char* name) const;  // in lib/ beside the program folder
};
SetupSources SourcesBeside(const std::string& program_folder);
// The companion player's installer is mandra-listen beside the setup program.
bool HasPlayerInstaller(const SetupSources& sources);

// The defaults: the home folder from "MandraDir", else Program Files + "/mandra"; the player
// folder the registered player's, else the System folder; first installations load presets.
WizardState DefaultWizardState(bool saver_key_existed);
// Page 3 without the player's installer: the player's boxes off (there is no bridge here).
void ApplyMissingPlayer(WizardState& state);

// What the installation reports on the way and asks of its surroundings.
struct InstallHooks {
    std::function<void(int32_t percent, const std::string& text)> progress;
    // "Close old versions": shown between the second and third copy attempt; may be empty.
    std::function<void()> ask_close_old_versions;
    // Starts the installed launcher; empty to leave it stopped.
    std::function<void(const std::string& program)> start_launcher;
    // The default "Speed" measured now; empty gives the processor-clock default.
    std::function<int32_t()> measure_speed;
    // The 256-colour mode of every device (AutoConfigure); false when none was found.
    std::function<bool()> auto_configure;
};

struct InstallResult {
    bool ok = false;                 // false: the saver could not be copied ("Install Problem...")
    std::vector<std::string> notes;  // what was skipped or found, for the unattended run's output
};

// The texts of the installation.
constexpr char kCloseOldVersionsText[] =
    "Please close any old versions of the Mandrala Screen Saver that might be running and then press OK to continue";
constexpr char kCloseOldVersionsCaption[] = "Close old versions";
constexpr char kInstallProblemText[] =
    "Unable to install. Please check to make sure that you have enough disk space (about 1MB).";
constexpr char kInstallProblemCaption[] = "Install Problem...";
constexpr char kInstallCompleteText[] = "Installation complete.";
constexpr char kProceedText[] = "Press the 'Next' button (below) to proceed...";
constexpr char kSettingsFolderName[] = "Settings";
constexpr char kPluginFolderName[] = "PlugIns";

// Every display device's 8-bit mode at the screen's size as its chosen mode (the X display's
// modes through SDL); false when no device has one or there is no display.
bool AutoConfigureVideoModes();

// Runs the eighteen steps. version_text is "v%04d.%04d" of the program's version.
InstallResult RunInstallation(const WizardState& state, const SetupSources& sources, const std::string& version_text,
                              const InstallHooks& hooks);

// Steps that the wizard and the tests also use on their own.
// The folder typed on page 1 or 3, created when missing; false when it then is no folder.
bool PrepareFolder(const std::string& folder);
// The display-file association in the store and on the desktop, for the saver at saver_path.
void RegisterDisplayFileType(const std::string& saver_path, const SetupSources& sources);
// The uninstall entry for the uninstaller at uninstaller_path.
void WriteUninstallEntry(const std::string& uninstaller_path, const std::string& saver_path,
                         const std::string& version_text);

}  // namespace mandra

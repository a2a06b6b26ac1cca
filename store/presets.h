// The displays shipped with the program, and what a user's first run takes of them.
#pragma once
#include <cstdint>
#include <string>

namespace mandra {

// The display a first run makes "Active": a play list over the best of the presets.
constexpr char kFirstRunDisplayName[] = "Showcase";

// The folder of the shipped displays: <program folder>/../share/mandra/presets, where both
// `make install` and the build tree put them; empty when the program has none.
std::string PresetsFolder();
// The same from a given program folder (for tests).
std::string PresetsFolderBeside(const std::string& program_folder);

// Copies every "*.MDR" file of folder into the saved-displays folder, replacing a file of the same
// name (setup's "Load Preset Displays"). Returns the number of files copied.
int32_t CopyPresetDisplays(const std::string& folder);

// A first run's share of the presets: copies them in and, when the first-run display is among
// them, makes it "Active". True when "Active" now names it.
bool InstallFirstRunPresets(const std::string& folder);

}  // namespace mandra

// mandra-listen as the saver's companion player in the store: HKLM "Software\Auralith" default
// value = its full path, HKCU "Software\Auralith" "StructVer" = the shared-block version.
#pragma once
#include <string>

namespace mandra {

// Both return false with a message in *error when the store cannot be written.
bool RegisterAsPlayer(const std::string& executable_path, std::string* error);
bool UnregisterAsPlayer(std::string* error);

}  // namespace mandra

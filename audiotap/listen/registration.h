// mandra-listen as the saver's companion player in the store: HKLM "Software\Auralith" default
// value = its full path, HKCU "Software\Auralith" "StructVer" = the shared-block version, so that
// "Auto run" starts it.
#pragma once
#include <string>

namespace mandra {

enum class Registration {
    // At every start: takes the place only when no player is registered, the registered program
    // is gone, or it is a mandra-listen; another player keeps its registration.
    IfFree,
    Always,  // --register
};

// False with a message in *error when another player keeps its place or the store cannot be
// written.
bool RegisterAsPlayer(const std::string& executable_path, Registration mode, std::string* error);
// Removes the registration when it names `executable_path` (or a mandra-listen that is gone).
// Another player's registration is left in place (false with a message).
bool UnregisterAsPlayer(const std::string& executable_path, std::string* error);

}  // namespace mandra

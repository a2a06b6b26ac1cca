// mandra-setup: the program in setup mode. Without arguments (or with /c) it opens the wizard;
// --unattended runs the installation with the defaults and no window; the saver's switches run
// the saver as the mandra program does.
#pragma once
#include <string>
#include <vector>

namespace mandra {

struct UnattendedRequest {
    bool unattended = false;
    std::string home_folder;  // --home DIR, "" for the default
    std::string error;        // a malformed request
};
UnattendedRequest ParseUnattended(const std::vector<std::string>& words);

// The installation without a window: progress and notes on stdout, problems on stderr.
// Exit code 0 when installed, 1 when not.
int RunUnattendedSetup(const UnattendedRequest& request, const std::string& program_path, bool saver_key_existed);

// The wizard (setup/wizard.cpp); its exit code.
int RunSetupWizard(int argc, char** argv, const std::string& program_path, bool saver_key_existed);

}  // namespace mandra

// mandra-setup: the wizard, the unattended installation, or the saver.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/startup.h"
#include "setup/setup_main.h"
#include "store/saver_key.h"

int main(int argc, char** argv) {
    using namespace mandra;
    const std::vector<std::string> words(argv + 1, argv + argc);
    const std::string program_path = OwnProgramPath(argc > 0 ? argv[0] : nullptr);
    const UnattendedRequest unattended = ParseUnattended(words);
    // A malformed unattended request ends with status 2 before the store is touched.
    if (!unattended.error.empty()) {
        std::fprintf(stderr, "mandra-setup: %s\n", unattended.error.c_str());
        return 2;
    }
    const StartRequest request = ParseStartRequest(words, program_path, std::getenv("XSCREENSAVER_WINDOW"));
    // The same program also serves as the saver. Such requests leave here, before the saver key is
    // created, while an unattended request goes on whatever mode was parsed.
    if (!unattended.unattended && request.mode != RunMode::Setup && request.mode != RunMode::Configure) {
        return RunSaver(argc, argv);
    }
    // Start-up: note whether the saver key existed, then make sure it does.
    const bool existed = SaverKeyExists();
    // existed must be read before this call; afterwards a first installation would look like a
    // repeated one.
    if (!existed) CreateSaverKey();
    if (unattended.unattended) return RunUnattendedSetup(unattended, program_path, existed);
    return RunSetupWizard(argc, argv, program_path, existed);
}

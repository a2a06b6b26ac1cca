/*
 * Turns the command line into a request and carries it out as an installation without a window.
 * Parsing and running are separate steps: the parser reports a malformed request only through the
 * error field, and the runner doesn't look at that field, so a caller has to check it in between.
 * The runner starts from the default wizard state, changes it for the request and the sources
 * found, then hands it to the installation.
 */
#include <unistd.h>

#include <cstdio>

#include "host/startup.h"
#include "setup/install.h"
#include "setup/setup_main.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr char kUsage[] = "usage: mandra-setup [--unattended [--home DIR]]";

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare name such as "mandra-setup" has no slash and gives ".", the current folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

UnattendedRequest ParseUnattended(const std::vector<std::string>& words) {
    UnattendedRequest r;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--unattended") {
            r.unattended = true;
        } else if (words[i] == "--home") {
            if (i + 1 >= words.size() || words[i + 1].empty()) {
                r.error = "--home needs a folder";
                return r;
            }
            // The increment consumes the folder word, so the loop doesn't read it as an option.
            // Run in /srv, "--home apps" gives /srv/apps.
            r.home_folder = words[++i];
            // A relative folder is taken from where the command runs.
            if (r.home_folder.front() != '/') {
                char cwd[4096];
                if (::getcwd(cwd, sizeof cwd) != nullptr) r.home_folder = std::string(cwd) + "/" + r.home_folder;
            }
        } else if (words[i].rfind("--", 0) == 0) {
            r.error = "unknown option " + words[i] + "\n" + kUsage;
            return r;
        }
    }
    // Checked after the loop so that --home may come before --unattended.
    if (!r.home_folder.empty() && !r.unattended) r.error = std::string("--home goes with --unattended\n") + kUsage;
    return r;
}

int RunUnattendedSetup(const UnattendedRequest& request, const std::string& program_path, bool saver_key_existed) {
    const SetupSources sources = SourcesBeside(FolderOf(program_path));
    WizardState state = DefaultWizardState(saver_key_existed);
    if (!request.home_folder.empty()) state.home_folder = request.home_folder;
    if (!PrepareFolder(state.home_folder)) {
        std::fprintf(stderr, "mandra-setup: Invalid directory name! %s\n", state.home_folder.c_str());
        return 1;
    }
    // Has to come before RunInstallation, which works from this state.
    if (!HasPlayerInstaller(sources)) ApplyMissingPlayer(state);
    InstallHooks hooks;
    hooks.auto_configure = AutoConfigureVideoModes;
    hooks.progress = [](int32_t percent, const std::string& text) {
        // Progress steps without text print nothing.
        if (!text.empty()) std::printf("%3d%%  %s\n", percent, text.c_str());
    };
    const InstallResult result = RunInstallation(state, sources, VersionText(ProgramVersion()), hooks);
    // Notes are printed before the result is tested, so a failed installation shows them too.
    for (const std::string& note : result.notes) std::printf("      %s\n", note.c_str());
    if (!result.ok) {
        std::fprintf(stderr, "mandra-setup: %s\n", kInstallProblemText);
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace mandra

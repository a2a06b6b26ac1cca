/*
 * Builds the wizard with its real callbacks for starting programs, showing help and configuring
 * video, then runs the event loop until it closes.
 */
#include <QApplication>

#include "host/startup.h"
#include "platform/shell_links.h"
#include "setup/setup_main.h"
#include "setup/wizard.h"
#include "store/help_topics.h"

namespace mandra {

int RunSetupWizard(int argc, char** argv, const std::string& program_path, bool saver_key_existed) {
    QApplication app(argc, argv);
    const size_t slash = program_path.rfind('/');
    // For "/tmp/setup/wizard" the sources are looked for beside "/tmp/setup"; a path without a
    // slash gives the current folder.
    const SetupSources sources = SourcesBeside(slash == std::string::npos ? "." : program_path.substr(0, slash));
    WizardActions actions;
    actions.start = [](const std::vector<std::string>& argv) { StartProgram(argv, false); };
    // Before the installation the help pages are only in the setup folder.
    actions.show_help = [sources](const std::string& topic) {
        if (ShowHelp(topic)) return true;
        const std::string page = sources.help() + topic;
        // The page is opened from the setup folder only if it exists there; otherwise false leads
        // to the help-missing message.
        return FileExists(page) && StartProgram({"xdg-open", FileUrl(page)}, false) > 0;
    };
    InstallHooks hooks;
    hooks.start_launcher = [](const std::string& dock) { StartProgram({dock}, false); };
    hooks.auto_configure = AutoConfigureVideoModes;
    SetupWizard wizard(DefaultWizardState(saver_key_existed), sources, VersionText(ProgramVersion()), actions, hooks);
    wizard.show();
    app.exec();
    return 0;
}

}  // namespace mandra

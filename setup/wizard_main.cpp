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
    const SetupSources sources = SourcesBeside(slash == std::string::npos ? "." : program_path.substr(0, slash));
    WizardActions actions;
    actions.start = [](const std::vector<std::string>& argv) { StartProgram(argv, false); };
    actions.show_help = [](const std::string& topic) { return ShowHelp(topic); };
    InstallHooks hooks;
    hooks.start_launcher = [](const std::string& dock) { StartProgram({dock}, false); };
    SetupWizard wizard(DefaultWizardState(saver_key_existed), sources, VersionText(ProgramVersion()), actions, hooks);
    wizard.show();
    app.exec();
    return 0;
}

}  // namespace mandra

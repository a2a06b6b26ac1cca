// The setup wizard: five pages over the wizard's state, installing on page 4.
#pragma once
#include <QWizard>

#include "setup/install.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace mandra {

constexpr char kBrowseTitle[] = "Locate the new parent folder";
constexpr char kInvalidFolderCaption[] = "Invalid directory name!";

// QWizard starts at the lowest id and, as no page overrides nextId, goes on to the next higher
// one. The order here is therefore the order of the pages.
enum WizardPageId { kPageDirectory, kPageOptions, kPageSound, kPageProgress, kPageConfigure };

// What the wizard starts on its last page; tests replace them.
struct WizardActions {
    std::function<void(const std::vector<std::string>&)> start;  // a program with its arguments
    // False means that the topic could not be shown, and the caller then puts up the help-missing
    // message. Either callback may be empty; the pages and the wizard test for that before
    // calling.
    std::function<bool(const std::string& topic)> show_help;
};

// Owns the state, sources and callbacks that the pages reach through their wizard pointer. state()
// returns a reference, so what one page stores is what the next one reads.
class SetupWizard : public QWizard {
    Q_OBJECT
public:
    SetupWizard(WizardState state, SetupSources sources, std::string version_text, WizardActions actions,
                InstallHooks hooks = {});
    WizardState& state() { return state_; }
    const SetupSources& sources() const { return sources_; }
    const std::string& version_text() const { return version_text_; }
    const WizardActions& actions() const { return actions_; }
    InstallHooks& hooks() { return hooks_; }
    bool installed() const { return installed_; }
    void set_installed() { installed_ = true; }

private:
    WizardState state_;
    SetupSources sources_;
    std::string version_text_;
    WizardActions actions_;
    InstallHooks hooks_;
    // Set once, after a successful RunInstallation, and never cleared again. Page 4 counts as
    // complete from then on.
    bool installed_ = false;
};

class DirectoryPage : public QWizardPage {
    Q_OBJECT
public:
    explicit DirectoryPage(SetupWizard* wizard);
    void initializePage() override;
    bool validatePage() override;
    QLineEdit* folder_edit = nullptr;
    QPushButton* browse = nullptr;

private:
    // Not owned: the wizard owns its pages, so the pointer stays valid for the page's life.
    SetupWizard* wizard_;
};

class OptionsPage : public QWizardPage {
    Q_OBJECT
public:
    explicit OptionsPage(SetupWizard* wizard);
    void initializePage() override;
    bool validatePage() override;
    void cleanupPage() override;
    QCheckBox* make_default = nullptr;
    QCheckBox* launcher = nullptr;
    QCheckBox* presets = nullptr;
    QCheckBox* config_link = nullptr;
    QCheckBox* saved_link = nullptr;
    QCheckBox* colours_256 = nullptr;

private:
    // Copies all six boxes into the state; used on Next and on Back alike.
    void Store();
    SetupWizard* wizard_;
};

class SoundPage : public QWizardPage {
    Q_OBJECT
public:
    explicit SoundPage(SetupWizard* wizard);
    void initializePage() override;
    bool validatePage() override;
    // Back: the folder check of Next, then the choices are kept; false keeps the page.
    bool LeaveBackward();
    QCheckBox* install_player = nullptr;
    QCheckBox* player_cd = nullptr;
    QCheckBox* player_media = nullptr;
    QLineEdit* folder_edit = nullptr;
    QPushButton* browse = nullptr;

private:
    // Runs when install_player changes, whether by a click or from initializePage.
    void PlayerToggled(bool on);
    void Store();
    SetupWizard* wizard_;
};

class ProgressPage : public QWizardPage {
    Q_OBJECT
public:
    explicit ProgressPage(SetupWizard* wizard);
    void initializePage() override;
    bool isComplete() const override;
    // Runs the whole installation and returns when it has succeeded or failed; after a failure it
    // may be called again.
    void Install();
    QPushButton* install = nullptr;
    QLabel* status = nullptr;
    QLabel* second_status = nullptr;
    QProgressBar* bar = nullptr;

private:
    SetupWizard* wizard_;
};

class ConfigurePage : public QWizardPage {
    Q_OBJECT
public:
    explicit ConfigurePage(SetupWizard* wizard);
    QPushButton* launch = nullptr;
    QPushButton* configure = nullptr;
    QPushButton* help = nullptr;

private:
    SetupWizard* wizard_;
};

// The desktop's screen-saver settings program, when one is installed; else the configuration.
std::vector<std::string> ScreenSaverSettingsCommand(const std::string& saver_path);

}  // namespace mandra

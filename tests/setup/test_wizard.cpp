// The wizard's pages on the offscreen platform: titles, the first-installation rule, page 3
// without the player's installer and its toggles, the folder check, the installation and page 5.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/shell_links.h"
#include "setup/wizard.h"
#include "setup_fixture.h"

namespace mandra::test {
namespace {

// Drives a real SetupWizard on the private home by setting fields and clicking buttons, then reads
// its pages, its state and the files it wrote. Make builds and shows the wizard with actions that
// only record the programs and help topics asked for. AnswerBoxes has to run before a step that
// opens a message box, as that step does not return until the box is closed. The player's
// installer or the saver is likewise added or removed before Make, which builds the state.
class WizardTest : public SetupTest {
protected:
    void SetUp() override {
        // The base class sets up the private home first. The actions are filled in before Make
        // passes them to the wizard.
        SetupTest::SetUp();
        actions_.start = [this](const std::vector<std::string>& argv) { started_.push_back(argv); };
        actions_.show_help = [this](const std::string& topic) {
            help_.push_back(topic);
            return true;
        };
    }
    std::unique_ptr<SetupWizard> Make(bool existed) {
        InstallHooks hooks;
        // A fixed result replaces the real measurement, so the tests neither wait for it nor
        // depend on the machine.
        hooks.measure_speed = [] { return 3; };
        auto w = std::make_unique<SetupWizard>(State(existed), sources_, "v2026.1218", actions_, hooks);
        // The tests ask whether buttons are visible, and Qt answers no for every widget of a
        // window that is not shown.
        w->show();
        return w;
    }
    // Answers every message box that opens from now on, noting its caption and text.
    void AnswerBoxes() {
        answerer_ = std::make_unique<QTimer>();
        // A modal box runs its own event loop inside the call that opened it, so the test cannot
        // answer it from the next line. The timer keeps firing in that loop and does it there.
        QObject::connect(answerer_.get(), &QTimer::timeout, [this] {
            // With no modal window open, or one that is not a message box, the cast gives null and
            // the tick does nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes_.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
                box->accept();
            }
        });
        answerer_->start(20);
    }
    std::unique_ptr<QTimer> answerer_;
    WizardActions actions_;
    std::vector<std::vector<std::string>> started_;
    std::vector<std::string> help_, boxes_;
};

TEST_F(WizardTest, PagesCarryTheirTitlesInOrder) {
    auto w = Make(true);
    EXPECT_EQ(w->windowTitle().toStdString(), "Setup for Mandra v2026.1218");
    // The array is indexed by page id, so the ids must count up from 0 in this order.
    const char* titles[] = {"The Mandrala Screen Saver -- Directory", "The Mandrala Screen Saver -- Install Options",
                            "The Mandrala Screen Saver -- Sound Sync Options", "Installing...",
                            "The Mandrala Screen Saver -- Configure"};
    for (int id = kPageDirectory; id <= kPageConfigure; ++id) EXPECT_EQ(w->page(id)->title().toStdString(), titles[id]);
    EXPECT_EQ(w->currentId(), kPageDirectory);
    EXPECT_FALSE(w->button(QWizard::BackButton)->isVisible());
    w->button(QWizard::HelpButton)->click();
    EXPECT_EQ(help_, std::vector<std::string>{"/CorvaneHelp.htm"});
}

TEST_F(WizardTest, AFirstInstallationKeepsPresetsOnAndDisabled) {
    struct Case { bool existed; bool enabled; };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        auto w = Make(c.existed);
        w->next();
        // The wizard returns a plain QWizardPage pointer. The cast holds only while the page under
        // this id is an OptionsPage.
        auto* page = static_cast<OptionsPage*>(w->page(kPageOptions));
        EXPECT_TRUE(page->presets->isChecked()) << c.existed;
        EXPECT_EQ(page->presets->isEnabled(), c.enabled) << c.existed;
        EXPECT_TRUE(page->make_default->isChecked());
        EXPECT_FALSE(page->saved_link->isChecked());
    }
}

TEST_F(WizardTest, WithoutThePlayersInstallerPageThreeOffersNothing) {
    auto w = Make(true);
    w->next();
    w->next();
    ASSERT_EQ(w->currentId(), kPageSound);
    auto* page = static_cast<SoundPage*>(w->page(kPageSound));
    for (QCheckBox* box : {page->install_player, page->player_cd, page->player_media}) {
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
    }
    EXPECT_FALSE(page->folder_edit->isEnabled());
}

TEST_F(WizardTest, UncheckingThePlayerUnchecksAndDisablesItsBoxes) {
    // An executable mandra-listen among the programs is what makes page three offer the player.
    // Without it the same boxes are off and disabled.
    WriteFile(bin_ + "/mandra-listen", "#!/bin/sh\nexit 0\n", 0755);
    auto w = Make(true);
    w->next();
    w->next();
    auto* page = static_cast<SoundPage*>(w->page(kPageSound));
    ASSERT_TRUE(page->install_player->isEnabled());
    EXPECT_TRUE(page->player_cd->isChecked() && page->player_media->isChecked());
    // click() acts as the user does: it toggles the box and also emits clicked, which setChecked
    // would not.
    page->install_player->click();
    EXPECT_FALSE(page->player_cd->isChecked() || page->player_media->isChecked());
    EXPECT_FALSE(page->player_cd->isEnabled() || page->folder_edit->isEnabled() || page->browse->isEnabled());
    page->install_player->click();
    // The second click must tick the dependent boxes again, not just enable them.
    EXPECT_TRUE(page->player_cd->isChecked() && page->player_media->isChecked() && page->folder_edit->isEnabled());
}

TEST_F(WizardTest, AnInvalidFolderKeepsPageOne) {
    auto w = Make(true);
    auto* page = static_cast<DirectoryPage*>(w->page(kPageDirectory));
    page->folder_edit->setText("/proc/no-such-drive/Mandra");
    // Started before next(), which would otherwise wait on the error box with nobody to close it.
    AnswerBoxes();
    w->next();
    EXPECT_EQ(w->currentId(), kPageDirectory);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Invalid directory name!: /proc/no-such-drive/Mandra"});
    page->folder_edit->setText(QString::fromStdString(home_ + "/Chosen"));
    w->next();
    EXPECT_EQ(w->currentId(), kPageOptions);
    // The folder reaches the wizard's state once the page has accepted it.
    EXPECT_EQ(w->state().home_folder, home_ + "/Chosen");
}

TEST_F(WizardTest, BackFromPageThreeChecksItsFolderToo) {
    WriteFile(bin_ + "/mandra-listen", "#!/bin/sh\nexit 0\n", 0755);
    auto w = Make(true);
    w->next();
    w->next();
    auto* page = static_cast<SoundPage*>(w->page(kPageSound));
    page->folder_edit->setText("/proc/no-such-drive/Player");
    AnswerBoxes();
    // QWizard checks a page only on the way forward, so the check on Back is the wizard's own. The
    // test goes through the button to reach it.
    w->button(QWizard::BackButton)->click();
    EXPECT_EQ(w->currentId(), kPageSound);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Invalid directory name!: /proc/no-such-drive/Player"});
    page->folder_edit->setText(QString::fromStdString(home_ + "/Player"));
    // The box starts ticked, so this click clears it. The state must show that afterwards, which
    // proves that Back stores the page's choices as well as checking its folder.
    page->player_media->click();
    w->button(QWizard::BackButton)->click();
    EXPECT_EQ(w->currentId(), kPageOptions);
    EXPECT_EQ(w->state().player_folder, home_ + "/Player");
    EXPECT_FALSE(w->state().player_for_media);
}

TEST_F(WizardTest, InstallingOffersNextAndTheLastPageStartsTheConfiguration) {
    auto w = Make(true);
    w->next();
    w->next();
    w->next();
    ASSERT_EQ(w->currentId(), kPageProgress);
    auto* page = static_cast<ProgressPage*>(w->page(kPageProgress));
    EXPECT_FALSE(w->button(QWizard::NextButton)->isEnabled());
    // The installation runs inside the click, so its results can be read on the next lines without
    // waiting.
    page->install->click();
    EXPECT_EQ(page->bar->value(), 100);
    EXPECT_EQ(page->status->text().toStdString(), "Installation complete.");
    EXPECT_EQ(page->second_status->text().toStdString(), "Press the 'Next' button (below) to proceed...");
    EXPECT_FALSE(page->install->isEnabled());
    EXPECT_TRUE(w->button(QWizard::NextButton)->isEnabled());
    // Once the files are installed there is no way back to the earlier pages, whose choices have
    // already been carried out.
    EXPECT_FALSE(w->button(QWizard::BackButton)->isVisible());
    EXPECT_TRUE(FileExists(folders_.system + "/mandra"));
    w->next();
    ASSERT_EQ(w->currentId(), kPageConfigure);
    auto* last = static_cast<ConfigurePage*>(w->page(kPageConfigure));
    EXPECT_FALSE(w->button(QWizard::CancelButton)->isVisible());
    EXPECT_FALSE(w->button(QWizard::BackButton)->isVisible());
    EXPECT_TRUE(w->button(QWizard::FinishButton)->isVisible());
    last->launch->click();
    last->configure->click();
    // Nothing was really started: the action recorded each argument list, in the order of the
    // clicks.
    ASSERT_EQ(started_.size(), 2u);
    EXPECT_EQ(started_[0], (std::vector<std::string>{folders_.system + "/mandra", "/c"}));
    EXPECT_EQ(started_[1], ScreenSaverSettingsCommand(folders_.system + "/mandra"));
}

TEST_F(WizardTest, AFailedCopyShowsTheInstallProblem) {
    std::filesystem::remove(bin_ + "/mandra");
    auto w = Make(true);
    w->next();
    w->next();
    w->next();
    auto* page = static_cast<ProgressPage*>(w->page(kPageProgress));
    AnswerBoxes();
    page->install->click();
    // Two boxes come up in this order: the request to close old versions, and then, as the copy
    // still fails, the install problem.
    EXPECT_EQ(boxes_, (std::vector<std::string>{std::string(kCloseOldVersionsCaption) + ": " + kCloseOldVersionsText,
                                                std::string(kInstallProblemCaption) + ": " + kInstallProblemText}));
    // Install stays available for another try, while Next stays off because nothing was completed.
    EXPECT_TRUE(page->install->isEnabled());
    EXPECT_FALSE(w->button(QWizard::NextButton)->isEnabled());
}

}  // namespace
}  // namespace mandra::test

int main(int argc, char** argv) {
    // Qt chooses its platform when QApplication is constructed, so the variable has to be set
    // before that. The offscreen platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The application object must exist before any widget or timer and outlive them all, so it is
    // created ahead of the tests and lasts until they have run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

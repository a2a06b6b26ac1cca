/*
 * Runs an installation as five wizard pages that work on one state object held by the wizard. The
 * first three fill their widgets from that state when entered and write the choices back when
 * left, so moving back and forth keeps them. Page 4 hands the state to RunInstallation and opens
 * the way to Next only once that succeeds. The last page changes no state; it starts programs and
 * help through the action callbacks. Pages and the picture are GUI objects, so a QApplication must
 * exist before the wizard is built.
 */
#include "setup/wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/shell_links.h"
#include "store/desktop_folders.h"
#include "store/help_topics.h"

namespace mandra {

namespace {

constexpr int kPictureWidth = 150;
constexpr int kPictureHeight = 320;
constexpr int kWizardMinimumWidth = 640;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The picture pane every page shows on its left: a mandala of palette rings.
QPixmap SetupPicture() {
    QPixmap pixmap(kPictureWidth, kPictureHeight);
    pixmap.fill(Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kPictureWidth / 2.0, kPictureHeight / 2.0);
    // Rings are painted from the outside in, so the smaller petals of an inner ring lie over the
    // larger ones around them. Ring 9 has radius 72 and petals of radius 24, which run past the
    // pane's sides, 75 from the centre.
    for (int ring = 9; ring >= 1; --ring) {
        const double r = ring * 8.0;
        for (int petal = 0; petal < 12; ++petal) {
            // Twelve petals stand 30 degrees apart, and odd rings are turned by half a step: petal
            // 0 is at 15 degrees in ring 9 but at 0 degrees in ring 8.
            const double a = (petal + (ring % 2) * 0.5) * M_PI / 6;
            // The hue wraps at 360: ring 9 begins at 0 for petal 0 and ends at 415 - 360 = 55 for
            // petal 11.
            QColor colour = QColor::fromHsv((ring * 40 + petal * 5) % 360, 220, 255);
            p.setBrush(colour);
            p.setPen(Qt::NoPen);
            p.drawEllipse(centre + QPointF(std::cos(a) * r, std::sin(a) * r), r / 3, r / 3);
        }
    }
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(0, kPictureHeight - 40, kPictureWidth, 30), Qt::AlignCenter, "Mandra");
    return pixmap;
}

// A folder row: the edit box and its "Browse" button.
QHBoxLayout* FolderRow(QWidget* parent, QLineEdit** edit, QPushButton** browse) {
    // The row has no parent yet; the caller must add it to the page's layout, which then takes
    // ownership of it.
    auto* row = new QHBoxLayout;
    *edit = new QLineEdit(parent);
    *browse = new QPushButton("Browse", parent);
    row->addWidget(*edit, 1);
    row->addWidget(*browse);
    // The handler captures the edit box itself, not the caller's pointer variable that edit refers
    // to. With parent as the context object, the connection ends with the page.
    QObject::connect(*browse, &QPushButton::clicked, parent, [parent, edit = *edit] {
        const QString chosen = QFileDialog::getExistingDirectory(parent, kBrowseTitle, edit->text());
        // A cancelled dialog returns an empty string; the folder already in the box then stays.
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    return row;
}

QLabel* Explanation(QWidget* parent, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Leaving a page with a folder: created when missing, else the box and the page stays.
bool AcceptFolder(QWidget* page, const QString& text) {
    if (PrepareFolder(S(text))) return true;
    QMessageBox box(QMessageBox::Critical, kInvalidFolderCaption, text, QMessageBox::Ok, page);
    box.exec();
    return false;
}

}  // namespace

std::vector<std::string> ScreenSaverSettingsCommand(const std::string& saver_path) {
    const std::vector<std::vector<std::string>> known = {
        {"xscreensaver-settings"},        {"xscreensaver-demo"},     {"mate-screensaver-preferences"},
        {"xfce4-screensaver-preferences"}, {"cinnamon-settings", "screensaver"},
    };
    // The first program found wins, so the order of the table is the order of preference. Only the
    // first word is searched for; a later word, such as "screensaver" after cinnamon-settings, is
    // an argument and is returned with it.
    for (const auto& command : known) {
        if (!FindInPath(command[0]).empty()) return command;
    }
    return {saver_path, "/c"};
}

SetupWizard::SetupWizard(WizardState state, SetupSources sources, std::string version_text, WizardActions actions,
                         InstallHooks hooks)
    : state_(std::move(state)),
      sources_(std::move(sources)),
      version_text_(std::move(version_text)),
      actions_(std::move(actions)),
      hooks_(std::move(hooks)) {
    // The member is read because the version_text parameter has already been moved from.
    setWindowTitle(Q("Setup for Mandra " + version_text_));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::HaveHelpButton, true);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setOption(QWizard::NoCancelButtonOnLastPage, true);
    setPixmap(QWizard::WatermarkPixmap, SetupPicture());
    setMinimumWidth(kWizardMinimumWidth);
    // While being built, the pages just keep the wizard pointer; they read the state later, when
    // they are entered. QWizard owns each page from setPage on.
    setPage(kPageDirectory, new DirectoryPage(this));
    setPage(kPageOptions, new OptionsPage(this));
    setPage(kPageSound, new SoundPage(this));
    setPage(kPageProgress, new ProgressPage(this));
    setPage(kPageConfigure, new ConfigurePage(this));
    // Back leaves page 3 only with a folder that is one, as Next does.
    disconnect(button(QWizard::BackButton), SIGNAL(clicked()), this, SLOT(back()));
    // QWizard's own connection has to be gone by now, as it would go back whatever the check said.
    // The cast holds because kPageSound is registered above with a SoundPage. From the other pages
    // a click goes straight to back().
    connect(button(QWizard::BackButton), &QAbstractButton::clicked, this, [this] {
        if (currentId() == kPageSound && !static_cast<SoundPage*>(page(kPageSound))->LeaveBackward()) return;
        back();
    });
    connect(this, &QWizard::helpRequested, this, [this] {
        if (actions_.show_help && !actions_.show_help(kHelpIndex)) {
            QMessageBox::question(this, kHelpMissingCaption, kHelpMissingText);
        }
    });
}

// ---- page 1 -----------------------------------------------------------------------------------

DirectoryPage::DirectoryPage(SetupWizard* wizard) : wizard_(wizard) {
    setTitle("The Mandrala Screen Saver -- Directory");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Explanation(this,
                                  "Setup will install the Mandrala Screen Saver in the folder below. Its saved displays "
                                  "and plug-ins are kept in folders inside it. To install somewhere else, type the "
                                  "folder or press Browse."));
    layout->addLayout(FolderRow(this, &folder_edit, &browse));
    layout->addStretch(1);
}

void DirectoryPage::initializePage() { folder_edit->setText(Q(wizard_->state().home_folder)); }

bool DirectoryPage::validatePage() {
    // The state takes the new folder only after it was accepted, so a refused text never reaches
    // the installation.
    if (!AcceptFolder(this, folder_edit->text())) return false;
    wizard_->state().home_folder = S(folder_edit->text());
    return true;
}

// ---- page 2 -----------------------------------------------------------------------------------

OptionsPage::OptionsPage(SetupWizard* wizard) : wizard_(wizard) {
    setTitle("The Mandrala Screen Saver -- Install Options");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Explanation(this, "Choose what setup does besides installing the saver:"));
    make_default = new QCheckBox("Set as your default screen saver", this);
    launcher = new QCheckBox("Add saver launcher to your task bar", this);
    presets = new QCheckBox("Load Preset Displays", this);
    config_link = new QCheckBox("Add configuration utility to Desktop", this);
    saved_link = new QCheckBox("Add Saved Settings to Desktop", this);
    colours_256 = new QCheckBox("Default to 256 color display mode", this);
    for (QCheckBox* box : {make_default, launcher, presets, config_link, saved_link, colours_256}) {
        layout->addWidget(box);
    }
    layout->addWidget(Explanation(this,
                                  "Preset displays replace saved displays of the same name. On a first installation "
                                  "they are always loaded."));
    layout->addStretch(1);
}

void OptionsPage::initializePage() {
    const WizardState& s = wizard_->state();
    make_default->setChecked(s.make_default_saver);
    launcher->setChecked(s.install_launcher);
    // Without an existing saver key the box is ticked and locked, whatever load_presets says: with
    // load_presets false and no key it still shows ticked, and Store() then writes true into the
    // state.
    presets->setChecked(s.load_presets || !s.saver_key_existed);
    presets->setEnabled(s.saver_key_existed);
    config_link->setChecked(s.configuration_link);
    saved_link->setChecked(s.saved_displays_link);
    colours_256->setChecked(s.default_256_colours);
}

void OptionsPage::Store() {
    WizardState& s = wizard_->state();
    s.make_default_saver = make_default->isChecked();
    s.install_launcher = launcher->isChecked();
    s.load_presets = presets->isChecked();
    s.configuration_link = config_link->isChecked();
    s.saved_displays_link = saved_link->isChecked();
    s.default_256_colours = colours_256->isChecked();
}

bool OptionsPage::validatePage() {
    Store();
    return true;
}

// QWizard calls this on Back. Storing here keeps the ticks, because initializePage fills the boxes
// from the state again on the next visit.
void OptionsPage::cleanupPage() { Store(); }

// ---- page 3 -----------------------------------------------------------------------------------

SoundPage::SoundPage(SetupWizard* wizard) : wizard_(wizard) {
    setTitle("The Mandrala Screen Saver -- Sound Sync Options");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Explanation(this,
                                  "Displays follow the music through the companion player, mandra-listen, which "
                                  "measures what is playing and hands it to the saver."));
    install_player = new QCheckBox("Install Auralith", this);
    player_cd = new QCheckBox("Set as default CD Player", this);
    player_media = new QCheckBox("Set as default media player (MP3, WAV)", this);
    layout->addWidget(install_player);
    layout->addWidget(player_cd);
    layout->addWidget(player_media);
    layout->addWidget(Explanation(this, "The player is installed in this folder:"));
    layout->addLayout(FolderRow(this, &folder_edit, &browse));
    layout->addStretch(1);
    connect(install_player, &QCheckBox::toggled, this, [this](bool on) { PlayerToggled(on); });
}

void SoundPage::initializePage() {
    WizardState& s = wizard_->state();
    folder_edit->setText(Q(s.player_folder));
    // With no player installer among the sources, both the state and the widgets are switched off.
    // The disabled folder box also makes validatePage and LeaveBackward skip their folder check,
    // so the page can still be left.
    if (!HasPlayerInstaller(wizard_->sources())) {
        ApplyMissingPlayer(s);
        for (QCheckBox* box : {install_player, player_cd, player_media}) {
            box->setChecked(false);
            box->setEnabled(false);
        }
        folder_edit->setEnabled(false);
        browse->setEnabled(false);
        return;
    }
    // The order matters: a change of this box fires PlayerToggled, which sets both boxes below to
    // the same value. Setting them afterwards brings back the stored choices, for example CD on
    // and media off.
    install_player->setChecked(s.install_player);
    player_cd->setChecked(s.player_for_cd);
    player_media->setChecked(s.player_for_media);
    const bool on = s.install_player;
    // Enabling can't be left to PlayerToggled, since toggled is emitted only on a change: an
    // unticked box set to false again stays silent. The explicit list type is needed because the
    // pointers are of different widget classes.
    for (QWidget* w : std::initializer_list<QWidget*>{player_cd, player_media, folder_edit, browse}) w->setEnabled(on);
}

void SoundPage::PlayerToggled(bool on) {
    player_cd->setEnabled(on);
    player_media->setEnabled(on);
    // Both defaults follow the main box in either direction. Switching the player off and on again
    // therefore ticks both, and an earlier single choice is not remembered.
    player_cd->setChecked(on);
    player_media->setChecked(on);
    folder_edit->setEnabled(on);
    browse->setEnabled(on);
}

void SoundPage::Store() {
    WizardState& s = wizard_->state();
    s.install_player = install_player->isChecked();
    s.player_for_cd = player_cd->isChecked();
    s.player_for_media = player_media->isChecked();
    s.player_folder = S(folder_edit->text());
}

bool SoundPage::validatePage() {
    // The folder box is enabled only while the player is to be installed; otherwise its text is
    // not checked and no folder is created for it, though Store() still keeps the text.
    if (folder_edit->isEnabled() && !AcceptFolder(this, folder_edit->text())) return false;
    Store();
    return true;
}

bool SoundPage::LeaveBackward() {
    // QWizard calls validatePage only on the way forward, so the Back handler in SetupWizard's
    // constructor has to ask for this check itself.
    if (folder_edit->isEnabled() && !AcceptFolder(this, folder_edit->text())) return false;
    Store();
    return true;
}

// ---- page 4 -----------------------------------------------------------------------------------

ProgressPage::ProgressPage(SetupWizard* wizard) : wizard_(wizard) {
    setTitle("Installing...");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Explanation(this, "Press Install to copy the saver and set it up with the options you chose."));
    install = new QPushButton("&Install", this);
    status = new QLabel(this);
    second_status = new QLabel(this);
    bar = new QProgressBar(this);
    bar->setRange(0, 100);
    bar->setValue(0);
    layout->addWidget(install, 0, Qt::AlignLeft);
    layout->addWidget(status);
    layout->addWidget(bar);
    layout->addWidget(second_status);
    layout->addStretch(1);
    connect(install, &QPushButton::clicked, this, [this] { Install(); });
}

void ProgressPage::initializePage() {
    install->setEnabled(!wizard_->installed());
}

// QWizard keeps Next disabled while this is false, so the last page can't be reached before a
// successful installation.
bool ProgressPage::isComplete() const { return wizard_->installed(); }

void ProgressPage::Install() {
    // The progress hook below handles pending events in the middle of the installation. With these
    // three buttons disabled, a click then can't start a second run inside the first, cancel the
    // wizard or leave the page.
    install->setEnabled(false);
    wizard_->button(QWizard::CancelButton)->setEnabled(false);
    wizard_->button(QWizard::BackButton)->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // This is a copy: the wizard's own hooks stay as they were, while the two set below refer to
    // this page and are needed just for this run. The others, such as start_launcher, are passed
    // on unchanged.
    InstallHooks hooks = wizard_->hooks();
    hooks.progress = [this](int32_t percent, const std::string& text) {
        bar->setValue(percent);
        status->setText(Q(text));
        // RunInstallation runs on the GUI thread, so without this call the bar and the text would
        // not be repainted until it returned.
        QApplication::processEvents();
    };
    hooks.ask_close_old_versions = [this] {
        // The message box is modal, so the hook returns, and the installation goes on, only after
        // the user has closed it.
        QMessageBox::information(this, kCloseOldVersionsCaption, kCloseOldVersionsText);
    };
    const InstallResult result = RunInstallation(wizard_->state(), wizard_->sources(), wizard_->version_text(), hooks);
    // The cursor is restored before the result is looked at, so the failure message and the later
    // pages don't show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!result.ok) {
        QMessageBox::critical(this, kInstallProblemCaption, kInstallProblemText);
        // After a failure the page is as it was before the click: the user can try again, go back
        // to change the choices, or cancel.
        install->setEnabled(true);
        wizard_->button(QWizard::CancelButton)->setEnabled(true);
        wizard_->button(QWizard::BackButton)->setEnabled(true);
        return;
    }
    second_status->setText(kProceedText);
    wizard_->set_installed();
    // From here on only Next and then Finish remain.
    wizard_->setButtonLayout({QWizard::HelpButton, QWizard::Stretch, QWizard::NextButton, QWizard::FinishButton});
    // QWizard asks isComplete() again on this signal, so set_installed() must come first;
    // otherwise Next would stay disabled.
    emit completeChanged();
}

// ---- page 5 -----------------------------------------------------------------------------------

ConfigurePage::ConfigurePage(SetupWizard* wizard) : wizard_(wizard) {
    setTitle("The Mandrala Screen Saver -- Configure");
    setFinalPage(true);
    auto* layout = new QGridLayout(this);
    launch = new QPushButton("&Launch", this);
    configure = new QPushButton("&Configure", this);
    help = new QPushButton("&Help", this);
    layout->addWidget(launch, 0, 0);
    layout->addWidget(Explanation(this, "Open the saver's configuration to choose, edit and create displays."), 0, 1);
    layout->addWidget(configure, 1, 0);
    layout->addWidget(Explanation(this, "Open your desktop's screen-saver settings."), 1, 1);
    layout->addWidget(help, 2, 0);
    layout->addWidget(Explanation(this, "Read how to use the Mandrala Screen Saver."), 2, 1);
    layout->setRowStretch(3, 1);
    // The path is worked out at each click, because the page is built before the installation
    // runs. The handlers below copy this lambda, as the local one ends with the constructor.
    const auto saver = [] { return CurrentInstallFolders().system + "/" + kSaverProgramName; };
    connect(launch, &QPushButton::clicked, this, [this, saver] {
        if (wizard_->actions().start) wizard_->actions().start({saver(), "/c"});
    });
    connect(configure, &QPushButton::clicked, this, [this, saver] {
        // When no known settings program is found, this runs the same command as Launch: the saver
        // with "/c".
        if (wizard_->actions().start) wizard_->actions().start(ScreenSaverSettingsCommand(saver()));
    });
    connect(help, &QPushButton::clicked, this, [this] {
        if (wizard_->actions().show_help && !wizard_->actions().show_help(kHelpIndex)) {
            QMessageBox::question(this, kHelpMissingCaption, kHelpMissingText);
        }
    });
}




}  // namespace mandra

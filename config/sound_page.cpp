/*
 * Builds the sound page and moves its settings between the controls and the engine's
 * GlobalOptions. ShowOptions fills the controls when the page is built or becomes current;
 * TakeOptions copies them back when it is left, on OK and before a test. Separately,
 * ReadPlayerState combines the stored player version with the live sound block, and
 * SoundStatusText turns that into the status line. The player state is kept in player_, which
 * ShowStatus refreshes and launch consults.
 */
#include "config/sound_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <cstdio>

#include "config/config_sheet.h"
#include "core/module.h"
#include "platform/registry_store.h"
#include "sound/companion_player.h"
#include "sound/spectrum_frame.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr char kOverviewCaption[] = "Sound synchronization overview: ";
constexpr char kOverviewText[] =
    "The displays can follow the music you play. Auralith, the companion player, plays your music or "
    "listens to what the desktop plays, and hands the sound to the saver as it plays. Every control set to a "
    "sound source (volume or a frequency band) then moves with the music.";
constexpr char kGeneralCaption[] = "General sound related options: ";

// Places in dialog units.
constexpr int kLeft = 4, kWidth = 309;
// Each block starts 4 units or more below the end of the one above: the overview ends at 2 + 60 =
// 62 and the general group starts at 66, the status ends at 182 and the buttons start at 186.
// Changing a height means moving everything below it.
constexpr int kOverviewY = 2, kOverviewHeight = 60;
constexpr int kGeneralY = 66, kGeneralHeight = 78;
constexpr int kStatusY = 150, kStatusHeight = 32;
constexpr int kButtonY = 186, kButtonHeight = 14;

// The text must hold exactly one %s and no other conversion, since value is the only argument. A
// result beyond 511 characters is cut off.
std::string Format(const char* text, const char* value) {
    char out[512];
    std::snprintf(out, sizeof out, text, value);
    return out;
}

}  // namespace

PlayerState ReadPlayerState(const SpectrumFrame* block) {
    PlayerState state;
    RegValue value;
    if (UserStore().QueryValue(kHiveCurrentUser, kPlayerUserKey, "StructVer", &value) == kRegOk &&
        value.data.size() >= 4) {
        // The number is stored low byte first, so the bytes 02 01 00 00 give 0x0102, or 258. A
        // missing or shorter value leaves struct_ver at 0.
        state.struct_ver = static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
                           static_cast<uint32_t>(value.data[2]) << 16 | static_cast<uint32_t>(value.data[3]) << 24;
    }
    // The WinAmp bridge does not exist on this platform.
    state.winamp_usable = false;
    // A null block reads as no sound arriving.
    state.sound_arriving = block != nullptr && block->sound_arriving.load() != 0;
    return state;
}

std::string PlayerDownloadUrl() {
    std::string url;
    // An empty stored address is treated like a missing one, so the status text always has
    // something to name.
    if (ReadSaverString("PlayerDownloadURL", &url) && !url.empty()) return url;
    return kDefaultPlayerDownloadUrl;
}

// Installation is tested before compatibility, and whether sound arrives matters only for a
// compatible player. The download address appears only in the incompatible case.
std::string SoundStatusText(const PlayerState& state, const std::string& download_url) {
    if (!PlayerInstalled(state.struct_ver)) return state.winamp_usable ? kWinAmpOnlyText : kNoPlayerText;
    if (PlayerCompatible(state.struct_ver)) {
        return state.sound_arriving ? Format(kPlayerWorkingText, kSaverTitle) : kPlayerNotRunningText;
    }
    // The address is appended rather than passed through Format, so a percent sign in it stays
    // plain text and its length is not bound by the 512-byte buffer.
    return Format(kPlayerIncompatibleText, kSaverTitle) + " A version that works with it can be downloaded from " +
           download_url + ".";
}

SoundPage::SoundPage(ConfigSheet& sheet) : SheetPage(sheet), units_(BaseUnitsOf(font())) {
    auto* overview = new QGroupBox(QString::fromUtf8(kOverviewCaption), this);
    overview->setGeometry(DluRect(units_, kLeft, kOverviewY, kWidth, kOverviewHeight));
    auto* text = new QLabel(QString::fromUtf8(kOverviewText), overview);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(DluRect(units_, 6, 11, kWidth - 12, kOverviewHeight - 14));

    auto* general = new QGroupBox(QString::fromUtf8(kGeneralCaption), this);
    general->setGeometry(DluRect(units_, kLeft, kGeneralY, kWidth, kGeneralHeight));
    // Controls parented to the group box are placed relative to its corner, not the page's, which
    // is why these coordinates start near zero again.
    auto_run_ = new QCheckBox(QStringLiteral("Auto run Auralith"), general);
    auto_run_->setGeometry(DluRect(units_, 8, 12, 140, 10));
    show_info_ = new QCheckBox(QStringLiteral("Display track info"), general);
    show_info_->setGeometry(DluRect(units_, 8, 24, 140, 10));
    auto_gain_ = new QCheckBox(QStringLiteral("Auto Adjust Gain"), general);
    auto_gain_->setGeometry(DluRect(units_, 8, 36, 140, 10));
    auto* homing = new QLabel(QStringLiteral("Amplitude homing:"), general);
    homing->setGeometry(DluRect(units_, 8, 50, 80, 10));
    auto* strong = new QLabel(QStringLiteral("Strong"), general);
    strong->setGeometry(DluRect(units_, 8, 62, 30, 10));
    homing_ = new QSlider(Qt::Horizontal, general);
    homing_->setRange(0, kHomingRateMax);
    // A page step is 1000 / 20 = 50, so twenty of them cross the whole range.
    homing_->setPageStep(kHomingRateMax / 20);
    homing_->setGeometry(DluRect(units_, 40, 61, 200, 12));
    auto* weak = new QLabel(QStringLiteral("Weak"), general);
    weak->setGeometry(DluRect(units_, 244, 62, 30, 10));

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setFrameShape(QFrame::StyledPanel);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setGeometry(DluRect(units_, kLeft, kStatusY, kWidth, kStatusHeight));

    help_ = new QPushButton(QStringLiteral("Help"), this);
    help_->setGeometry(DluRect(units_, kLeft, kButtonY, 50, kButtonHeight));
    launch_ = new QPushButton(QStringLiteral("Launch Auralith"), this);
    launch_->setGeometry(DluRect(units_, 140, kButtonY, 80, kButtonHeight));
    test_ = new QPushButton(QStringLiteral("Test All Settings"), this);
    test_->setGeometry(DluRect(units_, 228, kButtonY, 85, kButtonHeight));
    // The constructor's parameter sheet hides the member function of the same name, so the call
    // has to go through this->.
    connect(help_, &QPushButton::clicked, this, [this] { this->sheet().ShowHelp(HelpTopic::Sound); });
    connect(launch_, &QPushButton::clicked, this, [this] { launch(); });
    connect(test_, &QPushButton::clicked, this, [this] { test_all(); });

    // Runs after the slider's range is set; with QSlider's default range a larger homing rate
    // would be clamped.
    ShowOptions();
    player_ = ReadPlayerState(sheet.engine().block());
    // Without the player its controls are hidden or disabled, but they keep the values ShowOptions
    // loaded, so TakeOptions still writes those settings back. This choice is made once, here;
    // ShowStatus later renews only player_ and the text.
    if (!PlayerInstalled(player_.struct_ver)) {
        auto_run_->hide();
        if (player_.winamp_usable) {
            launch_->setText(QStringLiteral("Launch WinAMP"));
        } else {
            launch_->hide();
            show_info_->setEnabled(false);
            auto_gain_->setEnabled(false);
            homing_->setEnabled(false);
        }
    }
    ShowStatus();
}

void SoundPage::ShowOptions() {
    const GlobalOptions& o = sheet().engine().options();
    auto_run_->setChecked(o.auto_run != 0);
    show_info_->setChecked(o.show_info != 0);
    auto_gain_->setChecked(o.auto_gain != 0);
    // The slider clamps to 0..kHomingRateMax: a stored rate of 1500 shows as 1000, and the next
    // TakeOptions stores 1000.
    homing_->setValue(o.homing_rate);
}

void SoundPage::ShowStatus() {
    player_ = ReadPlayerState(sheet().engine().block());
    status_->setText(QString::fromStdString(SoundStatusText(player_, PlayerDownloadUrl())));
}

// "SlowCPU" is left as it is: the page has no box for it.
void SoundPage::TakeOptions() {
    GlobalOptions& o = sheet().engine().options();
    // Any nonzero option showed as checked, so a stored 2 comes back as 1.
    o.auto_run = auto_run_->isChecked() ? 1 : 0;
    o.show_info = show_info_->isChecked() ? 1 : 0;
    o.auto_gain = auto_gain_->isChecked() ? 1 : 0;
    o.homing_rate = homing_->value();
    // Auto gain also goes straight into the shared block when there is one, so its readers see the
    // change without waiting for the sheet to end.
    if (SpectrumFrame* block = sheet().engine().block()) block->auto_gain.store(o.auto_gain);
}

void SoundPage::launch() {
    // Relies on the player_ that ShowStatus last read, not on a fresh look at the store.
    if (!PlayerInstalled(player_.struct_ver)) return;
    char path[kPathBytes];
    // Any result but 1 means no usable path, and the click then does nothing.
    if (ReadRegString(kHiveLocalMachine, kPlayerMachineKey, "", path, sizeof path - 1) != 1) return;
    // The player's full-screen play is its listening to the desktop.
    sheet().services().processes->start_program(PlayerArguments(path, true));
}

void SoundPage::test_all() {
    // Taken first, so the engine's options match what the page shows when the test is launched.
    TakeOptions();
    sheet().LaunchFullScreenTest();
}

void SoundPage::set_active() {
    current_ = true;
    // Reloads the controls from the engine, dropping nothing, because kill_active took the page's
    // edits when it was left.
    ShowOptions();
    sheet().UndoFullScreenTest();
    ShowStatus();
}

void SoundPage::kill_active() {
    current_ = false;
    TakeOptions();
}

void SoundPage::sheet_ending(bool ok) {
    // On Cancel the controls are not copied. Edits already taken by kill_active or test_all stay
    // in the engine's options as far as this page is concerned.
    if (ok) TakeOptions();
}

void SoundPage::sheet_activated() {
    // The sheet tells every page of its activation, so a page that is not current must leave the
    // test's undoing and the status alone.
    if (!current_) return;
    sheet().UndoFullScreenTest();
    ShowStatus();
}

}  // namespace mandra

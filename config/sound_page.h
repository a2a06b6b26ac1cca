// The Sound page: the sound options, whether the companion player is installed and speaks this
// saver's shared block, and a button that starts it listening to the desktop.
#pragma once
#include <cstdint>
#include <string>

#include "config/dialog_units.h"
#include "config/sheet_page.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace mandra {

struct SpectrumFrame;

constexpr char kSaverTitle[] = "The Mandrala Screen Saver";
constexpr char kNoPlayerText[] = "Auralith has not been installed -- sound synchronization is unavaliable!";
constexpr char kWinAmpOnlyText[] =
    "Sound synchronized visuals are available when running via WinAMP's visualization interface.";
constexpr char kPlayerNotRunningText[] = "Auralith must be running in order for sound synchronization to function.";
constexpr char kPlayerWorkingText[] =
    "The present versions of %s and Auralith will function together to provide sound synchronization.";
constexpr char kPlayerIncompatibleText[] =
    "A version of Auralith is installed that is not compatible with this version of %s.";
// The maker's download page; the saver key's "PlayerDownloadURL" replaces it.
constexpr char kDefaultPlayerDownloadUrl[] = "https://corvane.example/auralith.htm";
constexpr int32_t kHomingRateMax = 1000;

// What the page knows of the companion player.
struct PlayerState {
    uint32_t struct_ver = 0;  // the player's "StructVer" (the low 16 bits count)
    bool winamp_usable = false;
    bool sound_arriving = false;
};
// The player's "StructVer" from the store (0 when not installed) and whether sound arrives.
PlayerState ReadPlayerState(const SpectrumFrame* block);
// The status text of the page for that state.
std::string SoundStatusText(const PlayerState& state, const std::string& download_url);
std::string PlayerDownloadUrl();

class SoundPage : public SheetPage {
public:
    explicit SoundPage(ConfigSheet& sheet);

    void set_active() override;
    void kill_active() override;
    void sheet_ending(bool ok) override;
    void sheet_activated() override;

    QCheckBox* auto_run_box() const { return auto_run_; }
    QCheckBox* show_info_box() const { return show_info_; }
    QCheckBox* auto_gain_box() const { return auto_gain_; }
    QSlider* homing_slider() const { return homing_; }
    QLabel* status() const { return status_; }
    QPushButton* launch_button() const { return launch_; }
    QPushButton* test_button() const { return test_; }

    // The page's steps, as its controls call them.
    void ShowOptions();
    void ShowStatus();
    void TakeOptions();
    void launch();
    void test_all();

private:
    DialogBaseUnits units_;
    PlayerState player_;
    QCheckBox* auto_run_ = nullptr;
    QCheckBox* show_info_ = nullptr;
    QCheckBox* auto_gain_ = nullptr;
    QSlider* homing_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* launch_ = nullptr;
    QPushButton* test_ = nullptr;
    bool current_ = false;
};

}  // namespace mandra

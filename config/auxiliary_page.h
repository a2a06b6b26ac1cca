// The Auxiliary Settings page: the saver-wide options as sliders, radio buttons and check
// boxes. The options are written whenever the page is left, so they stay even when the sheet is
// cancelled later.
#pragma once
#include <string>
#include <vector>

#include "config/dialog_units.h"
#include "config/sheet_page.h"
#include "core/options.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace mandra {

constexpr int32_t kBlankTimeoutNever = 241;

// One slider of the page and the option it sets.
struct OptionSliderDef {
    const char* caption;
    const char* unit;  // the caption beside the box; null: no box
    int32_t GlobalOptions::*field;
    int32_t lo, hi;
};
extern const std::vector<OptionSliderDef> kAuxiliarySliders;

// The box text of a slider: "N/A" for "BlankTimeout" at 241, the frame pace's words, else the number.
std::string OptionBoxText(int32_t GlobalOptions::*field, int32_t position);

// The "FrameRate" row: position 0 "Screen" (not stored: the screen's pace), 1..240 that rate,
// 241 "Unlimited" (stored 0: no pace).
constexpr int32_t kFrameRateSliderUnlimited = 241;
int32_t FrameRateSliderPosition(int32_t frame_rate);
int32_t FrameRateFromSlider(int32_t position);

class AuxiliaryPage : public SheetPage {
public:
    explicit AuxiliaryPage(ConfigSheet& sheet);

    void set_active() override;
    void kill_active() override;
    void sheet_ending(bool ok) override;
    void sheet_activated() override;

    // The slider of an option, its box (null for a slider without one).
    QSlider* slider(int32_t GlobalOptions::*field) const;
    QLineEdit* box(int32_t GlobalOptions::*field) const;
    QRadioButton* low_button() const { return low_; }
    QRadioButton* normal_button() const { return normal_; }
    QCheckBox* disable_mouse_box() const { return disable_mouse_; }
    QCheckBox* capture_tile_box() const { return capture_tile_; }
    QPushButton* preview_button() const { return preview_; }

    // The page's steps, as its controls call them.
    void ShowOptions();
    void slider_moved(size_t index);
    void button_clicked();
    void preview();

private:
    struct Row {
        OptionSliderDef def;
        QSlider* slider = nullptr;
        QLineEdit* box = nullptr;
    };
    GlobalOptions& options();

    DialogBaseUnits units_;
    std::vector<Row> rows_;
    QRadioButton* low_ = nullptr;
    QRadioButton* normal_ = nullptr;
    QCheckBox* disable_mouse_ = nullptr;
    QCheckBox* capture_tile_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* preview_ = nullptr;
    bool showing_ = false;
    bool current_ = false;
};

}  // namespace mandra

/*
 * Lays the saver-wide options out as slider rows, a CPU usage pair and check boxes, and carries
 * values between them and the engine's GlobalOptions. A table ties each slider to an option by
 * member pointer, so one loop builds the rows and one handler serves them. ShowOptions fills the
 * controls from the options; slider_moved and button_clicked write back in memory. Storing is a
 * separate step, SaveGlobalOptions, taken when the page is left, on OK, before a full-screen test,
 * and after a slider move that a running preview should follow.
 */
#include "config/auxiliary_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "config/config_sheet.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Places in dialog units: each slider row is its caption over the slider, box and unit.
constexpr int kRowTop = 4, kRowPitch = 22, kCaptionHeight = 9, kSliderHeight = 12;
// The slider covers 6 to 226, the box 230 to 266, and the unit starts at 270, which leaves 4 units
// between neighbours.
constexpr int kLeft = 6, kSliderWidth = 220, kBoxX = 230, kBoxWidth = 36, kUnitX = 270, kUnitWidth = 40;
constexpr int kButtonHeight = 14;

}  // namespace

// The order here is the order of the rows on the page. The field also serves as the key of
// slider() and box(), which stop at the first match, so an option should appear once.
const std::vector<OptionSliderDef> kAuxiliarySliders = {
    {"Blank screen timeout", "Minutes", &GlobalOptions::blank_timeout, 0, kBlankTimeoutNever},
    {"Timeout before password is required", "Seconds", &GlobalOptions::grace_period, 0, 900},
    {"Duration override (lengthen or shorten all durations)", "Seconds", &GlobalOptions::duration_mod, -100, 100},
    {"Scale factor for screen captures", "Percent", &GlobalOptions::capture_scale, 1, 100},
    {"Brightness", "Percent", &GlobalOptions::brightness, 0, 200},
    {"Animation Speed", nullptr, &GlobalOptions::speed, 0, 30},
    {"Seconds to display title", "Seconds", &GlobalOptions::show_name, 0, 120},
    {"Frame rate", "Frames/s", &GlobalOptions::frame_rate, 0, kFrameRateSliderUnlimited},
};

// A stored 0 means no pace and belongs at the far right, while an absent rate belongs at the left.
// So 0 gives 241, 60 gives 60, and 300, above the top of the scale, gives 241 too.
int32_t FrameRateSliderPosition(int32_t frame_rate) {
    if (frame_rate == kFrameRateAbsent || frame_rate < 0) return 0;
    if (frame_rate == 0 || frame_rate > 240) return kFrameRateSliderUnlimited;
    return frame_rate;
}

// The inverse of FrameRateSliderPosition for 1 to 240. The ends swap meaning: position 0 becomes
// kFrameRateAbsent and 241 becomes a stored 0. A stored 300, shown at 241, would come back as 0.
int32_t FrameRateFromSlider(int32_t position) {
    if (position <= 0) return kFrameRateAbsent;
    if (position >= kFrameRateSliderUnlimited) return 0;
    return position;
}

// Takes the slider's position, not the stored value: for the frame rate, position 0 reads "Screen"
// although a stored 0 means "Unlimited".
std::string OptionBoxText(int32_t GlobalOptions::*field, int32_t position) {
    if (field == &GlobalOptions::blank_timeout && position >= kBlankTimeoutNever) return "N/A";
    if (field == &GlobalOptions::frame_rate) {
        if (position <= 0) return "Screen";
        if (position >= kFrameRateSliderUnlimited) return "Unlimited";
    }
    return std::to_string(position);
}

AuxiliaryPage::AuxiliaryPage(ConfigSheet& sheet) : SheetPage(sheet), units_(BaseUnitsOf(font())) {
    int y = kRowTop;
    for (const OptionSliderDef& def : kAuxiliarySliders) {
        Row row{def};
        auto* caption = new QLabel(QString::fromUtf8(def.caption), this);
        caption->setGeometry(DluRect(units_, kLeft, y, 300, kCaptionHeight));
        row.slider = new QSlider(Qt::Horizontal, this);
        row.slider->setRange(def.lo, def.hi);
        // About a 24th of the range, rounded down, plus 1 so that a short range never gets a step
        // of 0: 0 to 900 gives 38, 0 to 30 gives 2.
        row.slider->setPageStep((def.hi - def.lo) / 24 + 1);
        if (def.unit != nullptr) {
            row.slider->setGeometry(DluRect(units_, kLeft, y + kCaptionHeight, kSliderWidth, kSliderHeight));
            row.box = new QLineEdit(this);
            row.box->setReadOnly(true);
            row.box->setGeometry(DluRect(units_, kBoxX, y + kCaptionHeight, kBoxWidth, kSliderHeight));
            auto* unit = new QLabel(QString::fromUtf8(def.unit), this);
            unit->setGeometry(DluRect(units_, kUnitX, y + kCaptionHeight + 1, kUnitWidth, 10));
        } else {
            // "Animation Speed" runs from "Fast" to "Slow" without a box.
            auto* fast = new QLabel(QStringLiteral("Fast"), this);
            fast->setGeometry(DluRect(units_, kLeft, y + kCaptionHeight + 1, 20, 10));
            // "Fast" takes the first 22 units and the slider is shortened by as much, so its right
            // end stays at 226, in line with the other rows.
            row.slider->setGeometry(DluRect(units_, kLeft + 22, y + kCaptionHeight, kSliderWidth - 22, kSliderHeight));
            auto* slow = new QLabel(QStringLiteral("Slow"), this);
            slow->setGeometry(DluRect(units_, kBoxX, y + kCaptionHeight + 1, 24, 10));
        }
        rows_.push_back(row);
        const size_t index = rows_.size() - 1;
        // Connected after setRange, which can itself move the value (a range from 1 lifts the
        // initial 0) and would otherwise write to the option. The lambda keeps an index because
        // rows_ may move its elements as it grows.
        connect(row.slider, &QSlider::valueChanged, this, [this, index] { slider_moved(index); });
        y += kRowPitch;
    }
    auto* cpu = new QGroupBox(QStringLiteral("CPU Usage"), this);
    cpu->setGeometry(DluRect(units_, kLeft - 2, y, 120, 24));
    // Both radio buttons are children of the group box, which makes them exclude each other in Qt
    // and makes their places relative to the box.
    low_ = new QRadioButton(QStringLiteral("Low"), cpu);
    low_->setGeometry(DluRect(units_, 8, 11, 44, 10));
    normal_ = new QRadioButton(QStringLiteral("Normal"), cpu);
    normal_->setGeometry(DluRect(units_, 56, 11, 56, 10));
    disable_mouse_ = new QCheckBox(QStringLiteral("Disable mouse wakeup"), this);
    disable_mouse_->setGeometry(DluRect(units_, 134, y + 2, 120, 10));
    capture_tile_ = new QCheckBox(QStringLiteral("Tile Screen Captures"), this);
    capture_tile_->setGeometry(DluRect(units_, 134, y + 13, 120, 10));
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(low_), static_cast<QAbstractButton*>(normal_),
                               static_cast<QAbstractButton*>(disable_mouse_), static_cast<QAbstractButton*>(capture_tile_)}) {
        // The clicked signal comes from the user only, so the setChecked calls in ShowOptions do
        // not reach button_clicked.
        connect(b, &QAbstractButton::clicked, this, [this] { button_clicked(); });
    }
    y += 28;
    help_ = new QPushButton(QStringLiteral("Help"), this);
    help_->setGeometry(DluRect(units_, 204, y, 50, kButtonHeight));
    preview_ = new QPushButton(QStringLiteral("Preview"), this);
    preview_->setGeometry(DluRect(units_, 260, y, 50, kButtonHeight));
    connect(help_, &QPushButton::clicked, this, [this] { this->sheet().ShowHelp(HelpTopic::AuxiliarySettings); });
    connect(preview_, &QPushButton::clicked, this, [this] { preview(); });
    // Last, because it uses every slider, radio button and check box without a null check.
    ShowOptions();
}

GlobalOptions& AuxiliaryPage::options() { return sheet().engine().options(); }

QSlider* AuxiliaryPage::slider(int32_t GlobalOptions::*field) const {
    for (const Row& r : rows_) {
        if (r.def.field == field) return r.slider;
    }
    return nullptr;
}

// Null has two causes: no row has this option, or its row has no box.
QLineEdit* AuxiliaryPage::box(int32_t GlobalOptions::*field) const {
    for (const Row& r : rows_) {
        if (r.def.field == field) return r.box;
    }
    return nullptr;
}

void AuxiliaryPage::ShowOptions() {
    // setValue calls slider_moved at once when the value changes. Without this flag, merely
    // showing a stored frame rate of 300 would overwrite it with 0.
    showing_ = true;
    GlobalOptions& o = options();
    for (Row& r : rows_) {
        const int32_t stored = o.*r.def.field;
        const int32_t position = r.def.field == &GlobalOptions::frame_rate ? FrameRateSliderPosition(stored) : stored;
        r.slider->setValue(position);
        // The text is set here because slider_moved returns early. It uses the slider's own value,
        // which is held to the range: a stored brightness of 250 shows as 200.
        if (r.box) r.box->setText(QString::fromStdString(OptionBoxText(r.def.field, r.slider->value())));
    }
    normal_->setChecked(o.priority == kPriorityNormal);
    // Any priority other than kPriorityNormal shows as "Low". This call makes the switch from
    // "Normal", since Qt does not let the checked button of an exclusive pair be unchecked
    // directly.
    low_->setChecked(o.priority != kPriorityNormal);
    disable_mouse_->setChecked(o.disable_mouse != 0);
    capture_tile_->setChecked(o.capture_tile != 0);
    showing_ = false;
}

void AuxiliaryPage::slider_moved(size_t index) {
    if (showing_) return;
    Row& r = rows_[index];
    const int32_t position = r.slider->value();
    options().*r.def.field = r.def.field == &GlobalOptions::frame_rate ? FrameRateFromSlider(position) : position;
    if (r.box) r.box->setText(QString::fromStdString(OptionBoxText(r.def.field, position)));
    if (sheet().preview_follows_edits()) {
        // Stored before the update is scheduled, so the stored options are current by the time the
        // preview is updated.
        SaveGlobalOptions(options());
        sheet().SchedulePreviewUpdate();
    }
}

// One handler for all four buttons: it reads every state again instead of asking which was
// clicked. The change stays in memory until a later save.
void AuxiliaryPage::button_clicked() {
    GlobalOptions& o = options();
    o.priority = normal_->isChecked() ? kPriorityNormal : kPriorityLow;
    o.disable_mouse = disable_mouse_->isChecked() ? 1 : 0;
    o.capture_tile = capture_tile_->isChecked() ? 1 : 0;
}

void AuxiliaryPage::preview() {
    // Button clicks are not stored by themselves, so the options are written before the test
    // starts.
    SaveGlobalOptions(options());
    sheet().LaunchFullScreenTest();
}

void AuxiliaryPage::set_active() {
    current_ = true;
    sheet().UndoFullScreenTest();
}

void AuxiliaryPage::kill_active() {
    current_ = false;
    SaveGlobalOptions(options());
}

void AuxiliaryPage::sheet_ending(bool ok) {
    // On cancel nothing is written here; edits made since the last save remain only in the
    // engine's options.
    if (ok) SaveGlobalOptions(options());
}

void AuxiliaryPage::sheet_activated() {
    // Only the page in front undoes the test when the sheet is activated.
    if (current_) sheet().UndoFullScreenTest();
}

}  // namespace mandra

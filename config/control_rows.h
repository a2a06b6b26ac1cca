// The rules of a control page that do not need a widget: which row shows what, the source list
// of a control, the pager, the slider ticks and the number boxes' reading.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/control.h"
#include "core/module.h"

namespace mandra {

constexpr int kRowsPerPage = 10;
constexpr int kRowPitchDlu = 15;
constexpr int kRowTopDlu = 20;
constexpr int kRowHeightDlu = 12;
constexpr int kSenseLo = 1;
constexpr int kSenseHi = 10;

// The ten child controls of a row, with their places in dialog units (x, width; y from the row).
enum RowPart {
    kRowLabel, kRowValueSlider, kRowValueBox, kRowLowSlider, kRowLowBox, kRowHighSlider, kRowHighBox,
    kRowSenseBox, kRowSenseArrows, kRowSource, kRowParts
};
struct RowPartPlace {
    int x;
    int width;
};
extern const RowPartPlace kRowPlaces[kRowParts];
// The row's top in dialog units: (slot mod 10) * 15 + 20.
int RowTopDlu(int slot);

// Which parts a source shows: "Set" the single value; any other source the two range ends;
// Sense for the waves and sound (2 and above).
struct RowVisibility {
    bool value = false;
    bool range = false;
    bool sense = false;
};
RowVisibility VisibilityFor(int32_t source);

struct SourceItem {
    const char* text;
    int32_t value;
};
// The Source list of a control: "Set" and "Random", then for an animatable control the rest in
// the dialog's order.
std::vector<SourceItem> SourceItemsFor(const Control& c);
// The list position that shows a stored source; the first item when it is not offered.
int SourceItemIndex(const std::vector<SourceItem>& items, int32_t source);

// The highest defined slot of a module, -1 when none.
int HighestDefinedSlot(const Module& m);
// The pager: shown from a highest slot of 10; "Page %lu of %lu".
bool PagerShown(int highest_slot);
int PageCount(int highest_slot);
std::string PagerText(int page, int highest_slot);
// The page an arrow leads to, or the same page when that lies outside 0..highest div 10.
int StepPage(int page, int step, int highest_slot);

// A slider tick every (upper - lower) div 24 + 1.
int TickInterval(int32_t lo, int32_t hi);

// A number box read as a signed integer: nothing when the text is not a number.
std::optional<int32_t> ReadNumberBox(const std::string& text);

// Leaving a number box: what it holds afterwards and whether the stored field changed.
struct BoxOutcome {
    int32_t stored;
    bool changed;  // sets changes made (also when only the typed text was out of the limits)
};
// A number is clamped to the limits and stored when it differs from the field or from what was
// typed; a text that is not a number puts the field back.
BoxOutcome LeaveNumberBox(const std::string& text, int32_t field, int32_t limit_lo, int32_t limit_hi);

// Sense after an arrow step, kept between 1 and 10.
int32_t StepSense(int32_t sense, int step);

// " Current settings for the %s module: " or, for a plug-in, " Current settings for the %s PlugIn: ".
std::string ControlGroupCaption(const Module& m);
// The module's name for the test button: "Test %s Settings"; "Reset %s Controls".
std::string TestButtonCaption(const Module& m);
std::string ResetButtonCaption(const Module& m);

}  // namespace mandra

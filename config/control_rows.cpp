/*
 * Computes what a control page shows and stores from plain values: row places, visible parts,
 * offered sources, page numbers, tick spacing, box contents and captions. No function here keeps
 * state or writes to a module, so the caller has to store what LeaveNumberBox and StepSense
 * return. The pager functions all work from the highest defined slot, which HighestDefinedSlot
 * supplies and which may be -1.
 */
#include "config/control_rows.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mandra {

// Indexed by RowPart, so the entries must stay in the enum's order. The value slider (70 to 244)
// covers the same strip as the range parts (70 to 238); VisibilityFor turns on one group or the
// other, not both.
const RowPartPlace kRowPlaces[kRowParts] = {
    {10, 56},   // label
    {70, 174},  // value slider
    {244, 22},  // value box
    {70, 62},   // range-low slider
    {132, 22},  // range-low box
    {154, 62},  // range-high slider
    {216, 22},  // range-high box
    {239, 19},  // Sense box
    {258, 8},   // its up-down arrows (the box and arrows are 27 together)
    {268, 46},  // Source list
};

// Slots 3 and 13 both land at 65, so the rows of different pages lie on top of each other and only
// one page's rows can be visible at a time.
int RowTopDlu(int slot) { return (slot % kRowsPerPage) * kRowPitchDlu + kRowTopDlu; }

RowVisibility VisibilityFor(int32_t source) {
    RowVisibility v;
    v.value = source == kSourceSet;
    v.range = source != kSourceSet;
    v.sense = source >= 2;
    return v;
}

std::vector<SourceItem> SourceItemsFor(const Control& c) {
    std::vector<SourceItem> items;
    for (const SourceInfo& s : kSourcesInDialogOrder) {
        if (s.animatable_only && !c.animatable) continue;
        items.push_back({s.name, s.value});
    }
    return items;
}

int SourceItemIndex(const std::vector<SourceItem>& items, int32_t source) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].value == source) return static_cast<int>(i);
    }
    return 0;
}

// Searches from the top down and ignores gaps: a module whose only defined control is slot 12
// gives 12, hence two pages.
int HighestDefinedSlot(const Module& m) {
    for (int i = kControlSlots - 1; i >= 0; --i) {
        if (m.controls[i].defined) return i;
    }
    return -1;
}

bool PagerShown(int highest_slot) { return highest_slot >= kRowsPerPage; }

int PageCount(int highest_slot) { return highest_slot < 0 ? 1 : highest_slot / kRowsPerPage + 1; }

std::string PagerText(int page, int highest_slot) {
    // Two 20-digit numbers and the fixed words come to 49 characters, so the buffer holds any
    // result.
    char text[64];
    std::snprintf(text, sizeof text, "Page %lu of %lu", static_cast<unsigned long>(page + 1),
                  static_cast<unsigned long>(PageCount(highest_slot)));
    return text;
}

int StepPage(int page, int step, int highest_slot) {
    const int next = page + step;
    // For a module with no controls, -1 / 10 truncates to 0 and page 0 remains the only one
    // reachable.
    return next >= 0 && next <= highest_slot / kRowsPerPage ? next : page;
}

int TickInterval(int32_t lo, int32_t hi) {
    // Widened to 64 bits because the distance between two int32 limits can exceed int32. Limits 0
    // and 100 give 100 / 24 + 1 = 5, and the added 1 keeps the interval from being zero when the
    // span is below 24.
    const int64_t span = static_cast<int64_t>(hi) - lo;
    return static_cast<int>(span / 24 + 1);
}

std::optional<int32_t> ReadNumberBox(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be mistaken for this call's.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    // Trailing blanks are accepted, but other leftovers reject the whole text: "12 " reads as 12
    // and "12a" as nothing.
    if (*end != '\0') return std::nullopt;
    if (errno == ERANGE || v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

BoxOutcome LeaveNumberBox(const std::string& text, int32_t field, int32_t limit_lo, int32_t limit_hi) {
    const std::optional<int32_t> typed = ReadNumberBox(text);
    if (!typed) return {field, false};
    // The limits may arrive in either order, so they are sorted before clamping.
    const int32_t lo = limit_lo < limit_hi ? limit_lo : limit_hi;
    const int32_t hi = limit_lo < limit_hi ? limit_hi : limit_lo;
    int32_t v = *typed;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    // The second test catches a clamped entry that ends up equal to the field: with limits 0 to
    // 100 and a field of 100, typing 150 gives 100 and still counts as a change, while typing 100
    // does not.
    if (v != field || v != *typed) return {v, true};
    return {field, false};
}

int32_t StepSense(int32_t sense, int step) {
    int32_t s = sense + step;
    if (s < kSenseLo) s = kSenseLo;
    if (s > kSenseHi) s = kSenseHi;
    return s;
}

namespace {
// Bounded by the field's size, so a name that fills its array without a terminator is still read
// correctly.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
}  // namespace

std::string ControlGroupCaption(const Module& m) {
    if (m.type == kTypePlugIn) return " Current settings for the " + Text(m.plugin_path, sizeof m.plugin_path) + " PlugIn: ";
    return " Current settings for the " + Text(m.name, sizeof m.name) + " module: ";
}

std::string TestButtonCaption(const Module& m) { return "Test " + Text(m.name, sizeof m.name) + " Settings"; }

std::string ResetButtonCaption(const Module& m) { return "Reset " + Text(m.name, sizeof m.name) + " Controls"; }

}  // namespace mandra

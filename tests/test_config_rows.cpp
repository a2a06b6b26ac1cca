// The control page's rules that need no widget: rows, sources, pager, number boxes.
#include <gtest/gtest.h>

#include "config/control_rows.h"
#include "config/dialog_units.h"

namespace mandra {
namespace {

TEST(ConfigRows, RowsAreFifteenUnitsApartTenAPage) {
    // The top is 20 plus 15 for each row within the page: slot 9 gives 20 + 135 = 155, slot 10
    // starts the next page at 20, and slot 31 is row 1 of its page, 35.
    EXPECT_EQ(RowTopDlu(0), 20);
    EXPECT_EQ(RowTopDlu(9), 155);
    EXPECT_EQ(RowTopDlu(10), 20);
    EXPECT_EQ(RowTopDlu(31), 35);
}

TEST(ConfigRows, VisibilityBySource) {
    struct Case {
        int32_t source;
        bool value, range, sense;
    };
    // Source 0 takes one fixed value, source 1 a range without sense, and the tested sources from
    // 2 up a range with sense.
    for (const Case& c : {Case{0, true, false, false}, Case{1, false, true, false}, Case{2, false, true, true},
                          Case{6, false, true, true}, Case{31, false, true, true}}) {
        const RowVisibility v = VisibilityFor(c.source);
        EXPECT_EQ(v.value, c.value) << c.source;
        EXPECT_EQ(v.range, c.range) << c.source;
        EXPECT_EQ(v.sense, c.sense) << c.source;
    }
}

TEST(ConfigRows, SourceListsAndUnknownSources) {
    Control c{};
    c.animatable = 0;
    std::vector<SourceItem> fixed = SourceItemsFor(c);
    ASSERT_EQ(fixed.size(), 2u);
    EXPECT_STREQ(fixed[1].text, "Random");
    c.animatable = 1;
    const std::vector<SourceItem> all = SourceItemsFor(c);
    ASSERT_EQ(all.size(), 32u);
    // List position and source value differ: 22 to 31 are put in at positions 3 to 12, so source 3
    // comes at 13 and source 6 at 16.
    const int32_t order[] = {0, 1, 2, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 3, 4, 5};
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(all[i].value, order[i]) << i;
    EXPECT_STREQ(all[12].text, "Noise (Random Values)");
    EXPECT_EQ(all[16].value, 6);
    EXPECT_EQ(SourceItemIndex(all, 22), 3);
    EXPECT_EQ(SourceItemIndex(fixed, 22), 0);  // not offered: the first item shows
    EXPECT_EQ(SourceItemIndex(all, 99), 0);
}

TEST(ConfigRows, Pager) {
    EXPECT_FALSE(PagerShown(9));
    EXPECT_TRUE(PagerShown(10));
    // The page counts from zero and the second argument is the highest slot: 31 needs four pages.
    EXPECT_EQ(PagerText(0, 10), "Page 1 of 2");
    EXPECT_EQ(PagerText(3, 31), "Page 4 of 4");
    EXPECT_EQ(StepPage(0, -1, 10), 0);
    EXPECT_EQ(StepPage(0, 1, 10), 1);
    EXPECT_EQ(StepPage(1, 1, 10), 1);
}

TEST(ConfigRows, TicksAndSense) {
    // The figures fit the span divided by 24 and rounded up: 319 / 24 gives 14.
    EXPECT_EQ(TickInterval(1, 320), 14);
    EXPECT_EQ(TickInterval(0, 1), 1);
    EXPECT_EQ(TickInterval(-100000, 100000), 8334);
    EXPECT_EQ(StepSense(10, 1), 10);
    EXPECT_EQ(StepSense(1, -1), 1);
    EXPECT_EQ(StepSense(5, 1), 6);
}

TEST(ConfigRows, LeavingANumberBox) {
    struct Case {
        const char* text;
        int32_t field, stored;
        bool changed;
    };
    // The typed number is compared with the field before it is limited to 1..320, so 500 over 320
    // counts as a change although 320 is stored again. Text that is not wholly a number leaves the
    // field's value.
    for (const Case& c : {Case{"500", 4, 320, true}, Case{"500", 320, 320, true}, Case{"320", 320, 320, false},
                          Case{"17", 4, 17, true}, Case{" -3 ", 4, 1, true}, Case{"abc", 4, 4, false},
                          Case{"12x", 4, 4, false}, Case{"", 4, 4, false}, Case{"99999999999", 4, 320, true}}) {
        const BoxOutcome out = LeaveNumberBox(c.text, c.field, 1, 320);
        EXPECT_EQ(out.stored, c.stored) << c.text;
        EXPECT_EQ(out.changed, c.changed) << c.text;
    }
}

TEST(ConfigRows, DialogUnitsFollowTheFont) {
    const DialogBaseUnits small{6, 13}, large{9, 20};
    // A quarter of the base width and an eighth of the base height: 314 * 6 / 4 = 471, and 12 * 13
    // / 8 = 19.5 rounds to 20.
    EXPECT_EQ(DluToPixelsX(small, 314), 471);
    EXPECT_EQ(DluToPixelsY(small, 12), 20);
    EXPECT_GT(DluToPixelsX(large, 314), DluToPixelsX(small, 314));
    const QRect r = DluRect(small, 70, 20, 174, 12);
    EXPECT_EQ(r.left(), 105);
    // The width is the converted right edge less the converted left one, 366 - 105 = 261.
    EXPECT_EQ(r.width(), DluToPixelsX(small, 244) - 105);
}

}  // namespace
}  // namespace mandra

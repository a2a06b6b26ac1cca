// The Effect module drawn over a picture in a real frame surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "effect_rig.h"
#include "modules/effect.h"
#include "modules/sphere_painter.h"
#include "platform/font.h"
#include "platform/raster.h"

using namespace mandra;
using effect_rig::Fill;
using effect_rig::FillBands;
using effect_rig::Rig;
using module_rig::SavePicture;

namespace {

// Each test sets control slots on an offscreen rig, starts the module, paints a known picture into
// the frame surface, runs frames and compares pixels with a copy, a hand-painted surface or a
// count. Controls and their sources go in before Start; the picture and its copy come after Start
// and before the first Frame, because with Duration 0 that frame already changes it. Most effects
// complement palette entries, so the checks reason about 255 - e and about how often a pixel was
// covered. The clock helpers and RedrawDepth are also tested directly, without a rig.
const module_rig::PrivateHome g_private_home;

EffectView ViewOf(Rig& r) { return r.View(InspectEffect); }

// An Effect over a banded picture; Duration 0 applies it on the first drawn frame.
struct EffectRun {
    Rig rig;
    // Row-major copy of the banded picture. Later frames don't refresh it, so the helpers below
    // measure the sum of all applications so far, not the last one.
    std::vector<uint8_t> before;
    EffectRun(int32_t w, int32_t h, std::initializer_list<std::pair<int, int32_t>> controls, int32_t duration = 0)
        : rig(kTypeEffect, w, h) {
        // Duration is set after this loop, so a kSlotDuration entry in the list would be
        // overwritten by the constructor's last argument.
        for (auto [slot, value] : controls) rig.Set(slot, value);
        rig.Set(kSlotDuration, duration);
        // A fixed time keeps a clock drawing the same from run to run.
        rig.ctx.time_of_day = [] { return TimeOfDay{12, 30}; };
        rig.Start();
        // The bands must be painted before the copy is taken; with the two swapped, every band
        // would count as a change.
        FillBands(*rig.surface);
        before = rig.Pixels();
    }
    // No bounds check: x and y must lie inside the surface. The cast makes the product a size_t
    // before x is added.
    uint8_t Before(int32_t x, int32_t y) const { return before[static_cast<size_t>(y) * rig.surface->width() + x]; }
    uint8_t Now(int32_t x, int32_t y) const { return rig.surface->get_pixel(x, y); }
    // The subtraction is done in int, so entry 10 is matched by 245. As 255 is odd, no entry is
    // its own complement: Inverted and Unchanged cannot both hold, and a pixel with some third
    // value satisfies neither.
    bool Inverted(int32_t x, int32_t y) const { return Now(x, y) == 255 - Before(x, y); }
    bool Unchanged(int32_t x, int32_t y) const { return Now(x, y) == Before(x, y); }
    // Counts net differences only. A pixel complemented twice is back at its old value and adds
    // nothing, which the tests with equal strengths rely on.
    int CountChanged() const {
        const std::vector<uint8_t> now = rig.Pixels();
        int n = 0;
        for (size_t i = 0; i < now.size(); ++i) n += now[i] != before[i];
        return n;
    }
};

// Lit pixels grouped into 4-connected blobs.
int CountBlobs(const FrameSurface& s) {
    const int32_t w = s.width(), h = s.height();
    std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
    int blobs = 0;
    std::vector<Point> todo;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (s.get_pixel(x, y) == 0 || seen[static_cast<size_t>(y) * w + x]) continue;
            ++blobs;
            todo.push_back({x, y});
            // Pixels are marked when pushed, not when popped. Otherwise a pixel with several lit
            // neighbours could be pushed once for each of them.
            seen[static_cast<size_t>(y) * w + x] = 1;
            while (!todo.empty()) {
                const Point p = todo.back();
                todo.pop_back();
                const Point next[4] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
                for (const Point& q : next) {
                    // Must come before the two lookups below: at x = 0 the left neighbour would
                    // otherwise index the end of the row above.
                    if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
                    uint8_t& mark = seen[static_cast<size_t>(q.y) * w + q.x];
                    if (mark || s.get_pixel(q.x, q.y) == 0) continue;
                    mark = 1;
                    todo.push_back(q);
                }
            }
        }
    }
    return blobs;
}

// The strengths run from 10 to 500, and the tests below use both ends; 500 is far wider than their
// 64-pixel frames. The numbering jumps from 9 to 30 for the two Draw rows.
TEST(EffectModule, ControlTable) {
    module_rig::ExpectControlTable(kTypeEffect, {
        {0, "Rectangle", 0, 2, 0, 0, -1, kSourceSet, 0, 2},
        {1, "Ellipse", 0, 2, 0, 0, -1, kSourceSet, 0, 2},
        {2, "Redraw", 0, 13, 0, 0, -1, kSourceSet, 0, 13},
        {3, "Blocks", 0, 4, 0, 0, -1, kSourceSet, 0, 4},
        {4, "Time of day", 0, 1, 0, 0, -1, kSourceSet, 0, 1},
        {5, "Checker", 0, 1, 0, 0, -1, kSourceSet, 0, 1},
        {6, "X Strength", 10, 500, 100, 0, -1, kSourceSet, 10, 500},
        {7, "Y Strength", 10, 500, 80, 0, -1, kSourceSet, 10, 500},
        {8, "Duration", 0, 1000, 8, 0, 3, kSourceSet, 0, 1000},
        {9, "Strength", -10, 10, 1, 0, 9, kSourceSet, -10, 10},
        {30, "Draw Start", 0, 100, 0, 0, -1, kSourceSet, 0, 100},
        {31, "Draw Stop", 0, 100, 100, 0, -1, kSourceSet, 0, 100},
    });
}

TEST(EffectModule, NothingSelectedKeepsOnlyItsTimer) {
    EffectRun run(64, 48, {}, 8);
    const Tick first = ViewOf(run.rig).next_time;
    // No frame has run since Start, so the clock still shows the moment the timer was set.
    // Duration is in seconds: 8 gives 8000 ms.
    EXPECT_EQ(first, run.rig.clock.now() + 8000);
    EXPECT_EQ(ViewOf(run.rig).period_ms, 8000);
    while (run.rig.clock.now() < first + 100) run.rig.Frame();
    EXPECT_EQ(run.CountChanged(), 0);
    // Applied (with nothing to apply) and started again from the moment it was applied.
    EXPECT_GT(ViewOf(run.rig).next_time, first + 8000 - 20);
    // An application can only happen on a frame, so it comes a little after its deadline, and the
    // next period counts from there. With first = 9000 the new deadline must be above 16980 and at
    // most 17100.
    EXPECT_LE(ViewOf(run.rig).next_time, first + 8000 + 100);
}

// Applications are counted through their effect: one rectangle complements pixel (1, 1) each time,
// so every flip of that pixel is one application.
TEST(EffectModule, AppliesOncePerPeriodAndOnEveryFrameWithDurationZero) {
    struct Case {
        int32_t duration;
        int frames;
        int want_applications;
    } cases[] = {{0, 7, 7}, {1, 130, 2}, {8, 100, 0}};
    for (const Case& c : cases) {
        EffectRun run(64, 48, {{kEffectSlotRectangle, 1}, {kEffectSlotXStrength, 40}}, c.duration);
        int applications = 0;
        bool inverted = false;
        for (int f = 0; f < c.frames; ++f) {
            run.rig.Frame();
            // The probe lies in the outermost ring, covered once per application. Two applications
            // within one frame would cancel out and be counted as none.
            const bool now = run.Inverted(1, 1);
            applications += now != inverted;
            inverted = now;
        }
        // For Duration 1 the 130 frames have to span two whole periods but not a third; for
        // Duration 8 the 100 frames have to end before the first deadline.
        EXPECT_EQ(applications, c.want_applications) << "duration " << c.duration;
    }
}

// Each further rectangle is inset by X Strength at the sides and Y Strength at top and bottom. A
// pixel ends up inverted when an odd number of rectangles cover it.
TEST(EffectModule, NestedRectanglesInvertEveryOtherRing) {
    struct Probe {
        int32_t x, y;
        bool inverted;
    };
    // Take {2, 20, 10}. The first pass draws the full rectangle and one over x 20..42, y 10..36;
    // the second, with insets 10 and 20, the full one again and one over x 10..52, y 20..26. Point
    // (30, 15) is covered twice and then once, three times in all, so it is inverted. Point (15,
    // 5) lies only in the two full ones and comes back unchanged.
    struct Case {
        int32_t rectangle, xs, ys;
        std::vector<Probe> probes;
        int want_changed;  // -1: not checked
    } cases[] = {
        // One full rectangle: the last column and row stay, as the rectangle is W - 1 by H - 1.
        {1, 32, 10, {{0, 0, true}, {62, 46, true}, {63, 10, false}, {10, 47, false}}, 63 * 47},
        {1, 500, 500, {{31, 23, true}, {63, 47, false}}, 63 * 47},
        // Rings 10 pixels wide: inside the second rectangle twice inverted, inside the third thrice.
        {1, 10, 10, {{5, 5, true}, {15, 15, false}, {25, 25, true}, {42, 26, true}, {43, 26, false}}, -1},
        // The second pass with the strengths exchanged undoes the first when they are equal.
        {2, 10, 10, {{5, 5, false}, {25, 25, false}}, 0},
        {2, 20, 10, {{5, 5, false}, {15, 5, false}, {30, 15, true}, {15, 22, true}}, -1},
    };
    for (const Case& c : cases) {
        EffectRun run(64, 48,
                      {{kEffectSlotRectangle, c.rectangle}, {kEffectSlotXStrength, c.xs}, {kEffectSlotYStrength, c.ys}});
        run.rig.Frame();
        for (const Probe& p : c.probes)
            EXPECT_EQ(run.Inverted(p.x, p.y), p.inverted) << c.rectangle << " " << c.xs << " " << c.ys << " at " << p.x
                                                          << "," << p.y;
        // Zero is a real expectation here, so the "not checked" mark has to be negative. With X
        // Strength 32 a second rectangle would start at 32 and end at 31, so only the full one
        // counts: 63 * 47 = 2961 pixels.
        if (c.want_changed >= 0) { EXPECT_EQ(run.CountChanged(), c.want_changed); }
    }
}

// With two passes the second exchanges the strengths, so 30 and 30 draw the same outlines twice
// and cancel, while 40 and 20 leave a visible change.
TEST(EffectModule, EllipseOutlinesComplementAndLeaveTheDrawingStateAsFound) {
    struct Case {
        int32_t ellipse, xs, ys;
        bool changes;
    } cases[] = {{1, 40, 20, true}, {2, 30, 30, false}, {2, 40, 20, true}, {1, 500, 500, true}};
    for (const Case& c : cases) {
        EffectRun run(320, 200,
                      {{kEffectSlotEllipse, c.ellipse}, {kEffectSlotXStrength, c.xs}, {kEffectSlotYStrength, c.ys}});
        FrameSurface& s = *run.rig.surface;
        // An unusual pen and a solid brush are selected before the frame, so that a module which
        // failed to put them back would show up in the checks at the end of the loop.
        s.select_pen(Pen::Solid(3, Colour::Index(7)));
        s.select_brush(Brush::Solid(Colour::Index(9)));
        run.rig.Frame();
        EXPECT_EQ(run.CountChanged() > 0, c.changes) << c.ellipse << " " << c.xs << " " << c.ys;
        // A pixel may be untouched or complemented, nothing else. ASSERT stops at the first bad
        // pixel instead of reporting up to 64000 of them.
        for (int32_t y = 0; y < s.height(); ++y)
            for (int32_t x = 0; x < s.width(); ++x)
                if (!run.Unchanged(x, y)) { ASSERT_TRUE(run.Inverted(x, y)) << x << "," << y; }
        // Complementing needs a different raster operation. Were it left selected, later pens and
        // brushes would mix with the picture instead of covering it.
        EXPECT_EQ(s.raster().rop2(), Rop2::CopyPen);
        EXPECT_EQ(s.raster().pen().width, 3);
        EXPECT_EQ(s.raster().pen().colour.entry, Colour::Index(7).entry);
        EXPECT_EQ(s.raster().brush().colour.entry, Colour::Index(9).entry);
        EXPECT_FALSE(s.raster().brush().null);
    }
    // The pen is (xs + ys) / 3 wide: the outermost outline covers the frame's left edge that deep.
    EffectRun run(320, 200, {{kEffectSlotEllipse, 1}, {kEffectSlotXStrength, 100}, {kEffectSlotYStrength, 80}});
    run.rig.Frame();
    // Row 99 is at the middle of the 200 rows, where the outermost ellipse touches the left edge.
    // The limit of 160, half the width, ends the walk even if the whole row is inverted.
    int edge = 0;
    while (edge < 160 && run.Inverted(edge, 99)) ++edge;
    // The stroke is centred on the outline, so only half of it falls inside the frame: (100 + 80)
    // / 3 = 60 wide, 30 visible, with one pixel allowed for rounding.
    EXPECT_GE(edge, 60 / 2 - 1);
    EXPECT_LE(edge, 60 / 2 + 1);
}

TEST(EffectModule, RedrawDepth) {
    // Entry 0 is only a filler so that the index equals the control value; the loop starts at 1.
    // Values 1 and 7 both give depth 0, after which the depth climbs by one per value, to 5 and to
    // 6.
    const int32_t want[14] = {0, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6};
    for (int32_t r = 1; r <= 13; ++r) EXPECT_EQ(RedrawDepth(r), want[r]) << r;
}

TEST(EffectModule, RedrawRepeatsTheDeepestQuarterFourToTheDepthTimes) {
    struct Case {
        int32_t redraw, side;
        int want_blobs;
    } cases[] = {{1, 640, 4}, {2, 640, 4}, {7, 640, 4}, {8, 640, 4}, {3, 640, 16}, {9, 640, 16},
                 {5, 640, 256}, {13, 1280, 4096}};
    // Depth 2 gives 4 * 4 = 16 copies and depth 6 gives 4096. Redraw 1 and 7 have depth 0 but
    // still yield 4 blobs, as at depth 1, which is why the shift below uses at least 1.
    for (const Case& c : cases) {
        Rig run(kTypeEffect, c.side, c.side);
        run.Set(kEffectSlotRedraw, c.redraw).Set(kSlotDuration, 0).Start();
        // A small mark in the middle of the deepest quarter of the fold.
        const int32_t deepest = c.side >> (RedrawDepth(c.redraw) < 1 ? 1 : RedrawDepth(c.redraw));
        FrameSurface& s = *run.surface;
        // Without a pen the mark is plain fill. For Redraw 13 the deepest quarter is 1280 >> 6 =
        // 20 pixels wide and the mark's corners are at 8 and 11, away from the edges, so that
        // neighbouring copies stay separate blobs. CountBlobs takes every non-zero pixel as lit,
        // so the rest of the surface has to be 0.
        s.select_pen(Pen::Null());
        s.select_brush(Brush::Solid(Colour::Index(60)));
        s.rectangle(deepest / 2 - 2, deepest / 2 - 2, deepest / 2 + 1, deepest / 2 + 1);
        run.Frame();
        EXPECT_EQ(CountBlobs(s), c.want_blobs) << "Redraw " << c.redraw;
    }
}

// Every second column band is inverted, then every second row band, both starting with the second
// band. Where two such bands cross, the pixel is inverted twice and looks untouched.
TEST(EffectModule, CheckerInvertsAlternateBandsWhereTheyFit) {
    struct Probe {
        int32_t x, y;
        bool inverted;
    };
    // With strengths of 10, (15, 5) lies in an inverted column only and (15, 15) in an inverted
    // column and row, so it is unchanged. At width 100 the column band at 90 fails 90 < 90 and is
    // left out; at width 101 it passes 90 < 91 and covers 90..99, which leaves x = 100 alone.
    struct Case {
        int32_t w, h, xs, ys;
        std::vector<Probe> probes;
    } cases[] = {
        {100, 60, 10, 10, {{5, 5, false}, {15, 5, true}, {5, 15, true}, {15, 15, false}, {25, 35, true}}},
        // Bands are walked while x < W - xs: the 10th column band of a 100-wide frame is not reached.
        {100, 60, 10, 10, {{95, 5, false}, {85, 5, false}, {75, 5, true}}},
        {101, 60, 10, 10, {{95, 5, true}, {100, 5, false}}},
        // X Strength as wide as the frame: no columns, rows still apply.
        {64, 48, 64, 10, {{5, 5, false}, {40, 5, false}, {5, 15, true}, {60, 15, true}}},
        {64, 48, 10, 48, {{15, 5, true}, {15, 40, true}, {5, 40, false}}},
    };
    for (const Case& c : cases) {
        EffectRun run(c.w, c.h, {{kEffectSlotChecker, 1}, {kEffectSlotXStrength, c.xs}, {kEffectSlotYStrength, c.ys}});
        run.rig.Frame();
        for (const Probe& p : c.probes)
            EXPECT_EQ(run.Inverted(p.x, p.y), p.inverted)
                << c.w << "x" << c.h << " " << c.xs << "/" << c.ys << " at " << p.x << "," << p.y;
    }
}

// Each block is a sprite of Sphere's painter, centred at a random point, whose colours run on
// from the colour found there: later blocks pick up the colours of earlier ones.
TEST(EffectModule, BlocksAreSpritesInTheColoursFoundUnderThem) {
    // The count goes in as X Strength and the size as Y Strength. Sizes 499 and 500 exceed the 320
    // x 200 surface, so those sprites are cut off at its edges.
    struct Case {
        int32_t blocks, count, size;
    } cases[] = {{1, 10, 40}, {2, 30, 21}, {3, 10, 60}, {4, 500, 10}, {1, 10, 500}, {4, 12, 499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Blocks " << c.blocks << " x " << c.count << " size " << c.size);
        Rig run(kTypeEffect, 320, 200);
        run.Set(kEffectSlotBlocks, c.blocks).Set(kEffectSlotXStrength, c.count).Set(kEffectSlotYStrength, c.size);
        run.Set(kSlotDuration, 0).Start();
        // Every animated index its own grey, so that reading a pixel back gives its index.
        FrameSurface expected(320, 200);
        // Both surfaces get the same palette and the same bands; any difference at the start would
        // be carried on by the colours the blocks pick up.
        for (FrameSurface* s : {run.surface.get(), &expected}) {
            // Repeating one byte in all three channels gives a grey: n = 5 becomes 0x0F0F0F.
            for (int n = 0; n < kAnimatedIndexCount; ++n) s->colours()[kFirstAnimatedEntry + n] = 0x010101u * (n + 10);
            FillBands(*s);
        }
        // The same blocks painted by hand from the same random numbers.
        Random random;
        // Taken after Start and right before the frame, so that both sides begin at the same point
        // of the random sequence. A random number drawn in between would shift all the blocks.
        random.seed(run.ctx.random.state.load());
        for (int i = 0; i < c.count; ++i) {
            // x is drawn before y, one pair per block. The divisors are one less than the width
            // and height, so centres reach at most (318, 198).
            const int32_t x = random.next() % 319;
            const int32_t y = random.next() % 199;
            // The colour is read from the surface being painted, after the earlier blocks and
            // before this one. Blocks counts its styles from 1 and the painter from 0.
            PaintSphereSprite(expected, x, y, c.size, expected.read_index(x, y), c.blocks - 1);
        }
        run.Frame();
        std::vector<uint8_t> want(expected.entries(), expected.entries() + 320 * 200);
        EXPECT_EQ(run.Pixels(), want);
        // Two blank surfaces would also compare equal; this makes sure something is there.
        EXPECT_NE(run.Pixels(), std::vector<uint8_t>(320 * 200, 0));
    }
}

// Midnight stays hour 0 instead of becoming 12, noon is 12 PM, and from 13 on 12 is subtracted.
// Minutes take two digits, hours as many as they need.
TEST(EffectModule, ClockText) {
    struct Case {
        TimeOfDay t;
        const char* want;
    } cases[] = {{{0, 5}, "0:05 AM"}, {{12, 30}, "12:30 PM"}, {{13, 7}, "1:07 PM"},
                 {{11, 59}, "11:59 AM"}, {{23, 0}, "11:00 PM"}, {{0, 0}, "0:00 AM"}};
    for (const Case& c : cases) EXPECT_EQ(ClockText(c.t), c.want);
}

// Yields null when the face cannot be opened, which the clock tests use to skip themselves.
std::unique_ptr<Font> ClockFontAt(int32_t points) { return Font::Open(kEffectClockFace, ClockFontHeight(points)); }

TEST(EffectModule, ClockSizeIsTheLargestStepThatFits) {
    if (!ClockFontAt(1)) GTEST_SKIP() << "no font for " << kEffectClockFace;
    // Heights are negative and 4/3 of the points, cut to a whole number: 1 gives 1, 21 gives 28,
    // 381 gives 508.
    EXPECT_EQ(ClockFontHeight(1), -1);
    EXPECT_EQ(ClockFontHeight(21), -28);
    EXPECT_EQ(ClockFontHeight(381), -508);
    const std::string text = "12:30 PM";
    for (int32_t width : {64, 320, 1920}) {
        const int32_t points = ClockPoints(text, width);
        ASSERT_GE(points, 1);
        // Below 400 the largest possible step is 381, so points + 20 is still a step and the
        // comparison below can show that the next one would not fit.
        ASSERT_LT(points, 400);
        // Sizes go 1, 21, 41 and so on up to 401.
        EXPECT_EQ((points - 1) % 20, 0);
        EXPECT_LE(ClockFontAt(points)->text_extent(text).width, width) << width;
        EXPECT_GT(ClockFontAt(points + 20)->text_extent(text).width, width) << width;
    }
    EXPECT_EQ(ClockPoints(text, 100000), 401);  // none too wide
    EXPECT_EQ(ClockPoints(text, 2), 1);         // even the smallest too wide: the smallest
}

TEST(EffectModule, ClockInvertsGlyphInteriorsAndOutlinesThemInTheMiddle) {
    if (!ClockFontAt(1)) GTEST_SKIP() << "no font for " << kEffectClockFace;
    struct Case {
        int32_t w, h;
        TimeOfDay t;
    } cases[] = {{1920, 1080, {12, 30}}, {320, 200, {0, 5}}, {320, 200, {13, 7}}};
    for (const Case& c : cases) {
        Rig run(kTypeEffect, c.w, c.h);
        // The lambda refers to the loop's case, which outlives the rig made in the same round.
        run.ctx.time_of_day = [&] { return c.t; };
        run.Set(kEffectSlotTimeOfDay, 1).Set(kSlotDuration, 0).Start();
        run.Rainbow();
        // One flat entry everywhere means that any other value after the frame was drawn by the
        // clock.
        Fill(*run.surface, Colour::Index(100).entry);
        run.Frame();
        const std::string text = ClockText(c.t);
        const TextSize size = ClockFontAt(ClockPoints(text, c.w))->text_extent(text);
        // Recomputes the centred text box from the public helpers, each half rounded down
        // separately.
        const int32_t x0 = c.w / 2 - size.width / 2, y0 = c.h / 2 - size.height / 2;
        int inverted = 0, outline = 0;
        for (int32_t y = 0; y < c.h; ++y) {
            for (int32_t x = 0; x < c.w; ++x) {
                const uint8_t e = run.surface->get_pixel(x, y);
                if (e == Colour::Index(100).entry) continue;
                // One pixel of margin on each side, because the outline runs around the glyphs and
                // may step just outside the text box.
                const bool in_box = x >= x0 - 1 && x <= x0 + size.width && y >= y0 - 1 && y <= y0 + size.height;
                ASSERT_TRUE(in_box) << x << "," << y;
                inverted += e == 255 - Colour::Index(100).entry;
                outline += e == kEntryBlack;
            }
        }
        // A big text: most of it glyph interior, the outlines around it.
        EXPECT_GT(size.width, c.w * 3 / 5) << text;
        // These are loose lower bounds, since the exact number of interior and outline pixels
        // depends on the font.
        EXPECT_GT(inverted, size.width * size.height / 20) << text;
        EXPECT_GT(outline, size.width / 2) << text;
        // Hour and minute are joined without padding, so 0:05 ends in "05" and 13:07 in "137".
        SavePicture(*run.surface, "effect_clock_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_" +
                                      std::to_string(c.t.hour) + std::to_string(c.t.minute));
    }
}

TEST(EffectModule, RandomControlsAreDrawnAgainForEveryApplication) {
    Rig run(kTypeEffect, 64, 48);
    run.Set(kSlotDuration, 0);
    // Changed on the control itself, before Start. With Duration 0 every frame is an application
    // and has to draw a new value.
    run.m->controls[kEffectSlotXStrength].source = kSourceRandom;
    run.Start();
    std::vector<int32_t> seen;
    for (int f = 0; f < 20; ++f) {
        run.Frame();
        seen.push_back(ViewOf(run).xs);
    }
    // unique drops only neighbouring duplicates, so the values are sorted first. More than 10
    // different ones out of 20 leaves room for chance repeats.
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 10);
}

// Pictures to look at: every effect over the same banded picture, and all of them together.
TEST(EffectModule, Pictures) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int32_t>> controls;
    } cases[] = {
        {"rectangle2", {{kEffectSlotRectangle, 2}, {kEffectSlotXStrength, 60}, {kEffectSlotYStrength, 30}}},
        {"ellipse2", {{kEffectSlotEllipse, 2}, {kEffectSlotXStrength, 50}, {kEffectSlotYStrength, 25}}},
        {"redraw4", {{kEffectSlotRedraw, 4}}},
        {"checker", {{kEffectSlotChecker, 1}, {kEffectSlotXStrength, 40}, {kEffectSlotYStrength, 40}}},
        {"clock", {{kEffectSlotTimeOfDay, 1}}},
        {"blocks_discs", {{kEffectSlotBlocks, 1}, {kEffectSlotXStrength, 40}, {kEffectSlotYStrength, 60}}},
        {"blocks_squares", {{kEffectSlotBlocks, 2}, {kEffectSlotXStrength, 40}, {kEffectSlotYStrength, 60}}},
        {"blocks_stripes", {{kEffectSlotBlocks, 3}, {kEffectSlotXStrength, 30}, {kEffectSlotYStrength, 80}}},
        {"blocks_rows", {{kEffectSlotBlocks, 4}, {kEffectSlotXStrength, 30}, {kEffectSlotYStrength, 80}}},
        {"everything",
         {{kEffectSlotRectangle, 1}, {kEffectSlotEllipse, 1}, {kEffectSlotRedraw, 3}, {kEffectSlotChecker, 1},
          {kEffectSlotTimeOfDay, 1}, {kEffectSlotXStrength, 50}, {kEffectSlotYStrength, 40}}},
    };
    // Nothing is asserted about these pixels; a case fails only if drawing itself does.
    for (const Case& c : cases) {
        Rig run(kTypeEffect, 640, 400);
        run.ctx.time_of_day = [] { return TimeOfDay{10, 8}; };
        for (auto [slot, value] : c.controls) run.Set(slot, value);
        run.Set(kSlotDuration, 0).Start();
        run.Rainbow();
        // Something for the effect to work on: a few bright shapes over the bands.
        FillBands(*run.surface);
        FrameSurface& s = *run.surface;
        s.select_pen(Pen::Solid(9, Colour::Index(200)));
        s.select_brush(Brush::Solid(Colour::Index(40)));
        s.ellipse(60, 50, 260, 210);
        s.rectangle(120, 120, 200, 180);
        // Takes the 9-pixel pen off again before the frame; the solid brush stays selected.
        s.select_pen(Pen::StockBlack());
        run.Frame();
        SavePicture(s, std::string("effect_") + c.name);
    }
}


// 200 frames at three sizes with the controls at their limits, all Random, or damaged. Upper limits
// with Duration 0 apply the heaviest work on every frame, and damaged values (a Duration held to 0
// half the time) nearly so: at full size fewer frames run there.
class EffectRobustness : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EffectRobustness, SurvivesLimitsRandomAndDamage) {
    // The Lower in each row is only a placeholder, replaced by the test's second parameter.
    const effect_rig::RobustnessCase sizes[] = {
        {1920, 1080, module_rig::Setting::Lower, 200}, {64, 48, module_rig::Setting::Lower, 200},
        {7, 5, module_rig::Setting::Lower, 200},
    };
    const module_rig::Setting settings[] = {module_rig::Setting::Lower, module_rig::Setting::Upper,
                                            module_rig::Setting::UpperEveryFrame, module_rig::Setting::Random,
                                            module_rig::Setting::Absurd};
    const auto [size, setting] = GetParam();
    effect_rig::RobustnessCase c = sizes[size];
    c.setting = settings[setting];
    // The cuts apply to the 1920-wide frame alone; the small sizes run all 200 frames with every
    // setting.
    if (c.w == 1920 && c.setting == module_rig::Setting::Absurd) c.frames = 40;
    if (c.w == 1920 && c.setting == module_rig::Setting::UpperEveryFrame) c.frames = 2;
    // Settings run from 0 to 4, so each pair gives its own number: size 2 with setting 3 gives 13.
    effect_rig::RunRobustness(kTypeEffect, c, size * 5 + setting);
}

// The ranges index the two arrays in the test without a check, so they have to match their
// lengths, 3 and 5. Together they make 15 runs.
INSTANTIATE_TEST_SUITE_P(SizesAndSettings, EffectRobustness,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 5)));

}  // namespace

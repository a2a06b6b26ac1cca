// The information overlay: its rules on a virtual clock, the box geometry and frames against
// hand-computed values, and the presenter laying the boxes over the picture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixed_engine.h"
#include "host/overlay.h"
#include "host/overlay_paint.h"
#include "host/overlay_rules.h"
#include "host/presenter.h"
#include "platform/font.h"
#include "platform/png_writer.h"

namespace mandra {
namespace {

// The rules and the box check on one virtual clock; text is measured 10 pixels a character,
// 13 a line, so sizes are easy to compute by hand.
struct OverlayRig {
    OverlayBoxes boxes = NewOverlayBoxes(kBoxStyleTextured);
    OverlayFacts facts;
    OverlaySwitchState switches;
    Rect area{0, 0, 800, 600};
    Tick now = 1000;
    // True only for the first frame() of a rig, which clears it after passing it on.
    bool restart = true;

    // The widest line gives the width and the number of lines the height: "ab\nc" measures 20 by
    // 26. An empty text is 0 wide but still one line, 13 high.
    static void Measure(const std::string& text, int32_t* w, int32_t* h) {
        int32_t lines = 1, longest = 0, run = 0;
        for (char c : text) {
            if (c == '\n') {
                ++lines;
                run = 0;
            } else {
                longest = std::max(longest, ++run);
            }
        }
        *w = longest * 10;
        *h = lines * 13;
    }
    // One frame's updates, then the box checks (as the window thread runs them).
    void frame() {
        // The update works on the boxes' texts and times; the checks then place, show or hide
        // them. Both see the same now, so a box set by the update is visible when frame() returns.
        UpdateOverlay(boxes, facts, switches, now, restart);
        restart = false;
        check();
    }
    void check() {
        for (InfoBox* b : {&boxes.title, &boxes.track, &boxes.rate}) CheckBox(*b, now, area, Measure);
    }
    // Moves the clock and runs the checks, but no update. Tests call frame() afterwards when the
    // facts or switches should be looked at again.
    void advance(Tick ms) {
        now += ms;
        check();
    }
};

TEST(OverlayTitle, ShowNameFiveThenTPressedTwice) {
    OverlayRig rig;
    rig.facts.display_name = "Waves";
    rig.facts.show_name = 5;
    rig.frame();
    ASSERT_TRUE(rig.boxes.title.shown);
    EXPECT_EQ(rig.boxes.title.text, "Waves");
    // Top centre: (800 / 2 - w / 2, 0) with w = 5 * 10 + 48.
    EXPECT_EQ(rig.boxes.title.placed.left, 400 - 98 / 2);
    EXPECT_EQ(rig.boxes.title.placed.top, 0);
    EXPECT_EQ(rig.boxes.title.placed.right - rig.boxes.title.placed.left, 98);
    EXPECT_EQ(rig.boxes.title.placed.bottom, 13 + 24);
    // Shown at 1000 with 5 seconds to go, so the hide time is 6000. The box goes only once the
    // clock is past it: still there at 6000, gone at 6001.
    rig.advance(5000);  // exactly the hide time: still shown
    rig.frame();
    EXPECT_TRUE(rig.boxes.title.shown);
    rig.advance(1);
    rig.frame();
    EXPECT_FALSE(rig.boxes.title.shown);

    // The rig holds the switch's state, not the key press, so one press is true and the next is
    // false.
    rig.switches.title = true;  // T
    rig.frame();
    EXPECT_TRUE(rig.boxes.title.shown);
    EXPECT_EQ(rig.boxes.title.hide_time, kShowPermanently);
    rig.advance(600000);
    rig.frame();
    EXPECT_TRUE(rig.boxes.title.shown);

    rig.switches.title = false;  // T again: gone at once
    rig.frame();
    EXPECT_FALSE(rig.boxes.title.shown);
}

TEST(OverlayTitle, NewNameReplacesTheOldAndShowNameZeroShowsNothing) {
    OverlayRig rig;
    rig.facts.display_name = "Waves";
    rig.facts.show_name = 0;
    for (int i = 0; i < 5; ++i) rig.frame();
    EXPECT_FALSE(rig.boxes.title.shown);
    rig.switches.title = true;  // T shows it even with "ShowName" 0
    rig.frame();
    EXPECT_TRUE(rig.boxes.title.shown);

    // A fresh rig, because the first one has its title switched on for good, and the timed case
    // needs the switch off.
    OverlayRig next;
    next.facts.show_name = 2;
    next.facts.display_name = "One";
    next.frame();
    next.advance(500);
    next.facts.display_name = "Another";
    next.frame();
    EXPECT_TRUE(next.boxes.title.shown);
    EXPECT_EQ(next.boxes.title.text, "Another");
    // The new name gets its full time from its own start: 1500 + 2000 = 3500, not the 3000 that
    // was set for the first name.
    EXPECT_EQ(next.boxes.title.hide_time, next.now + 2000);
}

TEST(OverlayTitle, TitleWiderThanTheScreenIsAsWideAsTheArea) {
    OverlayRig rig;
    // 2000 + 48 = 2048 would be wider than the area, so the width is cut to 800 and the centred
    // left edge becomes 400 - 400 = 0.
    rig.facts.display_name = std::string(200, 'x');  // 2000 pixels of text
    rig.facts.show_name = 5;
    rig.frame();
    EXPECT_EQ(rig.boxes.title.placed.left, 0);
    EXPECT_EQ(rig.boxes.title.placed.right, 800);
}

TEST(OverlayTrack, NewTrackShowsFor4146MsAndOneTextIsOneLine) {
    OverlayRig rig;
    rig.facts.show_info = 1;
    rig.facts.sound_arriving = true;
    rig.facts.track_change = 7;
    rig.facts.track_a = "Only A";
    rig.frame();
    ASSERT_TRUE(rig.boxes.track.shown);
    EXPECT_EQ(rig.boxes.track.text, "Only A");
    EXPECT_EQ(rig.boxes.track.placed.bottom, 600);
    EXPECT_EQ(rig.boxes.track.placed.top, 600 - (13 + 24));  // one line
    // The end is inclusive as for the title: shown at 1000, the box is still there at 5146 and
    // gone at 5147.
    rig.advance(4146);
    rig.frame();
    EXPECT_TRUE(rig.boxes.track.shown);
    rig.advance(1);
    rig.frame();
    EXPECT_FALSE(rig.boxes.track.shown);
    // track_change still holds 7. The box answers to a change of that number, so later frames with
    // the same one must not show it again.
    rig.advance(10000);  // the same track does not come back
    rig.frame();
    EXPECT_FALSE(rig.boxes.track.shown);
}

TEST(OverlayTrack, TextsJoinByLinesAndNothingWithoutSound) {
    struct Case {
        const char *a, *b, *c, *text;
    };
    // Empty parts are left out together with their line break, so no blank line appears: "T", ""
    // and "C" give "T\nC". Three empty parts give an empty text.
    for (const Case& k : {Case{"T", "B", "C", "T\nB\nC"}, Case{"", "B", "C", "B\nC"}, Case{"T", "", "C", "T\nC"},
                          Case{"", "", "", ""}}) {
        EXPECT_EQ(TrackInfoText(k.a, k.b, k.c), k.text);
    }
    OverlayRig rig;
    rig.facts.show_info = 1;
    rig.facts.track_change = 1;
    rig.facts.track_a = "Song";
    rig.frame();
    EXPECT_FALSE(rig.boxes.track.shown);  // no sound is arriving
    // track_change has stayed 1 all along. The frame without sound must not have used the change
    // up, or the box would not appear now.
    rig.facts.sound_arriving = true;
    rig.frame();
    EXPECT_TRUE(rig.boxes.track.shown);
}

TEST(OverlayTrack, IShowsPermanentlyAndTakesItAwayAgain) {
    OverlayRig rig;
    rig.facts.show_info = 1;
    rig.facts.sound_arriving = true;
    rig.facts.track_change = 3;
    rig.facts.track_a = "Song";
    // The switch is on in the very frame that brings a new track, and it wins: the box gets no
    // 4146 ms limit.
    rig.switches.track_info = true;
    rig.frame();
    EXPECT_EQ(rig.boxes.track.hide_time, kShowPermanently);
    rig.advance(60000);
    rig.frame();
    EXPECT_TRUE(rig.boxes.track.shown);
    // Taking the switch back hides the box at once, although show_info is still 1 and the track
    // has not changed.
    rig.switches.track_info = false;
    rig.frame();
    EXPECT_FALSE(rig.boxes.track.shown);
}

TEST(OverlayFrameRate, ChangesOnlyWithTheIntegerRate) {
    OverlayRig rig;
    rig.switches.frame_rate = true;
    rig.facts.fps = 59;
    rig.frame();
    ASSERT_TRUE(rig.boxes.rate.shown);
    EXPECT_EQ(rig.boxes.rate.text, "59 frames/second");
    // 16 characters make 160 pixels, with the 48 extra 208, so the left edge is expected at 800 -
    // 208 = 592.
    const std::string text = "59 frames/second";
    // Top right: (800 - w, 0).
    EXPECT_EQ(rig.boxes.rate.placed.left, 800 - (static_cast<int32_t>(text.size()) * 10 + 48));
    EXPECT_EQ(rig.boxes.rate.placed.top, 0);
    for (int i = 0; i < 3; ++i) {
        rig.advance(100);
        // Calls UpdateOverlay directly and not frame(), so needs_update is read before a check can
        // act on it.
        UpdateOverlay(rig.boxes, rig.facts, rig.switches, rig.now, false);
        EXPECT_FALSE(rig.boxes.rate.needs_update);  // same rate: no new text
    }
    rig.facts.fps = 60;
    rig.frame();
    EXPECT_EQ(rig.boxes.rate.text, "60 frames/second");
    // An hour passes without any hide time: only the switch takes this box away.
    rig.advance(3600000);
    EXPECT_TRUE(rig.boxes.rate.shown);
    rig.switches.frame_rate = false;
    rig.frame();
    EXPECT_FALSE(rig.boxes.rate.shown);
    EXPECT_EQ(rig.boxes.last_rate, 0u);
}

TEST(OverlayGeometry, SevenPositionsAndTheFontHeight) {
    // An area that does not begin at 0, 0 shows that the places are relative to it. It is 800 by
    // 600, so right-hand boxes start at 810 - 101 = 709 and bottom ones at 620 - 51 = 569.
    const Rect area{10, 20, 810, 620};
    struct Case {
        BoxPosition position;
        int32_t x, y;
    };
    for (const Case& c : {Case{BoxPosition::TopLeft, 10, 20}, Case{BoxPosition::BottomLeft, 10, 569},
                          Case{BoxPosition::TopCentre, 360, 20}, Case{BoxPosition::Centre, 360, 295},
                          Case{BoxPosition::BottomCentre, 360, 569}, Case{BoxPosition::TopRight, 709, 20},
                          Case{BoxPosition::BottomRight, 709, 569}}) {
        // Odd sizes pin the rounding: the halves are cut separately, 10 + 800 / 2 - 101 / 2 = 360.
        // Halving the difference instead, (800 - 101) / 2 = 349, would give 359. Likewise y is 20
        // + 300 - 25 = 295.
        const Rect r = PlaceBox(c.position, area, 101, 51);
        EXPECT_EQ(r.left, c.x) << static_cast<int>(c.position);
        EXPECT_EQ(r.top, c.y) << static_cast<int>(c.position);
        EXPECT_EQ(r.right - r.left, 101);
        EXPECT_EQ(r.bottom - r.top, 51);
    }
    int32_t w = 0, h = 0;
    // The frame adds 48 to the width and 24 to the height, and the area is the upper limit: 1048
    // by 724 becomes 800 by 600 below.
    BoxSize(100, 26, area, &w, &h);
    EXPECT_EQ(w, 148);
    EXPECT_EQ(h, 50);
    BoxSize(1000, 700, area, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The values fit ten points at the given resolution with the fraction dropped: 10 * 120 / 72 =
    // 16.67 gives 16. The minus sign makes Font::Open take the number as the height of the
    // characters, not of the cell.
    EXPECT_EQ(OverlayFontHeight(96), -13);
    EXPECT_EQ(OverlayFontHeight(0), -13);  // unknown: 96
    EXPECT_EQ(OverlayFontHeight(120), -16);
    EXPECT_EQ(OverlayFontHeight(72), -10);
    EXPECT_EQ(BoxStyleForDepth(8), kBoxStylePlain);
    EXPECT_EQ(BoxStyleForDepth(16), kBoxStyleTextured);
    EXPECT_EQ(BoxStyleForDepth(24), kBoxStyleTextured);
}

TEST(OverlayBevel, ShadeRampAndTexturedFrame) {
    // min(255, truncate(sin(d * 3.145 / 12) * 255)) worked out by hand for d = 0..11.
    const int32_t want[kBevelWidth] = {0, 66, 127, 180, 220, 246, 254, 246, 220, 179, 126, 65};
    // Truncation keeps the peak at 254: d = 6 comes to just under 255. The ramp is not quite
    // symmetric because 3.145 is a little more than pi: d = 1 gives 66, d = 11 gives 65.
    for (int32_t d = 0; d < kBevelWidth; ++d) EXPECT_EQ(BevelShade(d), want[d]) << d;

    const int32_t w = 40, h = 30;
    uint32_t text = 0;
    const BoxPicture p = PaintTexturedFrame(w, h, &text);
    const std::vector<uint32_t>& tex = MessageTexture();
    auto at = [&](int32_t x, int32_t y) { return p.pixels[static_cast<size_t>(y) * w + x]; };
    // The expected pixel: the texture repeats from the box's top left corner, and each channel is
    // scaled with whole numbers, so 200 at shade 66 gives 200 * 66 / 255 = 51.
    auto shaded = [&](int32_t x, int32_t y, int32_t shade) {
        const uint32_t c = tex[static_cast<size_t>(y % kTextureSide) * kTextureSide + x % kTextureSide];
        return ((c >> 16 & 255) * shade / 255) << 16 | ((c >> 8 & 255) * shade / 255) << 8 | ((c & 255) * shade / 255);
    };
    EXPECT_EQ(at(0, 0), 0u);                          // d = 0
    // The shade follows from the distance to the nearest edge. Here the distances are 6, 33, 15
    // and 14, so d is 6; from 12 on a pixel belongs to the black middle.
    EXPECT_EQ(at(6, 15), shaded(6, 15, 254));         // d = 6, the peak
    EXPECT_EQ(at(20, 1), shaded(20, 1, 66));          // one row from the top
    EXPECT_EQ(at(w - 2, 20), shaded(w - 2, 20, 66));  // one column from the right
    EXPECT_EQ(at(11, 11), shaded(11, 11, 65));        // the bevel's last ring
    EXPECT_EQ(at(12, 12), 0u);                        // inside: black
    EXPECT_EQ(at(20, 15), 0u);
    // Text colour: per channel the bevel's sum over all 1200 pixels, halfway to 255.
    uint64_t sum[3] = {0, 0, 0};
    for (uint32_t c : p.pixels) {
        sum[0] += c >> 16 & 255;
        sum[1] += c >> 8 & 255;
        sum[2] += c & 255;
    }
    // The mean is taken over the black middle too, 16 * 6 = 96 of the 1200 pixels, which pulls it
    // down a little.
    const uint32_t n = w * h;
    // Two whole-number divisions, in this order: first the mean, then halfway to 255. A mean of 60
    // gives (60 + 255) / 2 = 157.
    EXPECT_EQ(text, static_cast<uint32_t>((sum[0] / n + 255) / 2 << 16 | (sum[1] / n + 255) / 2 << 8 |
                                          (sum[2] / n + 255) / 2));
    EXPECT_GT(text & 255, 128u);  // light text on the black middle
}

TEST(OverlayPlainFrame, RaisedEdgeSunkenEdgeAndBlackText) {
    // Starts at 1 so that the black, 0, expected below proves the call wrote it.
    uint32_t text = 1;
    const BoxPicture p = PaintPlainFrame(30, 20, &text);
    auto at = [&](int32_t x, int32_t y) { return p.pixels[static_cast<size_t>(y) * 30 + x]; };
    EXPECT_EQ(text, 0x000000u);
    EXPECT_EQ(at(0, 5), 0xDFDFDFu);   // outer top-left: light
    EXPECT_EQ(at(29, 5), 0x000000u);  // outer bottom-right: dark shadow
    EXPECT_EQ(at(1, 5), 0xFFFFFFu);   // inner: highlight
    EXPECT_EQ(at(28, 5), 0x808080u);  //        shadow
    EXPECT_EQ(at(2, 5), 0xC0C0C0u);   // filled middle
    EXPECT_EQ(at(4, 10), 0x808080u);  // sunken edge 4 inside: shadow, then dark shadow
    EXPECT_EQ(at(5, 10), 0x000000u);
    // The right side mirrors the left: columns 25 and 24 are 4 and 5 in from the last column, 29.
    // Row 10 is half way down, clear of the corners, where two edges meet.
    EXPECT_EQ(at(25, 10), 0xFFFFFFu);
    EXPECT_EQ(at(24, 10), 0xDFDFDFu);
    EXPECT_EQ(at(15, 10), 0xC0C0C0u);
}

TEST(OverlayPaint, TextIsDrawnCentredInTheBox) {
    std::unique_ptr<Font> font = Font::Open("Arial", OverlayFontHeight(96));
    ASSERT_NE(font, nullptr);
    int32_t tw = 0, th = 0;
    MeasureBoxText(*font, "Waves\nsecond line", &tw, &th);
    EXPECT_EQ(th, 2 * font->height());
    EXPECT_EQ(tw, font->text_extent("second line").width);
    // Exactly the text plus the frame's extra, as BoxSize would give it in a large enough area.
    // The left edge of 100 shows that the picture carries its place on the screen.
    const Rect placed{100, 0, 100 + tw + kBoxExtraWidth, th + kBoxExtraHeight};
    uint32_t colour = 0;
    // Only the colour is wanted here; the picture is dropped. It depends on the frame's size, so
    // the size must be that of the box painted next.
    PaintTexturedFrame(placed.right - placed.left, placed.bottom - placed.top, &colour);
    const BoxPicture p = PaintBox(*font, kBoxStyleTextured, "Waves\nsecond line", placed);
    EXPECT_EQ(p.x, 100);
    // The limits start the wrong way round, so the first matching pixel sets all four. If none
    // matches, left stays above right and the ASSERT below fails.
    int32_t left = p.width, right = 0, top = p.height, bottom = 0;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            if (p.pixels[static_cast<size_t>(y) * p.width + x] != colour) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_LT(left, right);
    EXPECT_GE(left, kBevelWidth);  // within the black middle
    EXPECT_LT(right, p.width - kBevelWidth);
    // The letters' ink does not fill the measured cell evenly, so the middle may be off by a few
    // pixels.
    EXPECT_NEAR((left + right) / 2, p.width / 2, 3);
    EXPECT_NEAR((top + bottom) / 2, p.height / 2, 4);
}

// Both styles with two lines of text, kept as pictures for a look when MANDRA_SCREENSHOT_DIR is set.
TEST(OverlayPaint, BothStylesAsPictures) {
    std::unique_ptr<Font> font = Font::Open("Arial", OverlayFontHeight(96));
    ASSERT_NE(font, nullptr);
    const std::string text = "Cloud Harbour\nThe Test Tones";
    int32_t tw = 0, th = 0;
    MeasureBoxText(*font, text, &tw, &th);
    const Rect placed{0, 0, tw + kBoxExtraWidth, th + kBoxExtraHeight};
    for (int32_t style : {kBoxStyleTextured, kBoxStylePlain}) {
        const BoxPicture p = PaintBox(*font, style, text, placed);
        std::vector<uint8_t> rgb;
        size_t black_inside = 0;  // the plain frame's black text, inside both edges
        for (int32_t y = 0; y < p.height; ++y) {
            for (int32_t x = 0; x < p.width; ++x) {
                const uint32_t c = p.pixels[static_cast<size_t>(y) * p.width + x];
                rgb.insert(rgb.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
                // Leaves out 7 pixels on each side. The plain frame's edges, which contain black
                // of their own, reach 6 pixels in, so what is counted is text.
                const bool inside = x > 6 && y > 6 && x < p.width - 7 && y < p.height - 7;
                black_inside += inside && c == 0 ? 1 : 0;
            }
        }
        // Checked for the plain style only: the textured frame has a black middle, which would be
        // counted as text.
        if (style == kBoxStylePlain) EXPECT_GT(black_inside, 100u);
        if (const char* keep = std::getenv("MANDRA_SCREENSHOT_DIR")) {
            WriteRgbPixelsPng(std::string(keep) + "/box-style-" + std::to_string(style) + ".png", rgb.data(), p.width,
                              p.height);
        }
    }
}

TEST(OverlayComposite, RowsTakeTheBoxPixelsOnlyWithinTheirColumns) {
    BoxPicture b;
    b.x = 2;
    b.y = 1;
    b.width = 3;
    b.height = 2;
    b.pixels = {1, 2, 3, 4, 5, 6};
    const std::vector<BoxPicture> boxes{b};
    std::vector<uint32_t> row(8, 9);
    CompositeBoxRow(boxes, 0, 0, 8, row.data());
    EXPECT_EQ(row, std::vector<uint32_t>(8, 9));  // above the box
    // Row 2 is the box's second row, so 4, 5 and 6 belong in columns 2, 3 and 4. Conversion starts
    // at column 3, which leaves column 2 at 9 and takes 5 and 6.
    CompositeBoxRow(boxes, 2, 3, 8, row.data());  // only columns 3.. were converted
    EXPECT_EQ(row, (std::vector<uint32_t>{9, 9, 9, 5, 6, 9, 9, 9}));
}

// The overlay object across its two threads' calls: a box shown by an update appears among the
// pictures at the next check, and a hidden one leaves them.
TEST(OverlayObject, UpdatesBecomePicturesAtTheCheck) {
    Overlay overlay;
    overlay.set_up(Rect{0, 0, 640, 480}, 24, 96);
    overlay.toggle_frame_rate();
    OverlayFacts f;
    f.fps = 42;
    overlay.update(f, 1000, true);
    EXPECT_TRUE(overlay.check_due(1000));
    // The version has to differ after a check that changed the pictures; set_boxes takes such a
    // number to tell a presenter that its boxes are new.
    const uint32_t before = overlay.version();
    EXPECT_TRUE(overlay.check(1000));
    EXPECT_NE(overlay.version(), before);
    ASSERT_EQ(overlay.pictures().size(), 1u);
    EXPECT_EQ(overlay.pictures()[0].x + overlay.pictures()[0].width, 640);  // top right
    // With nothing new to show, the next check falls due 100 ms after the last: not yet at 1050,
    // but at 1100.
    EXPECT_FALSE(overlay.check_due(1050));
    EXPECT_TRUE(overlay.check_due(1100));
    overlay.toggle_frame_rate();
    overlay.update(f, 1200, false);
    EXPECT_TRUE(overlay.check(1200));
    EXPECT_TRUE(overlay.pictures().empty());
}

// A 16 x 8 frame of entry 3, coloured 0x102030, that does not change.
void MakeStill(FixedEngine& engine) {
    // The two counters are how the presenter learns of a change. They are set once and then stay,
    // so whatever is drawn later comes from the boxes alone.
    engine.entries.assign(engine.entries.size(), 3);
    engine.colours[3] = 0x102030;
    engine.raster = engine.colour = 1;
}

uint32_t ShownAt(SDL_Window* window, int32_t x, int32_t y) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    // pitch is in bytes and may be more than the visible row needs. Dividing by 4 takes for
    // granted that a pixel has 32 bits; SDL_GetRGB then sorts out the order of the channels.
    const uint32_t pixel = static_cast<const uint32_t*>(s->pixels)[y * s->pitch / 4 + x];
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, s->format, &r, &g, &b);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

// A box appears over an unchanged picture, and the picture comes back where it was hidden.
TEST(OverlayPresenter, BoxesShowOverTheRasterAndGoAwayAgain) {
    // SDL's dummy driver needs no display, and the window's surface can still be read back.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 16, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    {
        // Lives in an inner block so that it is gone before its window is destroyed and SDL is
        // shut down.
        Presenter presenter;
        ASSERT_TRUE(presenter.open(window, false));
        FixedEngine engine(16, 8);
        MakeStill(engine);
        std::vector<BoxPicture> boxes;
        presenter.set_boxes(&boxes, 1);
        ASSERT_TRUE(presenter.present(engine, false));
        EXPECT_EQ(ShownAt(window, 5, 3), 0x102030u);
        BoxPicture b;
        b.x = 4;
        b.y = 2;
        b.width = 4;
        b.height = 3;
        b.pixels.assign(12, 0xABCDEF);
        boxes.push_back(b);
        // The second argument must change with the boxes. The vector's address stays the same, so
        // a new number is what marks its contents as changed.
        presenter.set_boxes(&boxes, 2);
        EXPECT_TRUE(presenter.present(engine, false));  // same versions, but the boxes moved
        EXPECT_EQ(ShownAt(window, 5, 3), 0xABCDEFu);
        EXPECT_EQ(ShownAt(window, 3, 3), 0x102030u);
        EXPECT_EQ(presenter.pixels_sent(), 4 * 3);  // the box's own area, not the window
        boxes[0].x = 5;                             // moved one column on
        presenter.set_boxes(&boxes, 3);
        EXPECT_TRUE(presenter.present(engine, false));
        EXPECT_EQ(ShownAt(window, 4, 3), 0x102030u);
        EXPECT_EQ(ShownAt(window, 8, 3), 0xABCDEFu);
        // The box covered columns 4 to 7 and now covers 5 to 8. Together that is 4 to 8, five
        // columns of three rows; column 4 gets the picture back.
        EXPECT_EQ(presenter.pixels_sent(), 5 * 3);  // where it was and where it is
        boxes.clear();
        // With no box left, the area to restore is known only from where the last one was drawn:
        // columns 5 to 8, three rows, 12 pixels.
        presenter.set_boxes(&boxes, 4);
        EXPECT_TRUE(presenter.present(engine, false));
        EXPECT_EQ(ShownAt(window, 5, 3), 0x102030u);
        EXPECT_EQ(ShownAt(window, 8, 3), 0x102030u);
        EXPECT_EQ(presenter.pixels_sent(), 4 * 3);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
}  // namespace mandra

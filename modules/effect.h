// The Effect module: every Duration seconds it transforms what the other modules drew — nested
// inverted rectangles and ellipse outlines, a kaleidoscopic mirror fold, an inverted
// checkerboard, a spray of ring blocks in the colours found on the frame, and the time of day as
// inverted glyph interiors with outlined glyphs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "core/module.h"
#include "modules/family.h"

namespace mandra {

class Font;

extern const ModuleOps kEffectOps;

// Control slots.
constexpr int kEffectSlotRectangle = 0;
constexpr int kEffectSlotEllipse = 1;
constexpr int kEffectSlotRedraw = 2;
constexpr int kEffectSlotBlocks = 3;
constexpr int kEffectSlotTimeOfDay = 4;
constexpr int kEffectSlotChecker = 5;
constexpr int kEffectSlotXStrength = 6;
constexpr int kEffectSlotYStrength = 7;

// The clock text's face, and the vertical resolution its point sizes are converted with.
constexpr const char* kEffectClockFace = "Arial";
constexpr int32_t kEffectPixelsPerInch = 96;

struct EffectState {
    int32_t right, bottom;   // W - 1, H - 1, fixed at allocate
    int32_t half_w, half_h;  // fixed at allocate
    int32_t rectangle, ellipse, redraw, blocks, time_of_day, checker;
    int32_t xs, ys;
    int32_t period_ms;
    Tick next_time;

    // The clock's font for the text and frame width it was sized for (sizing opens up to 20
    // fonts; the text changes once a minute).
    std::string clock_text;
    int32_t clock_points = 0;
    std::unique_ptr<Font> clock_font;
};

// "%lu:%02lu AM" before noon (hour 0 written as 0), else "%lu:%02lu PM" with the hour lowered by
// 12 above 12.
std::string ClockText(TimeOfDay t);
// The largest point size on the 1, 21, 41, ... ladder (below 400) whose text in the clock face
// is at most width wide; 401 when none is too wide, 1 when even 1 point is; 0 without the face.
int32_t ClockPoints(const std::string& text, int32_t width);
// The font height of a point size: -MulDiv(points, pixels per inch, 72).
int32_t ClockFontHeight(int32_t points);
// The mirror fold of "Redraw" r: its depth (r - 1 up to 6, r - 7 from 7).
int32_t RedrawDepth(int32_t redraw);

}  // namespace mandra

// The Effect module: every Duration seconds it transforms what the other modules drew — nested
// inverted rectangles and ellipse outlines, a kaleidoscopic mirror fold, an inverted
// checkerboard, a spray of ring blocks in the colours found on the frame, and the time of day as
// inverted glyph interiors with outlined glyphs.
#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "core/module.h"
#include "modules/family.h"

namespace mandra {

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

// A read-only view of a running Effect, for tests and tools.
struct EffectView {
    int32_t xs, ys;
    int32_t period_ms;
    Tick next_time;
};
bool InspectEffect(const Module* m, EffectView& out);

}  // namespace mandra

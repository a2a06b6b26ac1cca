#include "modules/effect.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <new>

#include "core/context.h"
#include "core/frame_surface.h"
#include "modules/tiling.h"
#include "modules/sphere_painter.h"
#include "platform/font.h"
#include "platform/raster.h"

namespace mandra {

namespace {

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

const ControlDef kEffectControls[] = {
    {.slot = kEffectSlotRectangle, .name = "Rectangle", .limit_lo = 0, .limit_hi = 2, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kEffectSlotEllipse, .name = "Ellipse", .limit_lo = 0, .limit_hi = 2, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kEffectSlotRedraw, .name = "Redraw", .limit_lo = 0, .limit_hi = 13, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kEffectSlotBlocks, .name = "Blocks", .limit_lo = 0, .limit_hi = 4, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kEffectSlotTimeOfDay, .name = "Time of day", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kEffectSlotChecker, .name = "Checker", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kEffectSlotXStrength, .name = "X Strength", .limit_lo = 10, .limit_hi = 500, .value = 100, .animatable = 0, .store_number = -1},
    {.slot = kEffectSlotYStrength, .name = "Y Strength", .limit_lo = 10, .limit_hi = 500, .value = 80, .animatable = 0, .store_number = -1},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 0, .limit_hi = 1000, .value = 8, .animatable = 0, .store_number = 3},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

// The limits of the strengths; values outside them (a display saved by hand) are held to them so
// that the nested figures always shrink.
constexpr int32_t kMinStrength = 10;
constexpr int32_t kMaxStrength = 500;
constexpr int32_t kMaxRedraw = 13;

// The clock's point ladder: 1, 21, 41, ... while below 400.
constexpr int32_t kFirstPoints = 1;
constexpr int32_t kPointStep = 20;
constexpr int32_t kPointLimit = 400;

EffectState* StateOf(Module* m) { return static_cast<EffectState*>(m->state); }

int32_t DefineEffectControls(Module* m) {
    DefineControls(*m, kEffectControls);
    return 0;
}

int32_t AllocateEffect(Module* m) {
    EffectState* st = StateOf(m);
    if (st == nullptr) {
        st = new (std::nothrow) EffectState{};
        m->state = st;
        if (st == nullptr) return 0;
    } else {
        *st = EffectState{};
    }
    st->right = m->width - 1;
    st->bottom = m->height - 1;
    st->half_w = m->width / 2;
    st->half_h = m->height / 2;
    return 0;
}

int32_t InitializeEffect(Module* m) {
    EffectState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    st->rectangle = c[kEffectSlotRectangle].value;
    st->ellipse = c[kEffectSlotEllipse].value;
    st->redraw = c[kEffectSlotRedraw].value;
    st->blocks = c[kEffectSlotBlocks].value;
    st->time_of_day = c[kEffectSlotTimeOfDay].value;
    st->checker = c[kEffectSlotChecker].value;
    st->xs = std::clamp(c[kEffectSlotXStrength].value, kMinStrength, kMaxStrength);
    st->ys = std::clamp(c[kEffectSlotYStrength].value, kMinStrength, kMaxStrength);
    // A damaged "Duration" must not overflow the period.
    st->period_ms = static_cast<int32_t>(std::min<int64_t>(int64_t{std::max(c[kSlotDuration].value, 0)} * 1000, INT32_MAX));
    st->next_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);
    return 0;
}

// Inverts (x, y, w, h), then moves in by (xs, ys) on every side, until nothing is left.
void NestedRectangles(FrameSurface& s, const EffectState& st, int32_t xs, int32_t ys) {
    int32_t x = 0, y = 0, w = st.right, h = st.bottom;
    while (w > 0 && h > 0) {
        s.pat_blt(Rect{x, y, x + w, y + h}, PatRop::DstInvert);
        x += xs;
        y += ys;
        w -= 2 * xs;
        h -= 2 * ys;
    }
}

void NestedEllipses(FrameSurface& s, const EffectState& st, int32_t xs, int32_t ys) {
    int32_t left = 0, top = 0, right = st.right, bottom = st.bottom;
    while (left < right && top < bottom) {
        s.ellipse(left, top, right, bottom);
        left += xs;
        right -= xs;
        top += ys;
        bottom -= ys;
    }
}

void Ellipses(FrameSurface& s, const EffectState& st) {
    Raster& r = s.raster();
    const Pen pen = r.pen();
    const Brush brush = r.brush();
    const Rop2 rop = r.rop2();
    s.set_rop2(Rop2::Not);
    // The colour does not matter: the pen complements what it covers.
    s.select_pen(Pen::Solid((st.xs + st.ys) / 3, Colour::Black()));
    s.select_brush(Brush::Null());
    NestedEllipses(s, st, st.xs, st.ys);
    if (st.ellipse == 2) NestedEllipses(s, st, st.ys, st.xs);
    s.set_rop2(rop);
    s.select_pen(pen);
    s.select_brush(brush);
}

// Makes the area (0, 0, w, h) a four-way mirror of its top-left quarter, after folding that
// quarter the same way n - 1 times.
void Fold(FrameSurface& s, int32_t w, int32_t h, int32_t n) {
    const int32_t hw = w / 2, hh = h / 2;
    if (n > 1) Fold(s, hw, hh, n - 1);
    s.stretch_blt(w, 0, -(hw + 1), hh + 1, s, 0, 0, hw, hh);
    s.stretch_blt(0, h, w + 1, -(hh + 1), s, 0, 0, w, hh);
}

void Checker(FrameSurface& s, int32_t width, int32_t height, int32_t xs, int32_t ys) {
    if (width > xs) {
        int32_t band = 0;
        for (int32_t x = 0; x < width - xs; x += xs, ++band)
            if ((band & 1) != 0) s.pat_blt(Rect{x, 0, x + xs, height}, PatRop::DstInvert);
    }
    if (height > ys) {
        int32_t band = 0;
        for (int32_t y = 0; y < height - ys; y += ys, ++band)
            if ((band & 1) != 0) s.pat_blt(Rect{0, y, width, y + ys}, PatRop::DstInvert);
    }
}

void Blocks(EngineContext& ctx, FrameSurface& s, const EffectState& st) {
    const int32_t type = st.blocks - 1;
    for (int32_t i = 0; i < st.xs; ++i) {
        // A frame one pixel wide or high has only the one position.
        const int32_t x = st.right > 0 ? ctx.rand() % st.right : 0;
        const int32_t y = st.bottom > 0 ? ctx.rand() % st.bottom : 0;
        PaintSphereSprite(s, x, y, st.ys, s.read_index(x, y), type);
    }
}

// The clock's font, sized for the text and the frame width; kept while both stay the same.
const Font* ClockFont(EffectState& st, const std::string& text, int32_t width) {
    if (st.clock_font && st.clock_text == text) return st.clock_font.get();
    st.clock_font.reset();
    st.clock_text = text;
    st.clock_points = ClockPoints(text, width);
    if (st.clock_points > 0) st.clock_font = Font::Open(kEffectClockFace, ClockFontHeight(st.clock_points));
    return st.clock_font.get();
}

void TimeOfDayText(EngineContext& ctx, FrameSurface& s, EffectState& st, int32_t width, int32_t height) {
    const std::string text = ClockText(ctx.local_time());
    const Font* font = ClockFont(st, text, width);
    if (font == nullptr) return;
    const TextSize size = font->text_extent(text);
    const int32_t x = width / 2 - size.width / 2;
    const int32_t y = height / 2 - size.height / 2;
    const Path path = font->text_path(text, x, y);
    // Inverting the text's box through a clip of the glyphs inverts just their interiors.
    s.select_clip_path(path);
    s.pat_blt(Rect{x, y, x + size.width, y + size.height}, PatRop::DstInvert);
    s.reset_clip();
    // The outlines in the pen a frame's drawing leaves behind, the stock black one.
    Raster& r = s.raster();
    const Pen pen = r.pen();
    s.select_pen(Pen::StockBlack());
    s.stroke_path(path);
    s.select_pen(pen);
}

void ApplyEffects(Module& m, EffectState& st) {
    FrameSurface& s = *m.surface;
    EngineContext& ctx = ContextOf(m);
    if (st.rectangle >= 1) {
        NestedRectangles(s, st, st.xs, st.ys);
        if (st.rectangle == 2) NestedRectangles(s, st, st.ys, st.xs);
    }
    if (st.ellipse >= 1) Ellipses(s, st);
    if (st.redraw >= 1) Fold(s, m.width, m.height, RedrawDepth(st.redraw));
    if (st.checker != 0) Checker(s, m.width, m.height, st.xs, st.ys);
    if (st.blocks >= 1) Blocks(ctx, s, st);
    if (st.time_of_day != 0) TimeOfDayText(ctx, s, st, m.width, m.height);
}

int32_t DrawEffect(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    EffectState* st = StateOf(m);
    if (st == nullptr) return 0;
    if (!TickAfter(st->next_time, ctx.now())) {
        if (m->surface != nullptr) ApplyEffects(*m, *st);
        InitializeEffect(m);
    }
    return 0;
}

int32_t FreeEffect(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

// MulDiv: a * b / c rounded to the nearest, halves away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    const int64_t p = static_cast<int64_t>(a) * b;
    const int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int32_t>(q);
}

}  // namespace

std::string ClockText(TimeOfDay t) {
    const unsigned long hour = static_cast<unsigned long>(std::clamp(t.hour, 0, 23));
    const unsigned long minute = static_cast<unsigned long>(std::clamp(t.minute, 0, 59));
    char text[32];
    if (hour < 12)
        std::snprintf(text, sizeof text, "%lu:%02lu AM", hour, minute);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu PM", hour > 12 ? hour - 12 : hour, minute);
    return text;
}

int32_t ClockFontHeight(int32_t points) { return -MulDiv(points, kEffectPixelsPerInch, 72); }

int32_t ClockPoints(const std::string& text, int32_t width) {
    int32_t points = kFirstPoints;
    for (; points < kPointLimit; points += kPointStep) {
        const std::unique_ptr<Font> font = Font::Open(kEffectClockFace, ClockFontHeight(points));
        if (!font) return 0;
        if (font->text_extent(text).width > width) {
            // Going back a step from the first size would give a negative size.
            return std::max(points - kPointStep, kFirstPoints);
        }
    }
    return points;
}

int32_t RedrawDepth(int32_t redraw) {
    redraw = std::clamp(redraw, 1, kMaxRedraw);
    return redraw <= 6 ? redraw - 1 : redraw - 7;
}

bool InspectEffect(const Module* m, EffectView& out) {
    const auto* st = static_cast<const EffectState*>(m->state);
    if (st == nullptr) return false;
    out.xs = st->xs;
    out.ys = st->ys;
    out.period_ms = st->period_ms;
    out.next_time = st->next_time;
    return true;
}

const ModuleOps kEffectOps = {DefineEffectControls, DrawEffect, AllocateEffect, InitializeEffect, FreeEffect, nullptr};

}  // namespace mandra

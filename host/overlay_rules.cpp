/*
 * Decides what the title, track and frame-rate boxes say and how long they stay, then works out
 * when each one appears, where, and when it goes. UpdateOverlay runs the three updates for one
 * frame; they write text, hide_time and needs_update into the InfoBox records and remember the
 * last name, track and rate, so that unchanged facts need not rebuild a box. CheckBox picks those
 * fields up at its own pace, measures and places the box, and alone sets shown. Nothing here
 * locks, so the caller has to keep an update and a check of the same box apart.
 */
#include "host/overlay_rules.h"

#include <cstdio>

namespace mandra {

namespace {

// Zero is past for a clock above 0, so the next CheckBox hides the box even if an update is still
// pending.
void HideSoon(InfoBox& box) {
    box.hide_time = 0;
    box.woken = true;
}

void SetText(InfoBox& box, const std::string& text) {
    box.text = text.size() > kBoxTextMax ? text.substr(0, kBoxTextMax) : text;
}

}  // namespace

int32_t BoxStyleForDepth(int32_t bits_per_pixel) {
    return bits_per_pixel <= 8 ? kBoxStylePlain : kBoxStyleTextured;
}

OverlayBoxes NewOverlayBoxes(int32_t style) {
    OverlayBoxes o;
    o.title.position = BoxPosition::TopCentre;
    o.track.position = BoxPosition::BottomCentre;
    o.rate.position = BoxPosition::TopRight;
    o.title.style = o.track.style = o.rate.style = style;
    return o;
}

void UpdateTitle(OverlayBoxes& o, const OverlayFacts& f, bool permanent, Tick now) {
    InfoBox& box = o.title;
    if (f.show_name == 0 && !permanent) {
        HideSoon(box);
        return;
    }
    if (!permanent && box.hide_time == kShowPermanently) {  // the switch was just turned off
        HideSoon(box);
        return;
    }
    if (f.display_name == o.last_name) {
        // An unchanged name must not restart a timed title, or it would never expire. With
        // permanent on, a timed title still showing runs out first and is then set again for good.
        if (!permanent || box.shown) return;
    } else {
        HideSoon(box);  // the old title goes first
    }
    SetText(box, f.display_name);
    o.last_name = f.display_name;
    box.hide_time = permanent ? kShowPermanently : now + static_cast<uint32_t>(f.show_name) * 1000u;
    box.needs_update = true;
}

std::string TrackInfoText(const std::string& a, const std::string& b, const std::string& c) {
    std::string text = a;
    for (const std::string* t : {&b, &c}) {
        if (t->empty()) continue;
        if (!text.empty()) text += "\n";
        text += *t;
    }
    return text;
}

void UpdateTrackInfo(OverlayBoxes& o, const OverlayFacts& f, bool permanent, Tick now) {
    // Without sound the change is not recorded either, so it is still noticed once sound arrives.
    if (!f.sound_arriving) return;
    InfoBox& box = o.track;
    if (f.show_info == 0 && !permanent) {
        if (box.hide_time == kShowPermanently) HideSoon(box);
        return;
    }
    // Turning I off takes a permanent box away, as T does for the title (otherwise it would stay
    // until the next track).
    if (!permanent && box.hide_time == kShowPermanently) {
        HideSoon(box);
        return;
    }
    if (f.track_change == o.last_track_change && (!permanent || box.hide_time == kShowPermanently)) return;
    const std::string text = TrackInfoText(f.track_a, f.track_b, f.track_c);
    SetText(box, text);
    // An empty text leaves the old box its remaining time, and the track change is still recorded
    // below.
    if (!text.empty()) {
        box.hide_time = permanent ? kShowPermanently : now + kTrackInfoShowMs;
        box.needs_update = true;
    }
    o.last_track_change = f.track_change;
}

std::string FrameRateText(uint32_t fps) {
    char text[48];
    std::snprintf(text, sizeof text, "%lu frames/second", static_cast<unsigned long>(fps));
    return text;
}

void UpdateFrameRate(OverlayBoxes& o, const OverlayFacts& f, bool on, bool restart) {
    InfoBox& box = o.rate;
    // Zero differs from every real rate, so the next non-zero one is drawn afresh; a rate of 0
    // draws nothing then.
    if (restart) o.last_rate = 0;
    if (!on) {
        HideSoon(box);
        o.last_rate = 0;
        return;
    }
    if (f.fps == o.last_rate) return;
    SetText(box, FrameRateText(f.fps));
    box.hide_time = kShowPermanently;
    box.needs_update = true;
    o.last_rate = f.fps;
}

void UpdateOverlay(OverlayBoxes& o, const OverlayFacts& f, const OverlaySwitchState& s, Tick now, bool restart) {
    UpdateTitle(o, f, s.title, now);
    UpdateTrackInfo(o, f, s.track_info, now);
    UpdateFrameRate(o, f, s.frame_rate, restart);
}

Rect PlaceBox(BoxPosition position, const Rect& a, int32_t w, int32_t h) {
    // Each half is cut to a whole number on its own: area 0 to 640 and w 101 give 320 - 50 = 270.
    const int32_t centre_x = (a.left + a.right) / 2 - w / 2;
    int32_t x = a.left, y = a.top;
    switch (position) {
        case BoxPosition::TopLeft: break;
        case BoxPosition::BottomLeft: y = a.bottom - h; break;
        case BoxPosition::TopCentre: x = centre_x; break;
        case BoxPosition::Centre:
            x = centre_x;
            y = (a.top + a.bottom) / 2 - h / 2;
            break;
        case BoxPosition::BottomCentre:
            x = centre_x;
            y = a.bottom - h;
            break;
        case BoxPosition::TopRight: x = a.right - w; break;
        case BoxPosition::BottomRight:
            x = a.right - w;
            y = a.bottom - h;
            break;
    }
    return Rect{x, y, x + w, y + h};
}

void BoxSize(int32_t text_width, int32_t text_height, const Rect& area, int32_t* w, int32_t* h) {
    const int32_t area_w = area.right - area.left, area_h = area.bottom - area.top;
    *w = text_width + kBoxExtraWidth;
    *h = text_height + kBoxExtraHeight;
    if (*w > area_w) *w = area_w;
    if (*h > area_h) *h = area_h;
}

int32_t OverlayFontHeight(int32_t vertical_dpi) {
    const int32_t dpi = vertical_dpi > 0 ? vertical_dpi : kUnknownDpi;
    // At 96 dpi, 10 * 96 / 72 cuts to 13, hence -13.
    return -(kOverlayPointSize * dpi / 72);
}

BoxChange CheckBox(InfoBox& box, Tick now, const Rect& area,
                   const std::function<void(const std::string&, int32_t*, int32_t*)>& measure) {
    box.woken = false;
    // Strictly later, so the box still stands at hide_time itself; tested before needs_update so
    // that an expired box is not shown.
    if (now > box.hide_time) {
        const bool was = box.shown;
        box.shown = false;
        return was ? BoxChange::Hidden : BoxChange::Unchanged;
    }
    if (!box.needs_update) return BoxChange::Unchanged;
    int32_t tw = 0, th = 0;
    measure(box.text, &tw, &th);
    int32_t w = 0, h = 0;
    BoxSize(tw, th, area, &w, &h);
    box.needs_update = false;
    box.shown = true;
    box.placed = PlaceBox(box.position, area, w, h);
    return BoxChange::Shown;
}

}  // namespace mandra

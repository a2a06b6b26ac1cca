// The information overlay's rules: what the title, track-information and frame-rate boxes show
// and for how long (decided by the render thread once per frame), and the box check that hides,
// measures and places them (the window thread, every 100 ms). Plain records and a clock value;
// no window, font or thread here, so the rules run on a virtual clock in tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/draw_types.h"

namespace mandra {

// A hide time that keeps a box shown until it is taken away.
constexpr Tick kShowPermanently = 0xFFFFFFFEu;
constexpr Tick kTrackInfoShowMs = 4146;
constexpr uint32_t kBoxCheckMs = 100;
constexpr size_t kBoxTextMax = 1024;
// A box is its text's size plus these margins (the bevel and some air).
constexpr int32_t kBoxExtraWidth = 48;
constexpr int32_t kBoxExtraHeight = 24;
constexpr int32_t kOverlayPointSize = 10;
constexpr int32_t kUnknownDpi = 96;

enum class BoxPosition : uint8_t { TopLeft, BottomLeft, TopCentre, Centre, BottomCentre, TopRight, BottomRight };

// 1: the textured frame of screens deeper than 8 bits; 2: the plain three-dimensional frame.
constexpr int32_t kBoxStyleTextured = 1;
constexpr int32_t kBoxStylePlain = 2;
int32_t BoxStyleForDepth(int32_t bits_per_pixel);

struct InfoBox {
    BoxPosition position = BoxPosition::TopLeft;
    Tick hide_time = 0;
    bool needs_update = false;
    bool shown = false;
    bool woken = false;  // the render thread asks for a check before the next 100 ms tick
    int32_t style = kBoxStyleTextured;
    std::string text;    // lines separated by "\n"
    Rect placed{0, 0, 0, 0};  // where the last check put it
};

// The three boxes and what the updates remember between frames.
struct OverlayBoxes {
    InfoBox title;
    InfoBox track;
    InfoBox rate;
    std::string last_name;
    uint32_t last_track_change = 0xFFFFFFFFu;  // so that the first track is always shown
    uint32_t last_rate = 0;
};
OverlayBoxes NewOverlayBoxes(int32_t style);

// What the render thread knows at a frame.
struct OverlayFacts {
    std::string display_name;
    bool sound_arriving = false;
    uint32_t track_change = 0;
    std::string track_a, track_b, track_c;
    uint32_t fps = 0;
    int32_t show_name = 0;  // "ShowName" seconds
    int32_t show_info = 0;  // "ShowInfo"
};

// The host's switches (T, I, Esc), all off at start.
struct OverlaySwitchState {
    bool title = false;
    bool track_info = false;
    bool frame_rate = false;
};

void UpdateTitle(OverlayBoxes& o, const OverlayFacts& f, bool permanent, Tick now);
void UpdateTrackInfo(OverlayBoxes& o, const OverlayFacts& f, bool permanent, Tick now);
void UpdateFrameRate(OverlayBoxes& o, const OverlayFacts& f, bool on, bool restart);
// The three updates of one frame.
void UpdateOverlay(OverlayBoxes& o, const OverlayFacts& f, const OverlaySwitchState& s, Tick now, bool restart);

// The track texts as the box shows them: A, then B and C each on a line of its own when set.
std::string TrackInfoText(const std::string& a, const std::string& b, const std::string& c);
std::string FrameRateText(uint32_t fps);

// The box's rectangle at its position in the area (integer division throughout).
Rect PlaceBox(BoxPosition position, const Rect& area, int32_t w, int32_t h);
// Text size + margins, each capped to the area's size.
void BoxSize(int32_t text_width, int32_t text_height, const Rect& area, int32_t* w, int32_t* h);
// The overlay font's pixel height (a logical font's negative height) for a screen resolution.
int32_t OverlayFontHeight(int32_t vertical_dpi);

enum class BoxChange { Unchanged, Hidden, Shown };
// The box check. measure gives the text's size in the overlay font.
BoxChange CheckBox(InfoBox& box, Tick now, const Rect& area,
                   const std::function<void(const std::string&, int32_t*, int32_t*)>& measure);

}  // namespace mandra
